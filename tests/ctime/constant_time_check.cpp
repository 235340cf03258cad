// Runs the computations on spending and viewing keys with their secret
// inputs marked undefined for Valgrind's memcheck: any branch or memory
// index that depends on a secret is then reported, and the run fails under
// `valgrind --error-exitcode=1`. Results are marked defined again before
// they are looked at. Outside Valgrind the marks do nothing.

#include <valgrind/memcheck.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "protocol/src/bls12_381/fp12.hpp"
#include "protocol/src/field/wide.hpp"
#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/fs.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"
#include "protocol/src/sapling/curve.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/redjubjub.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "wallet/src/keys/bip32.hpp"

namespace {

// Covers the bytes of the object itself and nothing it points to, so it suits values that hold
// their data inline. Memcheck carries the mark along through copies and arithmetic, so values
// computed from a secret are marked too.
template <class T>
void mark_secret(T& value)
{
    VALGRIND_MAKE_MEM_UNDEFINED(&value, sizeof(value));
}

// Needed before a result is compared, since the comparison's own branch would otherwise be
// reported as depending on a secret.
template <class T>
void mark_public(T& value)
{
    VALGRIND_MAKE_MEM_DEFINED(&value, sizeof(value));
}

// Counts wrong results only. Memcheck keeps its own count of secret-dependent branches.
int failures = 0;

// Records the failure and goes on, so one run shows every wrong result.
void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "constant_time_check: %s gave a wrong result\n", what);
        ++failures;
    }
}

std::array<std::uint8_t, 32> seed_bytes()
{
    std::array<std::uint8_t, 32> seed{};
    // Fixed, so that a derivation can be repeated and compared. Byte 0 is 0x5A and byte 1 is 0x5A
    // ^ 29 = 0x47, and the cast keeps the low eight bits of the larger products.
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29));
    return seed;
}

// Derives the same account twice, first from a secret seed and then from the same seed made
// public, and wants equal keys. This shows that the marks did not disturb the result; it does not
// compare with an outside vector.
void sapling_key_derivation()
{
    auto seed = seed_bytes();
    mark_secret(seed);
    const std::array<std::uint32_t, 3> path{32 | protocol::sapling::HARDENED, 1 | protocol::sapling::HARDENED,
                                            protocol::sapling::HARDENED};
    const auto account = protocol::sapling::ExtendedSpendingKey::master(seed).derive_path(path);
    auto bytes = account.to_bytes();
    // Both encodings are made while the key is still secret, so serialising is under the check as
    // well.
    auto fvk = account.full_viewing_key().to_bytes();
    mark_public(bytes);
    mark_public(fvk);
    mark_public(seed);
    const auto again = protocol::sapling::ExtendedSpendingKey::master(seed).derive_path(path);
    check(bytes == again.to_bytes() && fvk == again.full_viewing_key().to_bytes(), "ZIP-32 derivation");
}

void transparent_key_derivation()
{
    auto seed = seed_bytes();
    mark_secret(seed);
    const std::array<std::uint32_t, 5> path{44 | wallet::BIP32_HARDENED, 1 | wallet::BIP32_HARDENED,
                                            wallet::BIP32_HARDENED, 0, 7};
    auto key = wallet::bip32_derive(seed, path);
    mark_public(seed);
    // The presence flag gets no mark of its own, so memcheck would report this test if the flag
    // still carried undefined bits.
    check(key.has_value(), "BIP-32 derivation");
    if (!key) return;
    // The mark is given data() and size() instead of the object, so that it covers the key bytes
    // wherever their holder keeps them.
    VALGRIND_MAKE_MEM_DEFINED(key->bytes.data(), key->bytes.size());
    auto again = wallet::bip32_derive(seed, path);
    check(again.has_value() && std::ranges::equal(key->bytes.span(), again->bytes.span()), "BIP-32 derivation");
}

