#pragma once
// Trial decryption's key agreement on eight points at once: [k] P_i for
// eight public points P_i and a few secret scalars k (a wallet's viewing
// keys), each lane of an eight-lane vector computing what
// SharedBaseMultiples computes for one point, with the same coordinates as a
// result. Constant time in the scalars.
//
// Two builds of the same algorithm (point_lanes_impl.hpp): one on AVX-512
// IFMA (52-bit multiply-add), used where the CPU has it, and one on plain
// 64-bit words, for any CPU and for checking the algorithm's branches and
// memory indices.

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/src/jubjub/point.hpp"
#include "protocol/src/jubjub/sqrt_ratio.hpp"

namespace protocol::jubjub {

inline constexpr std::size_t POINT_LANES = 8;

// Eight points as the lane code reads and writes them: [coordinate X, Y, Z,
// T][64-bit limb of Fr's Montgomery form][lane].
struct PointLanesData {
    std::uint64_t w[4][4][POINT_LANES];
};

// Eight elements of Fr as the lane code reads and writes them: [64-bit limb
// of the Montgomery form][lane].
struct FrLanesData {
    std::uint64_t w[4][POINT_LANES];
};

// The CPU (and the operating system) run AVX-512 F, VL and IFMA.
bool point_lanes_ifma_available();

// out[k * 8 + i] = [keys[k]] points[i] (out.size() == 8 * keys.size()), as
// SharedBaseMultiples(points[i]).mul(*keys[k]) gives it. The IFMA build
// where point_lanes_ifma_available(), the portable one elsewhere.
void shared_base_mul_lanes(std::span<const Point, POINT_LANES> points, std::span<const SignedDigits* const> keys,
                           std::span<Point> out);
// Always the portable build.
void shared_base_mul_lanes_portable(std::span<const Point, POINT_LANES> points,
                                    std::span<const SignedDigits* const> keys, std::span<Point> out);

// sqrt_ratio_powers of eight pairs: in eight lanes where
// point_lanes_ifma_available(), one by one elsewhere. Public inputs only.
std::array<SqrtRatioPowers, POINT_LANES> sqrt_ratio_powers_x8(std::span<const Fr, POINT_LANES> num,
                                                              std::span<const Fr, POINT_LANES> den);
// Always the portable lanes.
std::array<SqrtRatioPowers, POINT_LANES> sqrt_ratio_powers_lanes_portable(std::span<const Fr, POINT_LANES> num,
                                                                          std::span<const Fr, POINT_LANES> den);

namespace lanes_detail {
// The IFMA build on raw lane data; d2 is 2 d in Montgomery limbs. Only when
// point_lanes_ifma_available().
void shared_base_mul_ifma(const PointLanesData& points, const std::uint64_t (&d2)[4],
                          const std::int8_t (*const* keys)[64], std::size_t key_count, PointLanesData* out);
void sqrt_ratio_powers_ifma(const FrLanesData& num, const FrLanesData& den, FrLanesData& x, FrLanesData (&b)[4]);
}  // namespace lanes_detail

}  // namespace protocol::jubjub
