// Prints seeded random cases of our BLS12-381 arithmetic as JSON, for a second
// implementation to recompute (tests/js/curve_crosscheck.mjs).
//
//   curve_vectors [seed]
//
// Numbers are big-endian hexadecimal (field elements canonical); points use the
// Zcash encodings; an Fq12 is its 12 Fq coefficients in tower order
// (c0.c0.c0, c0.c0.c1, c0.c1.c0, ..., c1.c2.c1).

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/src/bls12_381/pairing.hpp"
#include "protocol/src/field/fs.hpp"
#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/point.hpp"
#include "protocol/src/msm/msm.hpp"

namespace {

using namespace protocol;
using namespace protocol::bls12_381;
using nlohmann::json;

// Writes two digits per byte, high half first, so 0x0f gives "0f" and leading zeros stay. The
// elements must be unsigned bytes, because both halves index a table of 16 digits.
template <class Bytes>
std::string hex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

std::string hex_fq(const Fq& a) { return hex(a.to_bytes_be()); }
std::string hex_fr(const Fr& a) { return hex(a.to_bytes_be()); }

// Draws the inputs of all sections from one generator, so a case depends on the seed and on how
// many draws came before it. Adding, dropping or reordering a draw in main changes the later cases
// for the same seed.
class Cases {
public:
    explicit Cases(std::uint64_t seed) : m_rng(seed) {}

