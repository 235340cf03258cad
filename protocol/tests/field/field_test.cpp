/*
 * Checks the arithmetic of the prime fields Fq, Fr and Fs against fixed answers, algebraic laws
 * and second implementations of the same operation. The typed fixture runs each shared test body
 * once per field, with the field's Known specialization supplying its constants, while the FrField
 * tests cover the two-adic structure that square roots in Fr depend on. Products and squares are
 * compared with their portable forms, and the GCD inversion with the Fermat one. The inversion
 * tests share one input list, which also feeds a plain divstep model that measures how long the
 * GCD has to run. Each random test seeds its own generator, so a failure repeats whatever the test
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "protocol/src/field/fq.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/fs.hpp"
#include "tests/support/testdata.hpp"

using namespace protocol;
using testsupport::from_hex;
using testsupport::to_hex;

namespace {

constexpr std::uint64_t SEED = 0x5eed'f1e1'd500'0001ULL;

// Draws a uniform element by rejection: random limbs are cut to the modulus's bit length, and
// values not below the modulus are thrown away and redrawn. Reducing them instead would favour
// small values.
template <class F>
F random_element(std::mt19937_64& rng)
{
    for (;;) {
        typename F::Limbs x{};
        for (auto& l : x) l = rng();
        // Clears the bits above NUM_BITS in the top limb. For Fr that is 256 - 255 = 1 bit, for Fq
        // 384 - 381 = 3. Without the mask most draws would be rejected.
        x[F::LIMBS - 1] &= (~0ULL) >> (64 * F::LIMBS - F::NUM_BITS);
        if (auto f = F::from_canonical_limbs(x)) return *f;
    }
}

// Reads a constant written as exactly F::BYTES big-endian bytes; a shorter string would fill the
// high-order end and change the value. A constant that is not below the modulus throws.
template <class F>
F from_be_hex(const std::string& hex)
{
    auto b = from_hex(hex);
    std::array<std::uint8_t, F::BYTES> a{};
    std::copy(b.begin(), b.end(), a.begin());
    auto f = F::from_bytes_be(a);
    if (!f) throw std::runtime_error("bad constant");
    return *f;
}

// Results computed independently with arbitrary-precision integers.
struct KnownAnswers {
    const char* a;
    const char* b;
    const char* mul;
    const char* add;
    const char* sub;
    const char* inv;
    const char* wide_in;   // 64 bytes, little-endian integer
    const char* wide_out;  // big-endian
};

template <class F>
struct Known;
template <>
struct Known<Fq> {
    // The wide answers are null here because the 64-byte reduction is tested only for fields of 32
    // bytes.
    static constexpr KnownAnswers v{
        "0cb9a837756d16c4c491529c69cd940b0ea6ade792302a42a0ef1643475a29e6c40a72aeedf412bfb3a6038fa1b6d1ec",
        "1041924b4cff774575ac0a357030e14f4b463b00611185e8b0100d9734ae621aafac66cd3baae296c7132403e31e7b24",
        "05f742710baeeed917f685970a8ac24a19530b36c0161059dcdbe61136e9eaf9479651a4206ade4e9b67306e06e54463",
        "02fa289888eca76fef21b51b96b2c882f5759d62ffbc9d6be9ce5139855795dd550ad97d784af556c0ba279384d5a265",
        "167927d661ed86199a00f01d3ce85f9327d7be6c24a3b719580fdb4d095cbdf0330a0be0639d3028a691df8bbe980173",
        "01b6f19b14666d83959238a3dee6284e9bb82902414b264da139cc7d44fb6b0155ceab6ea005fadd477933d70b9d36bb",
        nullptr, nullptr};
};
template <>
struct Known<Fr> {
    static constexpr KnownAnswers v{
        "1beca0cc00cef1c84dc40d63954883fb6b74b06084ad6b2f47c4e0f4e2305234",
        "3943ad6ca7cfd67454fe5cbba75fd1f35df372de683d783a9d88792fcc8a615e",
        "065593dfa12e58e83d6a12b64ab83063f9b7aa2d192e67dd35ec1327dcf39bab",
        "55304e38a89ec83ca2c26a1f3ca855eec968233eeceae369e54d5a24aebab392",
        "56969ab2829c989c2bff88aff78a8a0d613ee1851c6e4ef3aa3c67c415a5f0d7",
        "559b0b01015e461ae3396e281cb49f29e6ff3aac550736889f559b21b747f4b5",
        "2b6c958c7dd36512421ad16c03496581aa32310616c1bbe896e9a0cab33aa69dff3fb3a873d86b9d13112f6de9729ef3"
        "8bf415a44e2a68dfeaf9d529866bee4b",
        "3a41d6d929a04d9805949ee53668b81d05c7f983265a3c0953cab829b7843614"};
};
template <>
struct Known<Fs> {
    static constexpr KnownAnswers v{
        "0cadef5785910210e3f1c9091602298a4af76c3ad77365872498260fd22665d7",
        "02dd1df3a957c34280cb5e966c2091ee0b68eedcf506d6cbd6623ae3c129690c",
        "07e0e065288228c2319b5bc649380639687d1727e083ffdda3e2abaeb67f93d2",
        "010d5860c9b515aa5e55ec9e80ee8077aff83a83ffb22bd02a635294bc58a22c",
        "09d0d163dc393ece63266a72a9e1979c3f8e7d5de26c8ebb4e35eb2c10fcfccb",
        "013f9d2c2f1e78726919a24a14e30adcd726ad505c9e88241c676fb188cc10f1",
        "6d43d90162abb8515189e4a62e50b61529ea16fd97cdd7ade77b0805f2aa2efc4d242d5079bc1a847651bed20e8da0f5"
        "f5f1c5a0e6ccf39c44c556c7e1191fde",
        "075cd8ea6d27bdd9b1de20d4d145f89ea45525fd87ca3182ab6bd9085b7361a5"};
};

template <class F>
class FieldTest : public ::testing::Test {};
using Fields = ::testing::Types<Fq, Fr, Fs>;
TYPED_TEST_SUITE(FieldTest, Fields);

}  // namespace

TYPED_TEST(FieldTest, KnownAnswers)
{
    using F = TypeParam;
    const auto& k = Known<F>::v;
    F a = from_be_hex<F>(k.a), b = from_be_hex<F>(k.b);
    EXPECT_EQ(to_hex(a.to_bytes_be()), k.a);
    EXPECT_EQ(to_hex((a * b).to_bytes_be()), k.mul);
    EXPECT_EQ(to_hex((a + b).to_bytes_be()), k.add);
    EXPECT_EQ(to_hex((a - b).to_bytes_be()), k.sub);
    EXPECT_EQ(to_hex(a.invert()->to_bytes_be()), k.inv);
    // This must be a compile-time branch on the field size: the Fq answers hold null pointers,
    // which must not reach from_hex.
    if constexpr (F::BYTES == 32) {
        auto w = from_hex(k.wide_in);
        std::array<std::uint8_t, 64> wide{};
        std::copy(w.begin(), w.end(), wide.begin());
        EXPECT_EQ(to_hex(F::from_bytes_wide_le(wide).to_bytes_be()), k.wide_out);
        // All ones: 2^512 - 1 reduces too.
        wide.fill(0xff);
        // Adding one to the reduced 2^512 - 1 must give 2^512 mod p, computed here separately by
        // raising 2 to the 512th power.
        EXPECT_EQ(F::from_bytes_wide_le(wide) + F::one(), F::from_u64(2).pow_var(std::array<std::uint64_t, 1>{512}));
    }
}

TYPED_TEST(FieldTest, LawsOnRandomElements)
{
    using F = TypeParam;
    std::mt19937_64 rng(SEED);
    SCOPED_TRACE("seed " + std::to_string(SEED));
    for (int i = 0; i < 200; ++i) {
        F a = random_element<F>(rng), b = random_element<F>(rng), c = random_element<F>(rng);
        EXPECT_EQ(a * b, b * a);
        EXPECT_EQ(a * b, a.mul_portable(b));  // the CPU-specific product agrees
        EXPECT_EQ(a.square_portable(), a.mul_portable(a));
        EXPECT_EQ((a * b) * c, a * (b * c));
        EXPECT_EQ(a * (b + c), a * b + a * c);
        EXPECT_EQ((a + b) - b, a);
        EXPECT_EQ(a + (-a), F::zero());
        EXPECT_EQ(a.square(), a * a);
        EXPECT_EQ(a.doubled(), a + a);
        EXPECT_EQ(a * F::one(), a);
        if (!a.is_zero()) {
            EXPECT_EQ(a * *a.invert(), F::one());
        }
        // Constant-time and variable-time powers agree.
        std::array<std::uint64_t, 3> e{rng(), rng(), rng()};
        // The exponent is three full random limbs, so it runs to 192 bits and is not reduced
        // first.
        EXPECT_EQ(a.pow(e), a.pow_var(e));
        // Squares have roots; a non-residue times a square has none.
        F sq = a.square();
        auto root = sq.sqrt();
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(root->square(), sq);
        EXPECT_EQ(sq.legendre(), a.is_zero() ? 0 : 1);
        // Each field names its own GENERATOR, which has to be a non-residue; times a nonzero
        // square it stays one, so the symbol is -1 and no root may be returned.
        F nr = F::from_u64(1);
        if constexpr (std::is_same_v<F, Fq>) nr = F::from_u64(FqParams::GENERATOR);
        if constexpr (std::is_same_v<F, Fr>) nr = F::from_u64(FrParams::GENERATOR);
        if constexpr (std::is_same_v<F, Fs>) nr = F::from_u64(FsParams::GENERATOR);
        EXPECT_EQ((sq * nr).legendre(), -1);
        EXPECT_FALSE((sq * nr).sqrt().has_value());
        // Byte round trips.
        EXPECT_EQ(F::from_bytes_le(a.to_bytes_le()), a);
        EXPECT_EQ(F::from_bytes_be(a.to_bytes_be()), a);
        EXPECT_EQ(F::from_canonical_limbs(a.to_canonical_limbs()), a);
        EXPECT_EQ(F::conditional_select(a, b, false), a);
        EXPECT_EQ(F::conditional_select(a, b, true), b);
    }
}

TYPED_TEST(FieldTest, EdgeValues)
{
    using F = TypeParam;
    EXPECT_TRUE(F::zero().is_zero());
    EXPECT_FALSE(F::zero().invert().has_value());
    EXPECT_EQ(F::zero().legendre(), 0);
    EXPECT_EQ(F::zero().sqrt(), F::zero());
    // Both 1 and -1 are roots of one, so the check squares the result instead of fixing which root
    // comes back.
    EXPECT_EQ(F::one().sqrt()->square(), F::one());
    F minus_one = -F::one();
    EXPECT_EQ(minus_one * minus_one, F::one());
    EXPECT_EQ(minus_one + F::one(), F::zero());
    // p - 1 encodes as the modulus minus one.
    auto limbs = minus_one.to_canonical_limbs();
    auto m = F::MODULUS;
    // The modulus is odd, so taking one from its lowest limb cannot borrow from the next.
    m[0] -= 1;
    EXPECT_EQ(limbs, m);
    EXPECT_EQ(F::from_u64(6) * F::from_u64(7), F::from_u64(42));
    EXPECT_EQ(F::from_u64(5) - F::from_u64(7), -F::from_u64(2));
    // The squaring's carries at the largest limbs: Montgomery limbs p - 1,
    // p - 2 and every limb of p - 1 but the lowest.
    auto p_minus = [](std::uint64_t k) {
        auto v = F::MODULUS;
        v[0] -= k;
        return F::from_montgomery_limbs(v);
    };
    auto high = F::MODULUS;
    high[0] = 0;
    for (F x : {F::zero(), F::one(), minus_one, p_minus(1), p_minus(2), F::from_montgomery_limbs(high)}) {
        EXPECT_EQ(x.square_portable(), x.mul_portable(x));
        EXPECT_EQ(x.square(), x * x);
    }
}

// The CPU-specific product and square (MULX/ADX where the CPU has them)
// against the portable forms, on Montgomery limbs at the carry boundaries:
// 0, 1, p - 1, p - 2, powers of two and the words below them, all-ones words
// under the modulus's top word, and random values of every length.
TYPED_TEST(FieldTest, ProductAndSquareAgreeWithThePortableForms)
{
    using F = TypeParam;
    using Limbs = typename F::Limbs;
    std::vector<Limbs> limbs;
    // Keeps a candidate only if it is strictly below the modulus. Limbs are compared from the top
    // down and the first difference decides; a value equal to the modulus never differs, so it is
    // dropped as well.
    auto add = [&](Limbs v) {
        bool below_p = false;
        for (std::size_t i = F::LIMBS; i-- > 0;) {
            if (v[i] != F::MODULUS[i]) {
                below_p = v[i] < F::MODULUS[i];
                break;
            }
        }
        if (below_p) limbs.push_back(v);
    };
    add(Limbs{});
    add(Limbs{1});
    for (std::uint64_t k : {1, 2, 3}) {
        Limbs v = F::MODULUS;
        v[0] -= k;
        add(v);
    }
    // Steps by 1 from bits 0 and 63 of a word and by 31 otherwise, so the bits visited are 0, 1,
    // 32, 63, 64, 65, 96, 127, 128 and so on: both sides of each word boundary plus the middle.
    for (unsigned bit = 0; bit < F::NUM_BITS; bit += bit % 64 == 0 || bit % 64 == 63 ? 1 : 31) {
        Limbs pow2{}, below{};
        pow2[bit / 64] = std::uint64_t{1} << (bit % 64);
        // Builds 2^bit - 1, a run of ones that ends just under the power of two. Bit 0 gives zero.
        for (unsigned b = 0; b < bit; ++b) below[b / 64] |= std::uint64_t{1} << (b % 64);
        add(pow2);
        add(below);
    }
    Limbs ones;
    ones.fill(~std::uint64_t{0});
    // A top limb one less than the modulus's keeps the value below p even with every lower limb
    // all ones.
    ones[F::LIMBS - 1] = F::MODULUS[F::LIMBS - 1] - 1;
    add(ones);
    Limbs high = F::MODULUS;
    high[0] = 0;
    add(high);
    std::mt19937_64 rng(SEED);
    for (unsigned length = 1; length <= F::NUM_BITS; length += 23) {
        Limbs v{};
        for (unsigned b = 0; b < length; b += 64) v[b / 64] = rng();
        // Cuts the top word to the wanted length: for length 70, words 0 and 1 are random and word
        // 1 keeps 6 bits. A multiple of 64 needs no cut, and its mask would come out as zero.
        if (length % 64) v[(length - 1) / 64] &= (std::uint64_t{1} << (length % 64)) - 1;
        add(v);
    }
    for (const Limbs& x : limbs) {
        const F a = F::from_montgomery_limbs(x);
        EXPECT_EQ(a.square(), a.square_portable()) << to_hex(a.to_bytes_be());
        // Runs over ordered pairs, including each value with itself, because the two factors may
        // be handled differently in the machine-code product.
        for (const Limbs& y : limbs) {
            const F b = F::from_montgomery_limbs(y);
            EXPECT_EQ(a * b, a.mul_portable(b)) << to_hex(a.to_bytes_be()) << " * " << to_hex(b.to_bytes_be());
        }
    }
    for (int i = 0; i < 2000; ++i) {
        const F a = random_element<F>(rng), b = random_element<F>(rng);
        EXPECT_EQ(a.square(), a.square_portable());
        EXPECT_EQ(a * b, a.mul_portable(b));
    }
}

namespace {

// Inputs for the inversion: 1, 2, p - 1, p - 2, (p - 1)/2, (p + 1)/2, every
// 2^k and p - 2^k below p, each both as the canonical value and as the
// Montgomery limbs (the GCD runs on the latter), and random elements.
template <class F>
std::vector<F> inversion_inputs()
{
    using Limbs = typename F::Limbs;
    // Limb-by-limb subtraction for a >= b. A limb that goes negative wraps in 128 bits, so 0 - 1
    // leaves all ones in the low word and a set bit 64, which is carried on as the borrow.
    auto minus = [](Limbs a, const Limbs& b) {
        unsigned borrow = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            unsigned __int128 d = static_cast<unsigned __int128>(a[i]) - b[i] - borrow;
            a[i] = static_cast<std::uint64_t>(d);
            borrow = static_cast<unsigned>(d >> 64) & 1;
        }
        return a;
    };
    auto power_of_two = [](unsigned k) {
        Limbs x{};
        x[k / 64] = std::uint64_t{1} << (k % 64);
        return x;
    };
    std::vector<Limbs> values{power_of_two(0), power_of_two(1), minus(F::MODULUS, power_of_two(0)),
                              minus(F::MODULUS, power_of_two(1)), F::P_MINUS_1_HALF,
                              minus(F::MODULUS, F::P_MINUS_1_HALF)};
    // Starts at 2 because 2^0 and 2^1 are already in the list. Each power up to NUM_BITS - 1 stays
    // below p, an odd number of NUM_BITS bits, so the subtraction cannot borrow out.
    for (unsigned k = 2; k < F::NUM_BITS; ++k) {
        values.push_back(power_of_two(k));
        values.push_back(minus(F::MODULUS, power_of_two(k)));
    }
    std::vector<F> inputs;
    for (const auto& v : values) {
        auto canonical = F::from_canonical_limbs(v);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // vector, so a failure is recorded here and the entry skipped before the dereference.
        EXPECT_TRUE(canonical.has_value());
        if (!canonical) continue;
        inputs.push_back(*canonical);
        inputs.push_back(F::from_montgomery_limbs(v));
    }
    std::mt19937_64 rng(SEED);
    for (int i = 0; i < 500; ++i) inputs.push_back(random_element<F>(rng));
    return inputs;
}

// Divsteps (delta starting at 1/2) until g = 0 from f = p, g = x: the
// variable-time count that the inversion's fixed run has to cover.
template <class F>
unsigned divsteps_until_zero(const typename F::Limbs& x)
{
    using Wide = std::array<std::uint64_t, F::LIMBS + 1>;  // two's complement
    // The extra limb leaves room for the sign, since f and g go negative during the run.
    Wide f{}, g{};
    std::copy(F::MODULUS.begin(), F::MODULUS.end(), f.begin());
    std::copy(x.begin(), x.end(), g.begin());
    // Computes a + b, or a - b as a + ~b + 1 with the one supplied by the initial carry. The carry
    // out of the top limb is dropped, as two's complement requires.
    auto plus = [](const Wide& a, const Wide& b, bool subtract) {
        Wide out{};
        unsigned __int128 carry = subtract;
        for (std::size_t i = 0; i < out.size(); ++i) {
            carry += static_cast<unsigned __int128>(a[i]) + (subtract ? ~b[i] : b[i]);
            out[i] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        return out;
    };
    unsigned steps = 0;
    // Doubling keeps the half-integer delta in an int: 1 - delta becomes 2 - delta2 and 1 + delta
    // becomes 2 + delta2.
    int delta2 = 1;  // 2·delta
    // With p = 7 and x = 3, the pair (f, g) goes (7, 3), (3, -2), (3, -1), (-1, -2), (-1, -1),
    // (-1, 0): five steps. An x of zero takes none.
    while (std::any_of(g.begin(), g.end(), [](std::uint64_t l) { return l != 0; })) {
        if (g[0] & 1) {
            if (delta2 > 0) {
                // The difference is taken before f is replaced, because it needs the old f. f
                // stays odd, since it only ever takes the value of an odd g.
                Wide next = plus(g, f, true);
                f = g;
                g = next;
                delta2 = 2 - delta2;
            } else {
                g = plus(g, f, false);
                delta2 = 2 + delta2;
            }
        } else {
            delta2 = 2 + delta2;
        }
        // Halves g, which is even by now: either it was even already, or an odd f was added to or
        // subtracted from an odd g. The top limb is shifted as a signed number so that a negative
        // g keeps its sign.
        for (std::size_t i = 0; i + 1 < g.size(); ++i) g[i] = (g[i] >> 1) | (g[i + 1] << 63);
        g.back() = static_cast<std::uint64_t>(static_cast<std::int64_t>(g.back()) >> 1);
        ++steps;
    }
    return steps;
}

}  // namespace

TYPED_TEST(FieldTest, GcdInversionAgreesWithFermat)
{
    using F = TypeParam;
    // Zero has no inverse. These two forms must return zero for it, while invert() reports it as
    // an empty optional.
    EXPECT_EQ(F::zero().invert_or_zero(), F::zero());
    EXPECT_EQ(F::zero().invert_fermat(), F::zero());
    for (const F& x : inversion_inputs<F>()) {
        const F inverse = x.invert_or_zero();
        EXPECT_EQ(inverse, x.invert_fermat()) << to_hex(x.to_bytes_be());
        EXPECT_EQ(x * inverse, F::one()) << to_hex(x.to_bytes_be());
        EXPECT_EQ(x.invert(), inverse);
    }
}

TYPED_TEST(FieldTest, GcdInversionRunsEnoughDivsteps)
{
    using F = TypeParam;
    using Gcd = field_detail::Safegcd<F::LIMBS, F::MODULUS>;
    unsigned most = 0;
    // The model is fed the Montgomery limbs, as the inversion is, because the step count depends
    // on the exact integer and not on the field value it stands for.
    for (const F& x : inversion_inputs<F>()) most = std::max(most, divsteps_until_zero<F>(x.montgomery_limbs()));
    EXPECT_GT(most, 2 * F::NUM_BITS);  // the inputs do run long: about two divsteps a bit
    // The worst measured run must fit the stated need, and the fixed run must cover that need. A
    // run that stopped before g reached zero would not give the inverse.
    EXPECT_LE(most, Gcd::DIVSTEPS_NEEDED);
    EXPECT_GE(Gcd::DIVSTEPS, Gcd::DIVSTEPS_NEEDED);
}

// Constant evaluation runs the divsteps' portable form; the program runs the
// machine-code one where there is one. Both give the same inverse.
TYPED_TEST(FieldTest, GcdInversionSameAtCompileTimeAndRunTime)
{
    using F = TypeParam;
    using Limbs = typename F::Limbs;
    using Gcd = field_detail::Safegcd<F::LIMBS, F::MODULUS>;
    static constexpr Limbs ONE{1};
    static constexpr std::array<Limbs, 5> INPUTS = [] {
        Limbs minus_one = F::MODULUS, mixed = F::P_MINUS_1_HALF, low_zeros{};
        minus_one[0] -= 1;
        // Only the lowest limb of (p - 1)/2 is replaced; its top limb stays below that of p, so
        // the value is still in range.
        mixed[0] = 0x9e3779b97f4a7c15;
        low_zeros[F::LIMBS / 2] = 0xb7e151628aed2a6b;  // a long run of even steps at the start
        return std::array<Limbs, 5>{ONE, minus_one, F::P_MINUS_1_HALF, mixed, low_zeros};
    }();
    // A constexpr variable forces the compiler to evaluate the inversions, so this array holds the
    // results of the portable form.
    static constexpr std::array<Limbs, 5> AT_COMPILE_TIME = [] {
        std::array<Limbs, 5> out{};
        for (std::size_t i = 0; i < INPUTS.size(); ++i) out[i] = Gcd::invert(INPUTS[i], ONE);
        return out;
    }();
    for (std::size_t i = 0; i < INPUTS.size(); ++i) {
        // This call is not in a constant expression, so it can take the run-time path. With ONE as
        // second argument the result is the plain inverse of the limbs, which is why both are read
        // back as canonical values below.
        EXPECT_EQ(Gcd::invert(INPUTS[i], ONE), AT_COMPILE_TIME[i]) << i;
        const auto x = F::from_canonical_limbs(INPUTS[i]);
        const auto inverse = F::from_canonical_limbs(AT_COMPILE_TIME[i]);
        ASSERT_TRUE(x && inverse) << i;
        EXPECT_EQ(*inverse, x->invert_fermat()) << i;
    }
}

TEST(FrField, RootOfUnityAndTwoAdicity)
{
    EXPECT_EQ(Fr::TWO_ADICITY, 32u);
    EXPECT_EQ(to_hex(Fr::root_of_unity().to_bytes_be()),
              "16a2a19edfe81f20d09b681922c813b4b63683508c2280b93829971f439f0d2b");
    Fr w = Fr::root_of_unity();
    for (int i = 0; i < 31; ++i) w = w.square();
    EXPECT_EQ(w, -Fr::one());  // order exactly 2^32
    EXPECT_EQ(Fr::from_u64(7).legendre(), -1);
    EXPECT_EQ(Fq::NUM_BITS, 381u);
    EXPECT_EQ(Fr::NUM_BITS, 255u);
    EXPECT_EQ(Fs::NUM_BITS, 252u);
    EXPECT_EQ(Fr::INV, 0xfffffffeffffffffULL);
    EXPECT_EQ(Fq::INV, 0x89f3fffcfffcfffdULL);
}

TEST(FrField, SquareRootsThroughTheWholeTwoAdicTower)
{
    // Elements of every 2-power order exercise each Tonelli-Shanks step.
    Fr w = Fr::root_of_unity();
    // At step k, w has order 2^(32 - k): the full 2^32 at k = 0, down to 2 at k = 31. Only the
    // first w is a non-residue, as each later one is a square. The factor (k + 3)^2 varies x
    // without changing whether it has a root.
    for (unsigned k = 0; k < 32; ++k) {
        Fr x = w * Fr::from_u64(k + 3).square();
        auto r = x.sqrt();
        if (x.legendre() == 1) {
            ASSERT_TRUE(r.has_value()) << k;
            EXPECT_EQ(r->square(), x);
        } else {
            EXPECT_FALSE(r.has_value()) << k;
        }
        w = w.square();
    }
}
