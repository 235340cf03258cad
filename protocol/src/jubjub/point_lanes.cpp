/*
 * Carries points and field elements between their ordinary form and an eight-lane layout, and
 * picks the code that does the arithmetic on them. Both multiplication entry points go through
 * run, which transposes the points once, hands the keys over in small batches and transposes each
 * batch of results back. The square-root powers take a similar path through run_powers, except
 * that sqrt_ratio_powers_x8 without IFMA works pair by pair with the scalar function. Limbs stay
 * in Montgomery form throughout, so the transposition needs no field arithmetic.
 */
#include "protocol/src/jubjub/point_lanes.hpp"

#include <cassert>

#include "platform/src/secret.hpp"
#include "protocol/src/field/fr_lanes.hpp"
#include "protocol/src/field/lanes_portable.hpp"
#include "protocol/src/jubjub/point_lanes_impl.hpp"

namespace protocol::jubjub {

// Point's friend, because read needs the private constructor. That constructor takes the four
// coordinates as they are, so read relies on the lane code for a valid point with T = XY/Z.
struct PointLanesAccess {
    static void write(const Point& p, std::size_t lane, PointLanesData& data)
    {
        const Fr* coordinates[4] = {&p.m_x, &p.m_y, &p.m_z, &p.m_t};
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t i = 0; i < 4; ++i) data.w[c][i][lane] = coordinates[c]->montgomery_limbs()[i];
    }
    static Point read(const PointLanesData& data, std::size_t lane)
    {
        Fr coordinates[4];
        for (std::size_t c = 0; c < 4; ++c) {
            Fr::Limbs limbs;
            for (std::size_t i = 0; i < 4; ++i) limbs[i] = data.w[c][i][lane];
            coordinates[c] = Fr::from_montgomery_limbs(limbs);
        }
        return Point(coordinates[0], coordinates[1], coordinates[2], coordinates[3]);
    }
};

namespace {

using Run = void (*)(const PointLanesData&, const std::uint64_t (&)[4], const std::int8_t (*const*)[64], std::size_t,
                     PointLanesData*);

// Gives the portable template the Run signature, so that run can call either build through one
// pointer.
void run_portable(const PointLanesData& points, const std::uint64_t (&d2)[4], const std::int8_t (*const* keys)[64],
                  std::size_t key_count, PointLanesData* out)
{
    lanes::JubjubLanes<lanes::PortableLanes>::shared_base_mul(points, d2, keys, key_count, out);
}

void run(Run lanes_run, std::span<const Point, POINT_LANES> points, std::span<const SignedDigits* const> keys,
         std::span<Point> out)
{
    assert(out.size() == POINT_LANES * keys.size());
    constexpr std::size_t MAX_KEYS = 4;
    PointLanesData in;
    for (std::size_t lane = 0; lane < POINT_LANES; ++lane) PointLanesAccess::write(points[lane], lane, in);
    // The niels form used in additions holds 2 d T, so the lane code is given 2 d, computed once
    // for all batches.
    const Fr d2 = edwards_d().doubled();
    std::uint64_t d2_limbs[4];
    for (std::size_t i = 0; i < 4; ++i) d2_limbs[i] = d2.montgomery_limbs()[i];
    // With six keys the batches hold 4 and 2. Key 5 is then k = 1 of the batch with first = 4, and
    // its lane 3 lands in out[(4 + 1) * 8 + 3] = out[43].
    for (std::size_t first = 0; first < keys.size(); first += MAX_KEYS) {
        const std::size_t count = std::min(MAX_KEYS, keys.size() - first);
        const std::int8_t(*digits[MAX_KEYS])[64];
        // Only pointers to the digits are gathered, so no further copy of a secret scalar is made
        // here.
        for (std::size_t k = 0; k < count; ++k)
            digits[k] = reinterpret_cast<const std::int8_t(*)[64]>(keys[first + k]->d.data());
        PointLanesData results[MAX_KEYS];
        lanes_run(in, d2_limbs, digits, count, results);
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t lane = 0; lane < POINT_LANES; ++lane)
                out[(first + k) * POINT_LANES + lane] = PointLanesAccess::read(results[k], lane);
        // The results depend on the secret keys, so each batch's copy is wiped before it goes out
        // of scope. The input points are public and are left alone; the copies in out are the
        // caller's to wipe.
        platform::wipe(results, sizeof results);
    }
}

using PowersRun = void (*)(const FrLanesData&, const FrLanesData&, FrLanesData&, FrLanesData (&)[4]);

void powers_portable(const FrLanesData& num, const FrLanesData& den, FrLanesData& x, FrLanesData (&b)[4])
{
    lanes::SqrtRatioLanes<lanes::PortableLanes>::powers(num, den, x, b);
}

// Row i gathers limb i of all eight values, so one row fills one vector. lane_of is the inverse
// for a single lane.
FrLanesData to_lanes(std::span<const Fr, POINT_LANES> values)
{
    FrLanesData data;
    for (std::size_t lane = 0; lane < POINT_LANES; ++lane)
        for (std::size_t i = 0; i < 4; ++i) data.w[i][lane] = values[lane].montgomery_limbs()[i];
    return data;
}

Fr lane_of(const FrLanesData& data, std::size_t lane)
{
    Fr::Limbs limbs;
    for (std::size_t i = 0; i < 4; ++i) limbs[i] = data.w[i][lane];
    return Fr::from_montgomery_limbs(limbs);
}

std::array<SqrtRatioPowers, POINT_LANES> run_powers(PowersRun powers_run, std::span<const Fr, POINT_LANES> num,
                                                    std::span<const Fr, POINT_LANES> den)
{
    FrLanesData x, b[4];
    powers_run(to_lanes(num), to_lanes(den), x, b);
    std::array<SqrtRatioPowers, POINT_LANES> out;
    for (std::size_t lane = 0; lane < POINT_LANES; ++lane) {
        out[lane].x = lane_of(x, lane);
        for (std::size_t k = 0; k < 4; ++k) out[lane].b[k] = lane_of(b[k], lane);
    }
    return out;
}

}  // namespace

std::array<SqrtRatioPowers, POINT_LANES> sqrt_ratio_powers_x8(std::span<const Fr, POINT_LANES> num,
                                                              std::span<const Fr, POINT_LANES> den)
{
    // The CPU is queried on the first call only; later calls reuse the answer.
    static const bool ifma = point_lanes_ifma_available();
    if (ifma) return run_powers(&lanes_detail::sqrt_ratio_powers_ifma, num, den);
    std::array<SqrtRatioPowers, POINT_LANES> out;
    for (std::size_t lane = 0; lane < POINT_LANES; ++lane) out[lane] = sqrt_ratio_powers(num[lane], den[lane]);
    return out;
}

std::array<SqrtRatioPowers, POINT_LANES> sqrt_ratio_powers_lanes_portable(std::span<const Fr, POINT_LANES> num,
                                                                          std::span<const Fr, POINT_LANES> den)
{
    return run_powers(&powers_portable, num, den);
}

void shared_base_mul_lanes(std::span<const Point, POINT_LANES> points, std::span<const SignedDigits* const> keys,
                           std::span<Point> out)
{
    static const bool ifma = point_lanes_ifma_available();
    run(ifma ? &lanes_detail::shared_base_mul_ifma : &run_portable, points, keys, out);
}

void shared_base_mul_lanes_portable(std::span<const Point, POINT_LANES> points,
                                    std::span<const SignedDigits* const> keys, std::span<Point> out)
{
    run(&run_portable, points, keys, out);
}

}  // namespace protocol::jubjub