    Fr fr()
    {
        // Three of 16 outcomes force 0, 1 or -1, which a uniform draw would practically never hit.
        // They reach the special cases of point addition below: k = 1 with m = -1 adds a point to
        // its negative, and k = m = 1 doubles one.
        switch (m_rng() % 16) {
        case 0: return Fr::zero();
        case 1: return Fr::one();
        case 2: return -Fr::one();
        default: break;
        }
        std::array<std::uint8_t, 64> wide;
        for (auto& b : wide) b = static_cast<std::uint8_t>(m_rng());
        return Fr::from_bytes_wide_le(wide);
    }
    Fq fq()
    {
        for (;;) {
            std::array<std::uint8_t, 48> be;
            for (auto& b : be) b = static_cast<std::uint8_t>(m_rng());
            // 48 bytes hold 384 bits and the modulus has 381, so the mask clears the top three.
            // The rest can still reach the modulus, whose first byte is 0x1a; from_bytes_be
            // refuses such a value and the loop draws 48 new bytes. About four of five tries pass.
            be[0] &= 0x1f;
            if (auto v = Fq::from_bytes_be(be)) return *v;
        }
    }
    Fs fs()
    {
        if (m_rng() % 16 == 0) return Fs::one();
        std::array<std::uint8_t, 64> wide;
        for (auto& b : wide) b = static_cast<std::uint8_t>(m_rng());
        return Fs::from_bytes_wide_le(wide);
    }
    std::uint64_t u64() { return m_rng(); }

private:
    // The standard fixes this engine's output, and the draws use casts, masks and remainders
    // rather than library distributions, so a seed gives the same values on any platform.
    std::mt19937_64 m_rng;
};

json fq12_json(const Fq12& f)
{
    // Coefficient ci.cj.ck lands at index 6i + 2j + k, so c1.c2.c1 is 6 + 4 + 1 = 11, the last.
    json out = json::array();
    for (const Fq6* c6 : {&f.c0, &f.c1})
        for (const Fq2* c2 : {&c6->c0, &c6->c1, &c6->c2}) {
            out.push_back(hex_fq(c2->c0));
            out.push_back(hex_fq(c2->c1));
        }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, so "010" is seed 8.
    std::uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 20240601;
    Cases rng(seed);
    json out;
    out["seed"] = seed;

    for (int i = 0; i < 24; ++i) {
        Fq a = rng.fq(), b = rng.fq();
        auto inv = a.invert();
        auto root = a.sqrt();
        // The first push_back turns the missing member into an array. Zero has no inverse, which
        // prints as null. A non-zero square has two roots of opposite sign, so the output tells
        // whether a root exists and not which one was found.
        out["fq"].push_back({{"a", hex_fq(a)},
                             {"b", hex_fq(b)},
                             {"sum", hex_fq(a + b)},
                             {"difference", hex_fq(a - b)},
                             {"product", hex_fq(a * b)},
                             {"inverse", inv ? json(hex_fq(*inv)) : json(nullptr)},
                             {"is_square", root.has_value()}});
        Fr c = rng.fr(), d = rng.fr();
        auto cinv = c.invert();
        out["fr"].push_back({{"a", hex_fr(c)},
                             {"b", hex_fr(d)},
                             {"sum", hex_fr(c + d)},
                             {"product", hex_fr(c * d)},
                             {"inverse", cinv ? json(hex_fr(*cinv)) : json(nullptr)}});
    }

    const G1Projective g1(g1_generator());
    const G2Projective g2(g2_generator());
    for (int i = 0; i < 12; ++i) {
        Fr k = rng.fr(), m = rng.fr();
        // p goes through mul and q through mul_var, so both routines are covered. q shows in the
        // output through the sum, which must equal (k + m) times the generator. With k = 0, p is
        // the identity and its encodings are tested too.
        G1Affine p = g1.mul(k).to_affine(), q = g1.mul_var(m).to_affine();
        G2Affine p2 = g2.mul(k).to_affine(), q2 = g2.mul_var(m).to_affine();
        out["g1"].push_back({{"k", hex_fr(k)},
                             {"compressed", hex(g1_to_compressed(p))},
                             {"uncompressed", hex(g1_to_uncompressed(p))},
                             {"m", hex_fr(m)},
                             {"sum", hex(g1_to_compressed((G1Projective(p) + G1Projective(q)).to_affine()))}});
        out["g2"].push_back({{"k", hex_fr(k)},
                             {"compressed", hex(g2_to_compressed(p2))},
                             {"uncompressed", hex(g2_to_uncompressed(p2))},
                             {"m", hex_fr(m)},
                             {"sum", hex(g2_to_compressed((G2Projective(p2) + G2Projective(q2)).to_affine()))}});
    }

    // With n = 0 the result is the identity. The point and scalar arrays are created explicitly,
    // so that they then print as [] and not as null.
    for (std::size_t n : {0u, 1u, 2u, 7u, 33u}) {
        std::vector<G1Affine> b1(n);
        std::vector<G2Affine> b2(n);
        std::vector<Fr> s(n);
        json j1 = {{"points", json::array()}, {"scalars", json::array()}};
        json j2 = j1;
        for (std::size_t i = 0; i < n; ++i) {
            s[i] = rng.fr();
            b1[i] = g1.mul_var(rng.fr()).to_affine();
            b2[i] = g2.mul_var(rng.fr()).to_affine();
            j1["points"].push_back(hex(g1_to_compressed(b1[i])));
            j2["points"].push_back(hex(g2_to_compressed(b2[i])));
            j1["scalars"].push_back(hex_fr(s[i]));
            j2["scalars"].push_back(hex_fr(s[i]));
        }
        j1["result"] = hex(g1_to_compressed(msm::g1_msm_var(b1, s).to_affine()));
        j2["result"] = hex(g2_to_compressed(msm::g2_msm_var(b2, s).to_affine()));
        out["g1_msm"].push_back(j1);
        out["g2_msm"].push_back(j2);
    }

    for (int i = 0; i < 4; ++i) {
        // Non-zero scalars: the other side refuses to pair the identity.
        auto nonzero = [&] {
            Fr k = rng.fr();
            return k.is_zero() ? Fr::from_u64(2) : k;
        };
        // Both points are non-identity members of the prime-order groups, so the pairing value is
        // never one.
        G1Affine p = g1.mul_var(nonzero()).to_affine();
        G2Affine q = g2.mul_var(nonzero()).to_affine();
        out["pairing"].push_back(
            {{"p", hex(g1_to_compressed(p))}, {"q", hex(g2_to_compressed(q))}, {"e", fq12_json(pairing(p, q))}});
    }

    // Encodings we refuse although their coordinates are canonical: points off
    // the curve and curve points outside the subgroup.
    for (int i = 0; i < 8; ++i) {
        Fq x = rng.fq();
        // About half of all x give a square here. Then p is on the curve but, the cofactor being
        // huge, practically never in the subgroup; otherwise no y fits and a random one puts p off
        // the curve. The extra draw happens in the second case alone.
        auto y = (x.square() * x + G1Traits::b()).sqrt();
        G1Affine p{x, y ? *y : rng.fq(), false};
        auto enc = g1_to_uncompressed(p);
        if (!g1_from_uncompressed(enc)) out["g1_refused"].push_back(hex(enc));
        Fq2 x2{rng.fq(), rng.fq()};
        auto y2 = (x2.square() * x2 + G2Traits::b()).sqrt_var();
        G2Affine q{x2, y2 ? *y2 : Fq2{rng.fq(), rng.fq()}, false};
        auto enc2 = g2_to_uncompressed(q);
        if (!g2_from_uncompressed(enc2)) out["g2_refused"].push_back(hex(enc2));
        // The compressed form keeps x and a sign bit for y. An x without a root cannot be
        // decompressed at all, and for one with a root the refusal has to come from the subgroup
        // check.
        auto enc2c = g2_to_compressed(q);
        if (!g2_from_compressed(enc2c)) out["g2_refused"].push_back(hex(enc2c));
    }

    // Jubjub: scalar multiples of the Sapling generators and their sums.
    const jubjub::Generator generators[] = {
        jubjub::Generator::spending_key, jubjub::Generator::proof_generation_key,
        jubjub::Generator::nullifier_position, jubjub::Generator::value_commitment_value,
        jubjub::Generator::value_commitment_randomness, jubjub::Generator::note_commitment_randomness,
    };
    out["jubjub"] = json::array();
    for (int i = 0; i < 12; ++i) {
        // Twelve rounds over six generators use each of them twice: i = 1 and i = 7 both take
        // index 1.
        const jubjub::Point& base = jubjub::generator(generators[i % 6]);
        Fs k = rng.fs(), m = rng.fs();
        jubjub::Point product = base * k;
        jubjub::Point other = base.mul_var(m);
        out["jubjub"].push_back({{"base", hex(base.to_bytes())},
                                 {"k", hex(k.to_bytes_be())},
                                 {"product", hex(product.to_bytes())},
                                 {"m", hex(m.to_bytes_be())},
                                 {"sum", hex((product + other).to_bytes())}});
    }
    // GroupHash^J on random messages (null when the hash gives no point).
    for (int i = 0; i < 16; ++i) {
        // Eleven bytes is the length of a Sapling diversifier. About half of all messages give no
        // point, so 16 rounds should show both outcomes.
        std::array<std::uint8_t, 11> msg;
        for (auto& b : msg) b = static_cast<std::uint8_t>(rng.u64());
        auto p = jubjub::group_hash("Zcash_gd", msg);
        out["jubjub_group_hash"].push_back(
            {{"personalisation", "Zcash_gd"}, {"message", hex(msg)}, {"point", p ? json(hex(p->to_bytes())) : json(nullptr)}});
    }

    // Members print in alphabetical order, since json objects are sorted maps, and not in the
    // order they were added.
    std::puts(out.dump(1).c_str());
    return 0;
}