void spend_authorisation_signing()
{
    namespace redjubjub = protocol::sapling::redjubjub;
    // Raising a small number to a power spreads it over the whole width of the field, so the
    // secret is not mostly zero limbs.
    auto ask = protocol::Fs::from_u64(0x1234567).pow(std::array<std::uint64_t, 1>{12345});
    auto alpha = protocol::Fs::from_u64(987654321);
    // Computed before ask is marked, which leaves ak defined for the comparison at the end.
    const auto ak = redjubjub::public_key(redjubjub::Base::SpendAuth, ask);
    mark_secret(ask);
    mark_secret(alpha);
    // The randomised key is built from two marked values and so stays secret through signing and
    // the public key computation.
    auto rsk = redjubjub::randomize_private(ask, alpha);
    const std::array<std::uint8_t, 32> sighash{1, 2, 3, 4, 5, 6, 7, 8};
    auto sig = redjubjub::sign(redjubjub::Base::SpendAuth, rsk, sighash);
    auto rk = redjubjub::public_key(redjubjub::Base::SpendAuth, rsk);
    // The signature and rk are meant to be published. Alpha is unmarked only because the public
    // side of the check needs it.
    mark_public(sig);
    mark_public(rk);
    mark_public(alpha);
    // Randomising the public key must lead to the same point as randomising the private key first,
    // because (ask + alpha) * G = ak + alpha * G.
    const auto expected_rk = redjubjub::randomize_public(ak, alpha);
    check(expected_rk && *expected_rk == rk, "spend-authorisation key randomisation");
    check(redjubjub::verify(redjubjub::Base::SpendAuth, rk, sighash, sig), "spend-authorisation signature");
}

// The sender multiplies pk_d by esk and the receiver multiplies epk by ivk. As pk_d = ivk * g_d
// and epk = esk * g_d, both must reach the same secret. The sender's side is computed first, with
// nothing marked, and serves as the expected answer for each receiving path.
void trial_decryption_key_agreement()
{
    namespace sapling = protocol::sapling;
    auto ivk_scalar = protocol::Fs::from_u64(0xC0FFEE).pow(std::array<std::uint64_t, 1>{777});
    const auto esk = protocol::Fs::from_u64(4242);
    const auto g_d = sapling::curve::mul_spend_auth_base(protocol::Fs::from_u64(99));
    const auto epk = sapling::curve::mul(g_d, esk);
    const auto epk_bytes = epk.to_bytes();
    const auto pk_d = sapling::curve::mul(g_d, ivk_scalar);
    const auto sender_side = sapling::key_agreement(esk, pk_d);

    mark_secret(ivk_scalar);
    const sapling::PreparedIncomingViewingKey ivk{sapling::IncomingViewingKey(ivk_scalar)};
    auto candidates = sapling::agreement_candidates(ivk, epk_bytes);
    auto full = sapling::key_agreement(ivk_scalar, epk);
    mark_public(candidates);
    mark_public(full);
    // Either of the first two candidates may be the sender's secret, so a match with one is
    // enough.
    check(candidates && ((*candidates)[0] == sender_side || (*candidates)[1] == sender_side),
          "trial decryption's key agreement");
    check(full == sender_side, "key agreement");

    // Two keys at once (a wallet's external and internal keys): their digits
    // recoded and looked up, the shared secrets made affine together.
    auto other_scalar = protocol::Fs::from_u64(0xBEEF).pow(std::array<std::uint64_t, 1>{999});
    const auto other_side = sapling::key_agreement(esk, sapling::curve::mul(g_d, other_scalar));
    mark_secret(other_scalar);
    const sapling::PreparedIncomingViewingKey other{sapling::IncomingViewingKey(other_scalar)};
    // The order here fixes the order of the results: ivk's agreement comes first and other's
    // second.
    const sapling::PreparedIncomingViewingKey* both[] = {&ivk, &other};
    auto agreements = sapling::key_agreements(both, epk_bytes);
    // Marked one by one, since a mark on the container would cover only the container object.
    for (auto& a : agreements) mark_public(a);
    check(agreements.size() == 2 && agreements[0] == sender_side && agreements[1] == other_side,
          "trial decryption's key agreement of several keys");

    // The eight-lane form of the same (eight epks at once): its portable
    // build runs the algorithm of the IFMA one, which Valgrind cannot run.
    std::array<sapling::curve::Point, protocol::jubjub::POINT_LANES> points;
    // Each lane gets its own point by using esk + lane, so results that land in the wrong lane are
    // noticed. The cofactor is multiplied in here because the comparison below multiplies by the
    // bare scalar.
    for (std::size_t lane = 0; lane < points.size(); ++lane)
        points[lane] = sapling::curve::mul(g_d, esk + protocol::Fs::from_u64(lane)).mul_by_cofactor();
    const protocol::jubjub::SignedDigits* digits[] = {&ivk.ivk_digits(), &other.ivk_digits()};
    // Results are grouped by key, then by lane. With eight lanes, lanes[3] is point 3 times the
    // first key and lanes[11] is point 3 times the second.
    std::vector<sapling::curve::Point> lanes(2 * points.size());
    protocol::jubjub::shared_base_mul_lanes_portable(points, digits, lanes);
    for (auto& p : lanes) mark_public(p);
    bool same = true;
    for (std::size_t lane = 0; lane < points.size(); ++lane) {
        // The multiplication under test is over, so the scalars may now be used openly to compute
        // the expected points. Repeating the marks for each lane changes nothing.
        mark_public(ivk_scalar);
        mark_public(other_scalar);
        same = same && sapling::curve::encode(lanes[lane]) == sapling::curve::encode(points[lane] * ivk_scalar) &&
               sapling::curve::encode(lanes[points.size() + lane]) ==
                   sapling::curve::encode(points[lane] * other_scalar);
    }
    check(same, "trial decryption's key agreement in eight lanes");
}

