#include "protocol/src/bls12_381/g1.hpp"

#include "protocol/src/bls12_381/encoding.hpp"

namespace protocol::bls12_381 {

namespace {

// Generator coordinates from the BLS12-381 definition (as in the IRTF
// pairing-friendly-curves draft and the zkcrypto bls12_381 crate).
constexpr std::string_view GEN_X =
    "17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb";
constexpr std::string_view GEN_Y =
    "08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1";

G1Projective mul_by_x_abs(const G1Projective& p)
{
    const std::uint64_t x[1] = {X_ABS};
    return p.mul_limbs_var(x);
}

// A primitive cube root of unity beta in Fq such that (x, y) -> (beta x, y)
// acts on G1 as multiplication by -x^2. Of the two roots, the one that fits is
// picked by trying it on the generator.
const Fq& endomorphism_beta()
{
    static const Fq beta = [] {
        const auto exp = limbs_div_small(fq_modulus_minus_one(), 3);
        Fq root = Fq::one();
        for (std::uint64_t g = 2; root == Fq::one(); ++g) root = Fq::from_u64(g).pow_var(exp);
        G1Affine gen = g1_generator();
        G1Projective target = -mul_by_x_abs(mul_by_x_abs(G1Projective(gen)));
        if (G1Projective(G1Affine{gen.x * root, gen.y, false}) == target) return root;
        return root.square();
    }();
    return beta;
}

}  // namespace

G1Affine g1_generator()
{
    static const G1Affine gen{detail::fq_from_hex(GEN_X), detail::fq_from_hex(GEN_Y), false};
    return gen;
}

bool g1_is_torsion_free_var(const G1Affine& p)
{
    if (p.infinity) return true;
    G1Projective minus_x2_p = -mul_by_x_abs(mul_by_x_abs(G1Projective(p)));
    G1Projective phi_p(G1Affine{p.x * endomorphism_beta(), p.y, false});
    return phi_p == minus_x2_p;
}

std::array<std::uint8_t, G1_COMPRESSED_BYTES> g1_to_compressed(const G1Affine& p)
{
    return detail::encode_compressed(p);
}

std::array<std::uint8_t, G1_UNCOMPRESSED_BYTES> g1_to_uncompressed(const G1Affine& p)
{
    return detail::encode_uncompressed(p);
}

Result<G1Affine> g1_from_compressed(std::span<const std::uint8_t, G1_COMPRESSED_BYTES> bytes, SubgroupCheck check)
{
    return detail::decode_compressed<G1Traits>(bytes, check, g1_is_torsion_free_var);
}

Result<G1Affine> g1_from_uncompressed(std::span<const std::uint8_t, G1_UNCOMPRESSED_BYTES> bytes, SubgroupCheck check)
{
    return detail::decode_uncompressed<G1Traits>(bytes, check, g1_is_torsion_free_var);
}

}  // namespace protocol::bls12_381
