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

Result<G2Affine> finish(const G2Affine& p, SubgroupCheck check)
{
    if (check == SubgroupCheck::yes && !g2_is_torsion_free_var(p)) return fail("point is not in the prime-order subgroup");
    return p;
}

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
    std::array<std::uint8_t, G2_COMPRESSED_BYTES> out{};
    if (p.infinity) {
        out[0] = detail::FLAG_COMPRESSED | detail::FLAG_INFINITY;
        return out;
    }
    detail::fq2_to_be(p.x, out.data());
    out[0] |= detail::FLAG_COMPRESSED;
    if (p.y.lexicographically_largest()) out[0] |= detail::FLAG_LARGEST;
    return out;
}

std::array<std::uint8_t, G2_UNCOMPRESSED_BYTES> g2_to_uncompressed(const G2Affine& p)
{
    std::array<std::uint8_t, G2_UNCOMPRESSED_BYTES> out{};
    if (p.infinity) {
        out[0] = detail::FLAG_INFINITY;
        return out;
    }
    detail::fq2_to_be(p.x, out.data());
    detail::fq2_to_be(p.y, out.data() + 96);
    return out;
}

Result<G2Affine> g2_from_compressed(std::span<const std::uint8_t, G2_COMPRESSED_BYTES> bytes, SubgroupCheck check)
{
    if (auto err = detail::check_flags(bytes, true); !err.empty()) return fail(std::string(err));
    if (bytes[0] & detail::FLAG_INFINITY) return G2Affine::identity();
    auto x = detail::fq2_from_be(bytes.data(), true);
    if (!x) return fail("point coordinate is not canonical");
    auto y = (x->square() * *x + G2Traits::b()).sqrt_var();
    if (!y) return fail("point is not on the curve");
    bool want_largest = (bytes[0] & detail::FLAG_LARGEST) != 0;
    Fq2 yv = y->lexicographically_largest() == want_largest ? *y : -*y;
    return finish(G2Affine{*x, yv, false}, check);
}

Result<G2Affine> g2_from_uncompressed(std::span<const std::uint8_t, G2_UNCOMPRESSED_BYTES> bytes, SubgroupCheck check)
{
    if (auto err = detail::check_flags(bytes, false); !err.empty()) return fail(std::string(err));
    if (bytes[0] & detail::FLAG_INFINITY) return G2Affine::identity();
    auto x = detail::fq2_from_be(bytes.data(), true);
    auto y = detail::fq2_from_be(bytes.data() + 96, false);
    if (!x || !y) return fail("point coordinate is not canonical");
    G2Affine p{*x, *y, false};
    if (!p.is_on_curve()) return fail("point is not on the curve");
    return finish(p, check);
}

}  // namespace protocol::bls12_381
