// The eight-lane field and point arithmetic against the scalar code: the
// same values, and for the key agreement the same coordinates, on both lane
// builds (the IFMA one where the CPU has it).

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/field/lanes_portable.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"
#include "protocol/src/sapling/curve.hpp"

using namespace protocol;
using namespace protocol::jubjub;

namespace {

// The two point tests flip low bits of this seed, with ^ 1 and ^ 2, so each test draws its own
// sequence.
constexpr std::uint64_t SEED = 0x1a2b'3c4d'5e6f'7081ULL;

// Serves both the base field and the scalar field. Reducing 64 bytes, about twice the width of
// either modulus, keeps the result close to uniform.
template <class Field>
Field random_element(std::mt19937_64& rng)
{
    std::array<std::uint8_t, 64> wide;
    for (auto& b : wide) b = static_cast<std::uint8_t>(rng());
    return Field::from_bytes_wide_le(wide);
}

using V = lanes::PortableLanes;
using F = lanes::FrLanes<V>;
using E = lanes::FrLane<V>;

// Transposes eight elements of four 64-bit limbs into four vectors of eight: limbs[i].v[lane] is
// limb i of element lane. The values stay in Montgomery form, so both sides must agree on that
// form.
E to_lanes(const std::array<Fr, 8>& values)
{
    V limbs[4];
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t lane = 0; lane < 8; ++lane) limbs[i].v[lane] = values[lane].montgomery_limbs()[i];
    return F::from_montgomery64(limbs);
}

// Undoes to_lanes, turning four vectors back into eight elements. The lane value may be lazily
// reduced, and the conversion has to yield canonical limbs for the comparisons with scalar results
// to hold.
std::array<Fr, 8> from_lanes(const E& e)
{
    V limbs[4];
    F::to_montgomery64(e, limbs);
    std::array<Fr, 8> out;
    for (std::size_t lane = 0; lane < 8; ++lane) {
        Fr::Limbs l;
        for (std::size_t i = 0; i < 4; ++i) l[i] = limbs[i].v[lane];
        out[lane] = Fr::from_montgomery_limbs(l);
    }
    return out;
}

// e + k r, limb by limb (the same residue, lazily reduced).
E plus_multiple_of_r(const E& e, std::uint64_t k)
{
    // The same constant goes to every lane. A value below r ends up below (k + 1) r, so k = 3
    // gives a bound of 4 r.
    return F::add(e, F::constant(lanes::times_modulus(k)));
}

}  // namespace

TEST(FieldLanes, ArithmeticMatchesTheScalarField)
{
    // Edge values and random ones, lazily reduced up to the largest bounds
    // the point formulas use (products of bounds up to 35 r^2).
    std::mt19937_64 rng(SEED);
    // Elements pair up with b by lane: lane 0 multiplies 0 by -1, lane 2 squares -1 by way of mul,
    // and lane 3 subtracts 0 from -1. Random values share the vector with the edges, so a carry
    // that leaks between lanes would show.
    std::array<Fr, 8> a{Fr::zero(), Fr::one(), -Fr::one(), -Fr::one(), Fr::from_u64(2), Fr::zero(),
                        random_element<Fr>(rng), random_element<Fr>(rng)};
    std::array<Fr, 8> b{-Fr::one(), Fr::one(), -Fr::one(), Fr::zero(), random_element<Fr>(rng),
                        random_element<Fr>(rng), random_element<Fr>(rng), -Fr::from_u64(2)};
    struct Bounds {
        std::uint64_t a_extra, b_extra;  // multiples of r added
    };
    // Extras 4 and 6 bound the operands by 5 r and 7 r, hence products below 35 r^2, and the
    // swapped pair tests the other operand. The extra of 7 takes y up to 8 r, the figure passed to
    // sub and neg as their template argument.
    for (const Bounds bounds : {Bounds{0, 0}, Bounds{1, 1}, Bounds{3, 3}, Bounds{4, 6}, Bounds{6, 4}, Bounds{0, 7}}) {
        const E x = plus_multiple_of_r(to_lanes(a), bounds.a_extra);
        const E y = plus_multiple_of_r(to_lanes(b), bounds.b_extra);
        const auto product = from_lanes(F::mul(x, y));
        const auto square = from_lanes(F::square(x));
        const auto sum = from_lanes(F::add(x, y));
        const auto difference = from_lanes(F::sub<8>(x, y));
        const auto negation = from_lanes(F::neg<8>(y));
        for (std::size_t lane = 0; lane < 8; ++lane) {
            SCOPED_TRACE(testing::Message() << "lane " << lane << " bounds " << bounds.a_extra << "," << bounds.b_extra);
            EXPECT_EQ(product[lane], a[lane] * b[lane]);
            EXPECT_EQ(square[lane], a[lane].square());
            EXPECT_EQ(sum[lane], a[lane] + b[lane]);
            EXPECT_EQ(difference[lane], a[lane] - b[lane]);
            EXPECT_EQ(negation[lane], -b[lane]);
        }
    }
    // The canonical form of a value equal to r is zero.
    const auto r_itself = from_lanes(plus_multiple_of_r(F::zero(), 1));
    // Here the limbs hold r rather than 0, so equality needs the conversion back to do its final
    // subtraction.
    for (const Fr& v : r_itself) EXPECT_EQ(v, Fr::zero());
}

