#pragma once
// The group G1: points of E(Fq): y^2 = x^3 + 4 of prime order r, and their
// Zcash encodings (48-byte compressed, 96-byte uncompressed, big-endian x then y;
// the top three bits of the first byte flag compression, infinity and the
// larger y).

#include <array>
#include <cstdint>
#include <span>

#include "protocol/src/bls12_381/curve.hpp"
#include "protocol/src/bls12_381/params.hpp"
#include "protocol/src/error.hpp"

namespace protocol::bls12_381 {

struct G1Traits {
    using Field = Fq;
    static Fq b() { return Fq::from_u64(4); }
    static Fq b3() { return Fq::from_u64(12); }
};

using G1Affine = AffinePoint<G1Traits>;
using G1Projective = ProjectivePoint<G1Traits>;

inline constexpr std::size_t G1_COMPRESSED_BYTES = 48;
inline constexpr std::size_t G1_UNCOMPRESSED_BYTES = 96;

G1Affine g1_generator();

// [x^2]-based membership test (Scott, "A note on group membership tests for G1,
// G2 and GT on BLS pairing-friendly curves"): phi(P) = -[x^2]P, with phi(x, y) =
// (beta x, y). The point must be on the curve. Variable time (public points).
bool g1_is_torsion_free_var(const G1Affine& p);

std::array<std::uint8_t, G1_COMPRESSED_BYTES> g1_to_compressed(const G1Affine& p);
std::array<std::uint8_t, G1_UNCOMPRESSED_BYTES> g1_to_uncompressed(const G1Affine& p);

// Refuse bad flags, non-canonical coordinates, points off the curve and (unless
// told not to, for data already authenticated by a digest) points outside G1.
[[nodiscard]] Result<G1Affine> g1_from_compressed(std::span<const std::uint8_t, G1_COMPRESSED_BYTES> bytes,
                                                  SubgroupCheck check = SubgroupCheck::yes);
[[nodiscard]] Result<G1Affine> g1_from_uncompressed(std::span<const std::uint8_t, G1_UNCOMPRESSED_BYTES> bytes,
                                                    SubgroupCheck check = SubgroupCheck::yes);

}  // namespace protocol::bls12_381
