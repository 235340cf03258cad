#pragma once
// The group G2: points of the sextic twist E'(Fq2): y^2 = x^3 + 4(1 + u) of
// prime order r, and their Zcash encodings (96-byte compressed, 192-byte
// uncompressed; each Fq2 coordinate written c1 then c0, big-endian; the flag
// bits as in G1).

#include <array>
#include <cstdint>
#include <span>

#include "protocol/src/bls12_381/curve.hpp"
#include "protocol/src/bls12_381/fp2.hpp"
#include "protocol/src/bls12_381/g1.hpp"
#include "protocol/src/error.hpp"

namespace protocol::bls12_381 {

struct G2Traits {
    using Field = Fq2;
    static Fq2 b() { return {Fq::from_u64(4), Fq::from_u64(4)}; }
    static Fq2 b3() { return {Fq::from_u64(12), Fq::from_u64(12)}; }
};

using G2Affine = AffinePoint<G2Traits>;
using G2Projective = ProjectivePoint<G2Traits>;

inline constexpr std::size_t G2_COMPRESSED_BYTES = 96;
inline constexpr std::size_t G2_UNCOMPRESSED_BYTES = 192;

G2Affine g2_generator();

// The untwist-Frobenius-twist endomorphism.
G2Projective g2_psi(const G2Projective& p);

// psi(P) = [x]P (Scott, as for G1). The point must be on the curve. Variable time.
bool g2_is_torsion_free_var(const G2Affine& p);

std::array<std::uint8_t, G2_COMPRESSED_BYTES> g2_to_compressed(const G2Affine& p);
std::array<std::uint8_t, G2_UNCOMPRESSED_BYTES> g2_to_uncompressed(const G2Affine& p);

[[nodiscard]] Result<G2Affine> g2_from_compressed(std::span<const std::uint8_t, G2_COMPRESSED_BYTES> bytes,
                                                  SubgroupCheck check = SubgroupCheck::yes);
[[nodiscard]] Result<G2Affine> g2_from_uncompressed(std::span<const std::uint8_t, G2_UNCOMPRESSED_BYTES> bytes,
                                                    SubgroupCheck check = SubgroupCheck::yes);

}  // namespace protocol::bls12_381
