#include "protocol/src/bls12_381/g2.hpp"

#include "protocol/src/bls12_381/encoding.hpp"
#include "protocol/src/bls12_381/frobenius.hpp"

namespace protocol::bls12_381 {

namespace {

// Generator coordinates from the BLS12-381 definition (c0, c1 of x and y).
constexpr std::string_view GEN_X0 =
    "024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8";
constexpr std::string_view GEN_X1 =
    "13e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e";
constexpr std::string_view GEN_Y0 =
    "0ce5d527727d6e118cc9cdc6da2e351aadfd9baa8cbdd3a76d429a695160d12c923ac9cc3baca289e193548608b82801";
constexpr std::string_view GEN_Y1 =
    "0606c4a02ea734cc32acd2b02bc28b99cb3e287e85a763af267492ab572e99ab3f370d275cec1da1aaa9075ff05f79be";

}  // namespace

G2Affine g2_generator()
{
    static const G2Affine gen{{detail::fq_from_hex(GEN_X0), detail::fq_from_hex(GEN_X1)},
                              {detail::fq_from_hex(GEN_Y0), detail::fq_from_hex(GEN_Y1)},
                              false};
    return gen;
}

G2Projective g2_psi(const G2Projective& p)
{
    const auto& k = frobenius_constants();
    return {p.x.frobenius() * k.psi_x, p.y.frobenius() * k.psi_y, p.z.frobenius()};
}

bool g2_is_torsion_free_var(const G2Affine& p)
{
    if (p.infinity) return true;
    G2Projective pp(p);
    const std::uint64_t x[1] = {X_ABS};
    G2Projective x_p = pp.mul_limbs_var(x);
    if (X_IS_NEGATIVE) x_p = -x_p;
    return g2_psi(pp) == x_p;
}

std::array<std::uint8_t, G2_COMPRESSED_BYTES> g2_to_compressed(const G2Affine& p)
{
    return detail::encode_compressed(p);
}

std::array<std::uint8_t, G2_UNCOMPRESSED_BYTES> g2_to_uncompressed(const G2Affine& p)
{
    return detail::encode_uncompressed(p);
}

Result<G2Affine> g2_from_compressed(std::span<const std::uint8_t, G2_COMPRESSED_BYTES> bytes, SubgroupCheck check)
{
    return detail::decode_compressed<G2Traits>(bytes, check, g2_is_torsion_free_var);
}

Result<G2Affine> g2_from_uncompressed(std::span<const std::uint8_t, G2_UNCOMPRESSED_BYTES> bytes, SubgroupCheck check)
{
    return detail::decode_uncompressed<G2Traits>(bytes, check, g2_is_torsion_free_var);
}

}  // namespace protocol::bls12_381
