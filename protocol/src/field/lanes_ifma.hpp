#pragma once
// The lane operations of fr_lanes.hpp on AVX-512: one 512-bit vector of eight
// 64-bit words, the 52-bit multiply-adds of IFMA.
//
// Include it only after `#pragma GCC target("avx512f,avx512vl,avx512ifma")`,
// with every header of code shared with the rest of the program included
// before the pragma, and run the code only where the CPU has those
// extensions (jubjub::point_lanes_ifma_available()).

#include <immintrin.h>

#include <cstdint>

namespace protocol::lanes {
namespace {

struct IfmaLanes {
    __m512i v;

    static IfmaLanes zero() { return {_mm512_setzero_si512()}; }
    static IfmaLanes splat(std::uint64_t x) { return {_mm512_set1_epi64(static_cast<long long>(x))}; }
    static IfmaLanes load(const std::uint64_t* p) { return {_mm512_loadu_si512(p)}; }
    static void store(std::uint64_t* p, IfmaLanes a) { _mm512_storeu_si512(p, a.v); }
    static IfmaLanes add(IfmaLanes a, IfmaLanes b) { return {_mm512_add_epi64(a.v, b.v)}; }
    static IfmaLanes sub(IfmaLanes a, IfmaLanes b) { return {_mm512_sub_epi64(a.v, b.v)}; }
    static IfmaLanes and_(IfmaLanes a, IfmaLanes b) { return {_mm512_and_si512(a.v, b.v)}; }
    static IfmaLanes or_(IfmaLanes a, IfmaLanes b) { return {_mm512_or_si512(a.v, b.v)}; }
    static IfmaLanes andnot(IfmaLanes m, IfmaLanes a) { return {_mm512_andnot_si512(m.v, a.v)}; }
    template <unsigned N>
    static IfmaLanes srli(IfmaLanes a)
    {
        return {_mm512_srli_epi64(a.v, N)};
    }
    template <unsigned N>
    static IfmaLanes slli(IfmaLanes a)
    {
        return {_mm512_slli_epi64(a.v, N)};
    }
    template <unsigned N>
    static IfmaLanes srai(IfmaLanes a)
    {
        return {_mm512_srai_epi64(a.v, N)};
    }
    static IfmaLanes madd52lo(IfmaLanes acc, IfmaLanes a, IfmaLanes b) { return {_mm512_madd52lo_epu64(acc.v, a.v, b.v)}; }
    static IfmaLanes madd52hi(IfmaLanes acc, IfmaLanes a, IfmaLanes b) { return {_mm512_madd52hi_epu64(acc.v, a.v, b.v)}; }
};

}  // namespace
}  // namespace protocol::lanes