TEST(PointLanes, KeyAgreementGivesTheScalarCoordinates)
{
    // Points of the prime-order subgroup, with a torsion part, of small order
    // and the identity; keys at the edges of the digit recoding and random
    // ones, more than one pass of keys takes.
    std::mt19937_64 rng(SEED ^ 1);
    // The bytes are r - 1 in little-endian, so v = -1 and the point is (0, -1), of order 2. Added
    // to a subgroup point, it moves that point out of the subgroup.
    const auto torsion = *sapling::curve::decode(std::array<std::uint8_t, 32>{
        0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xfe, 0x5b, 0xfe, 0xff, 0x02, 0xa4, 0xbd, 0x53,
        0x05, 0xd8, 0xa1, 0x09, 0x08, 0xd8, 0x39, 0x33, 0x48, 0x7d, 0x9d, 0x29, 0x53, 0xa7, 0xed, 0x73});
    std::vector<Point> points;
    for (int i = 0; i < 13; ++i) points.push_back(sapling::curve::mul_spend_auth_base(random_element<Fs>(rng)));
    // Indices 3 and 9 fall into different groups of eight, so both groups mix subgroup points with
    // others.
    points[3] = points[3] + torsion;
    points[9] = points[9] + torsion;
    points.push_back(torsion);
    points.push_back(Point::identity());
    // Three doublings give [8] of the first point. This is the sixteenth point and completes the
    // second group.
    points.push_back(points[0].doubled().doubled().doubled());

    std::vector<Fs> scalars{Fs::zero(), Fs::one(), Fs::from_u64(8), -Fs::one(), -Fs::from_u64(8)};
    // A run of hex digits 8 under a leading 0, which keeps the value below the scalar modulus so
    // that it decodes.
    scalars.push_back(*Fs::from_bytes_le(std::array<std::uint8_t, 32>{
        0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
        0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x08}));
    for (int i = 0; i < 3; ++i) scalars.push_back(random_element<Fs>(rng));
    std::vector<SignedDigits> digits;
    for (const Fs& s : scalars) digits.push_back(SignedDigits::of(s));
    std::vector<const SignedDigits*> keys;
    // The pointers refer to elements of digits, so that vector must be complete before this loop
    // and must not grow afterwards.
    for (const auto& d : digits) keys.push_back(&d);

    const bool ifma = point_lanes_ifma_available();
    // Only a notice: the dispatching call is still made and checked on such a machine.
    if (!ifma) std::printf("[   NOTE   ] no AVX-512 IFMA here: the portable lanes only\n");
    // Takes full groups only, so points beyond the last full group would go untested. Keep the
    // number of points a multiple of POINT_LANES; the sixteen here make two groups.
    for (std::size_t first = 0; first + POINT_LANES <= points.size(); first += POINT_LANES) {
        const std::span<const Point, POINT_LANES> batch(points.data() + first, POINT_LANES);
        // Results are grouped by key, then by lane: key 2 in lane 3 is element 2 * 8 + 3 = 19.
        std::vector<Point> portable(POINT_LANES * keys.size()), dispatched(POINT_LANES * keys.size());
        shared_base_mul_lanes_portable(batch, keys, portable);
        shared_base_mul_lanes(batch, keys, dispatched);
        for (std::size_t lane = 0; lane < POINT_LANES; ++lane) {
            // Built once per point and reused for all keys, the scalar counterpart of the shared
            // base in the lanes.
            const SharedBaseMultiples multiples(batch[lane]);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "point " << first + lane << " key " << k);
                const Point expected = multiples.mul(digits[k]);
                for (const Point& got : {portable[k * POINT_LANES + lane], dispatched[k * POINT_LANES + lane]}) {
                    // Compares the projective coordinates one by one, which is stricter than point
                    // equality: the same point scaled by another z would fail.
                    EXPECT_EQ(got.x(), expected.x());
                    EXPECT_EQ(got.y(), expected.y());
                    EXPECT_EQ(got.z(), expected.z());
                    EXPECT_EQ(got.t(), expected.t());
                }
                // Ties the scalar reference itself to plain multiplication, so a mistake common to
                // both shared-base routes would be seen. Point equality is enough here, as the
                // coordinates may be scaled differently.
                EXPECT_EQ(expected, batch[lane] * scalars[k]);
            }
        }
    }
}

