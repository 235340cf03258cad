// The IFMA build of the eight-lane key agreement. Every header with code
// shared with the rest of the program comes first, compiled for any x86-64;
// only this file's own lane code, between lanes_ifma_begin.hpp and
// lanes_ifma_end.hpp, may use AVX-512, and it runs only where
// point_lanes_ifma_available() says so.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/value_barrier.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#define VORLANE_POINT_LANES_IFMA 1
#endif

#ifdef VORLANE_POINT_LANES_IFMA

#include "protocol/src/field/lanes_ifma_begin.hpp"
#include "protocol/src/jubjub/point_lanes_impl.hpp"

namespace protocol::jubjub::lanes_detail {

void shared_base_mul_ifma(const PointLanesData& points, const std::uint64_t (&d2)[4],
                          const std::int8_t (*const* keys)[64], std::size_t key_count, PointLanesData* out)
{
    protocol::lanes::JubjubLanes<protocol::lanes::IfmaLanes>::shared_base_mul(points, d2, keys, key_count, out);
}

void sqrt_ratio_powers_ifma(const FrLanesData& num, const FrLanesData& den, FrLanesData& x, FrLanesData (&b)[4])
{
    protocol::lanes::SqrtRatioLanes<protocol::lanes::IfmaLanes>::powers(num, den, x, b);
}

}  // namespace protocol::jubjub::lanes_detail

#include "protocol/src/field/lanes_ifma_end.hpp"

namespace protocol::jubjub {

bool point_lanes_ifma_available()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512ifma");
}

}  // namespace protocol::jubjub

#else

namespace protocol::jubjub {

bool point_lanes_ifma_available()
{
    return false;
}

namespace lanes_detail {
void shared_base_mul_ifma(const PointLanesData&, const std::uint64_t (&)[4], const std::int8_t (*const*)[64],
                          std::size_t, PointLanesData*)
{
}
void sqrt_ratio_powers_ifma(const FrLanesData&, const FrLanesData&, FrLanesData&, FrLanesData (&)[4]) {}
}  // namespace lanes_detail

}  // namespace protocol::jubjub

#endif
