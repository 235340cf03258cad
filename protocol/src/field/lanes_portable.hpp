#pragma once
// The lane operations of fr_lanes.hpp on plain 64-bit words, for any CPU:
// the same results as the IFMA instructions, with no branch and no
// data-dependent memory index. It runs the lane algorithms where the vector
// instructions are missing (and under Valgrind, which does not execute them).

#include <cstddef>
#include <cstdint>

namespace protocol::lanes {
namespace {

struct PortableLanes {
    std::uint64_t v[8];

    template <class F>
    static PortableLanes each(F f)
    {
        PortableLanes r;
        for (std::size_t i = 0; i < 8; ++i) r.v[i] = f(i);
        return r;
    }

    static PortableLanes zero() { return splat(0); }
    static PortableLanes splat(std::uint64_t x)
    {
        return each([&](std::size_t) { return x; });
    }
    static PortableLanes load(const std::uint64_t* p)
    {
        return each([&](std::size_t i) { return p[i]; });
    }
    static void store(std::uint64_t* p, const PortableLanes& a)
    {
        for (std::size_t i = 0; i < 8; ++i) p[i] = a.v[i];
    }
    static PortableLanes add(const PortableLanes& a, const PortableLanes& b)
    {
        return each([&](std::size_t i) { return a.v[i] + b.v[i]; });
    }
    static PortableLanes sub(const PortableLanes& a, const PortableLanes& b)
    {
        return each([&](std::size_t i) { return a.v[i] - b.v[i]; });
    }
    static PortableLanes and_(const PortableLanes& a, const PortableLanes& b)
    {
        return each([&](std::size_t i) { return a.v[i] & b.v[i]; });
    }
    static PortableLanes or_(const PortableLanes& a, const PortableLanes& b)
    {
        return each([&](std::size_t i) { return a.v[i] | b.v[i]; });
    }
    static PortableLanes andnot(const PortableLanes& m, const PortableLanes& a)
    {
        return each([&](std::size_t i) { return ~m.v[i] & a.v[i]; });
    }
    template <unsigned N>
    static PortableLanes srli(const PortableLanes& a)
    {
        return each([&](std::size_t i) { return a.v[i] >> N; });
    }
    template <unsigned N>
    static PortableLanes slli(const PortableLanes& a)
    {
        return each([&](std::size_t i) { return a.v[i] << N; });
    }
    template <unsigned N>
    static PortableLanes srai(const PortableLanes& a)
    {
        return each([&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(a.v[i]) >> N); });
    }
    // acc + the low / high 52 bits of the 104-bit product of the low 52 bits
    // of a and b.
    static PortableLanes madd52lo(const PortableLanes& acc, const PortableLanes& a, const PortableLanes& b)
    {
        return each([&](std::size_t i) { return acc.v[i] + (static_cast<std::uint64_t>(product(a.v[i], b.v[i])) & MASK); });
    }
    static PortableLanes madd52hi(const PortableLanes& acc, const PortableLanes& a, const PortableLanes& b)
    {
        return each([&](std::size_t i) { return acc.v[i] + static_cast<std::uint64_t>(product(a.v[i], b.v[i]) >> 52); });
    }

private:
    static constexpr std::uint64_t MASK = (std::uint64_t{1} << 52) - 1;
    static unsigned __int128 product(std::uint64_t a, std::uint64_t b)
    {
        return static_cast<unsigned __int128>(a & MASK) * (b & MASK);
    }
};

}  // namespace
}  // namespace protocol::lanes