TEST(PointLanes, EightDecodingsAtOnceGiveEachOnesResult)
{
    // Points, with a torsion part, of small order, the identity, (0, -1), and
    // encodings that are refused: v not canonical, no point with that v,
    // u = 0 with the sign bit set.
    std::mt19937_64 rng(SEED ^ 2);
    std::vector<std::array<std::uint8_t, 32>> encodings;
    for (int i = 0; i < 9; ++i) encodings.push_back(sapling::curve::mul_spend_auth_base(random_element<Fs>(rng)).to_bytes());
    auto from_hex = [](const char* hex) {
        std::array<std::uint8_t, 32> b{};
        // Reads two digits at a time from fixed offsets, so each string must have 64 digits.
        for (std::size_t i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
        return b;
    };
    for (const char* hex : {"00000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73",   // (0, -1)
                            "0100000000000000000000000000000000000000000000000000000000000000",   // the identity
                            "0100000000000000000000000000000000000000000000000000000000000080",   // u = 0, sign set
                            "01000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73",   // v = r
                            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // v > r
                            "0200000000000000000000000000000000000000000000000000000000000000"})  // no such point
        encodings.push_back(from_hex(hex));
    // The count is taken before the loop because the vector grows inside it. For the same reason
    // the encoding is copied before it is changed and appended.
    for (std::size_t i = 0, count = encodings.size(); i < count; ++i) {
        auto e = encodings[i];
        // The top bit of the last byte is the sign and the other 255 bits are v. Flipping it
        // negates a point with nonzero u; for u = 0 it turns an accepted encoding into a refused
        // one and back.
        e[31] ^= 0x80;  // the other sign of u
        encodings.push_back(e);
    }
    // Index 9 is (0, -1) only because exactly nine random encodings come before the fixed list.
    Point torsion = *Point::from_bytes(encodings[9]);
    encodings.push_back((Point::from_bytes(encodings[0])->operator+(torsion)).to_bytes());
    while (encodings.size() % POINT_LANES != 0) encodings.push_back(encodings[encodings.size() % 7]);

    std::size_t refused = 0;
    for (std::size_t first = 0; first < encodings.size(); first += POINT_LANES) {
        std::array<const std::array<std::uint8_t, 32>*, POINT_LANES> group;
        for (std::size_t l = 0; l < POINT_LANES; ++l) group[l] = &encodings[first + l];
        const auto all = Point::from_bytes_var_x8(group);
        std::array<Fr, POINT_LANES> num, den;
        for (std::size_t l = 0; l < POINT_LANES; ++l) {
            SCOPED_TRACE(testing::Message() << "encoding " << first + l);
            const auto alone = Point::from_bytes_var(encodings[first + l]);
            // Has to stop the test on a mismatch, since the branches below read the value or the
            // error of both results.
            ASSERT_EQ(all[l].has_value(), alone.has_value());
            refused += !alone;
            if (alone) {
                // An accepted encoding must be reproduced exactly, so no point is accepted under a
                // second encoding.
                EXPECT_EQ(all[l]->to_bytes(), encodings[first + l]);
                EXPECT_EQ(all[l]->x(), alone->x());
                EXPECT_EQ(all[l]->y(), alone->y());
            } else {
                // The batch must give the same reason for a refusal, not merely refuse.
                EXPECT_EQ(all[l].error().message, alone.error().message);
            }
            // Drawn independently of the decoded points, so the ratios need not be squares.
            num[l] = random_element<Fr>(rng);
            den[l] = random_element<Fr>(rng);
        }
        // The exponentiation alone, on any values, in both lane builds.
        for (const auto& powers : {sqrt_ratio_powers_x8(num, den), sqrt_ratio_powers_lanes_portable(num, den)}) {
            for (std::size_t l = 0; l < POINT_LANES; ++l) {
                const auto expected = sqrt_ratio_powers(num[l], den[l]);
                EXPECT_EQ(powers[l].x, expected.x);
                EXPECT_EQ(powers[l].b, expected.b);
            }
        }
    }
    // Makes sure the refusal branch really ran. Four of the fixed encodings are refused and so are
    // five of the sign-flipped copies, nine in all.
    EXPECT_GE(refused, 8u);
}