// The binary-GCD inversion on a pseudo-random element, on zero (inverted to
// zero) and on -1, checked against Fermat's inverse.
template <class Field>
void field_inversion(std::uint64_t seed, const char* what)
{
    const std::array<Field, 3> values{Field::from_u64(seed).pow(std::array<std::uint64_t, 1>{65537}), Field::zero(),
                                      -Field::one()};
    for (Field x : values) {
        // x is a copy, so marking it leaves the array defined.
        mark_secret(x);
        auto inverse = x.invert_or_zero();
        mark_public(inverse);
        mark_public(x);
        // Zero has no inverse, so the product test is left out for it and only the agreement with
        // Fermat's method counts.
        check(inverse == x.invert_fermat() && (x.is_zero() || inverse * x == Field::one()), what);
    }
}

// Valgrind hides ADX from the CPUID it shows the program, so the field
// products take their portable forms under it; the host's flags come from the
// kernel instead.
bool host_has_mulx_adx()
{
    // When the file cannot be opened no line is read and the answer is false, which skips the
    // direct ADX checks.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // The first flags line decides. The leading space keeps a longer flag name that merely
        // ends in these letters from matching.
        if (line.starts_with("flags")) return line.find(" adx") != std::string::npos && line.find(" bmi2") != std::string::npos;
    }
    return false;
}

// The MULX/ADCX/ADOX product and square, called directly on secret limbs.
template <class Field>
void field_products_with_mulx_adx([[maybe_unused]] std::uint64_t seed, [[maybe_unused]] const char* what)
{
#ifdef VORLANE_FIELD_ADX
    // The routines below are called directly, without any dispatch, and would stop the program
    // with an illegal instruction on a processor that lacks them.
    if (!host_has_mulx_adx()) return;
    const auto a = Field::from_u64(seed).pow(std::array<std::uint64_t, 1>{65537});
    const auto b = Field::from_u64(seed ^ 0xFFFF).pow(std::array<std::uint64_t, 1>{65537});
    // Only these limb copies are marked. a and b stay defined, so the expected values can be
    // computed from them with the portable forms.
    auto x = a.montgomery_limbs(), y = b.montgomery_limbs();
    mark_secret(x);
    mark_secret(y);
    typename Field::Limbs product, square;
    protocol::field_detail::mont_mul_adx(product, x, y, Field::MODULUS, Field::INV);
    protocol::field_detail::mont_square_adx(square, x, Field::MODULUS, Field::INV);
    mark_public(product);
    mark_public(square);
    check(Field::from_montgomery_limbs(product) == a.mul_portable(b) &&
              Field::from_montgomery_limbs(square) == a.square_portable(),
          what);
#endif
}

// The extension-field products with one reduction per coefficient (Fq2,
// Fq6, Fq12, the line products and the cyclotomic square): not reached by
// keys, but kept constant time like the base field.
void extension_field_arithmetic()
{
    using namespace protocol::bls12_381;
    auto element = [](std::uint64_t k) { return protocol::Fq::from_u64(k).pow(std::array<std::uint64_t, 1>{65537}); };
    Fq2 a{element(3), element(5)}, b{element(7), element(11)};
    Fq6 c{a, b, a + b};
    Fq12 f{c, Fq6{b, a, a - b}};
    // f was built before any mark was set, so it has to be marked on its own as well as a and b.
    mark_secret(a);
    mark_secret(b);
    mark_secret(f);
    // Chains the full product, the cyclotomic square and the sparse line products, so that one
    // secret value passes through all of them.
    Fq12 g = f * f.cyclotomic_square();
    g = g.mul_by_01245(Fq12::mul_014_by_014(a, b, a, b, a, b)).mul_by_014(a, b, b);
    Fq2 h = (a * b).square();
    mark_public(g);
    mark_public(h);
    mark_public(f);
    mark_public(a);
    mark_public(b);
    // h is checked through (a * b)^2 = a^2 * b^2. For g there is no expected value, only that it
    // is not one.
    check(!g.is_one() && h == a.square() * b.square(), "extension field products");
}

// The MULX/ADCX/ADOX texts of a whole Fq2 product, square, pair of
// reductions and reduced product, called directly on secret coefficients;
// each against the portable Fq2 arithmetic (which Valgrind's CPUID selects).
void fq2_texts_with_mulx_adx()
{
#ifdef VORLANE_FIELD_ADX
    if (!host_has_mulx_adx()) return;
    using namespace protocol::bls12_381;
    auto element = [](std::uint64_t k) { return protocol::Fq::from_u64(k).pow(std::array<std::uint64_t, 1>{65537}); };
    Fq2 a{element(13), element(17)}, b{element(19), element(23)};
    mark_secret(a);
    mark_secret(b);
    // A wide result holds two unreduced coefficients of 12 limbs each, 24 in all. Reduction brings
    // each down to 6, which gives the arrays of 12.
    std::array<std::uint64_t, 24> product, square, scratch;
    std::array<std::uint64_t, 12> reduced_product, reduced_square;
    const std::uint64_t* p = protocol::Fq::MODULUS.data();
    // Only the address of c0 is passed for each operand, so the routine relies on the six limbs of
    // c1 lying directly behind those of c0.
    protocol::field_detail::fq2_mul_wide_adx_6(product.data(), a.c0.montgomery_limbs().data(),
                                               b.c0.montgomery_limbs().data(), scratch.data(), p);
    protocol::field_detail::fq2_square_wide_adx_6(square.data(), a.c0.montgomery_limbs().data(), scratch.data(), p);
    // Reads the wide product written above, so it has to come after the multiplication.
    protocol::field_detail::redc_pair_adx_6(reduced_product.data(), product.data(), p, &protocol::Fq::INV);
    protocol::field_detail::redc_pair_adx_6(reduced_square.data(), square.data(), p, &protocol::Fq::INV);
    std::array<std::uint64_t, 12> reduced_in_one;
    std::array<std::uint64_t, 48> scratch48;
    // Multiplies and reduces in a single call, and must give the same element as the two separate
    // steps.
    protocol::field_detail::fq2_mul_adx_6(reduced_in_one.data(), a.c0.montgomery_limbs().data(),
                                          b.c0.montgomery_limbs().data(), scratch48.data(), p, &protocol::Fq::INV);
    mark_public(reduced_in_one);
    mark_public(reduced_product);
    mark_public(reduced_square);
    mark_public(a);
    mark_public(b);
    // Words 0 to 5 are c0 and words 6 to 11 are c1, both still in Montgomery form.
    auto fq2 = [](const std::array<std::uint64_t, 12>& w) {
        protocol::Fq::Limbs c0, c1;
        std::copy_n(w.begin(), 6, c0.begin());
        std::copy_n(w.begin() + 6, 6, c1.begin());
        return Fq2{protocol::Fq::from_montgomery_limbs(c0), protocol::Fq::from_montgomery_limbs(c1)};
    };
    check(fq2(reduced_product) == a * b && fq2(reduced_in_one) == a * b && fq2(reduced_square) == a.square(),
          "Fq2 product and square with MULX/ADX");
#endif
}

}  // namespace

int main()
{
    sapling_key_derivation();
    transparent_key_derivation();
    spend_authorisation_signing();
    trial_decryption_key_agreement();
    field_inversion<protocol::Fq>(0x0123456789ABCDEFULL, "Fq inversion");
    field_inversion<protocol::Fr>(0x0FEDCBA987654321ULL, "Fr inversion");
    field_inversion<protocol::Fs>(0x1122334455667788ULL, "Fs inversion");
    extension_field_arithmetic();
    field_products_with_mulx_adx<protocol::Fq>(0x0123456789ABCDEFULL, "Fq product and square with MULX/ADX");
    field_products_with_mulx_adx<protocol::Fr>(0x0FEDCBA987654321ULL, "Fr product and square with MULX/ADX");
    field_products_with_mulx_adx<protocol::Fs>(0x1122334455667788ULL, "Fs product and square with MULX/ADX");
    fq2_texts_with_mulx_adx();
    // Reports wrong results only. A secret-dependent branch reaches the exit code through
    // Valgrind's own option.
    if (failures != 0) return 1;
    // Says which kind of run it was, because without Valgrind a success shows only that the
    // results are right.
    std::printf("constant_time_check: %s\n", RUNNING_ON_VALGRIND ? "ran under valgrind" : "ran without valgrind");
    return 0;
}
