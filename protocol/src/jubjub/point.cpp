#include "protocol/src/jubjub/point.hpp"

#include <cassert>

namespace protocol::jubjub {

namespace {

const Fr& edwards_2d()
{
    static const Fr d2 = edwards_d().doubled();
    return d2;
}

using Limbs = std::array<std::uint64_t, 4>;

Limbs limbs_from_le_bytes(std::span<const std::uint8_t, 32> b)
{
    Limbs x{};
    for (std::size_t i = 0; i < 32; ++i) x[i / 8] |= static_cast<std::uint64_t>(b[i]) << (8 * (i % 8));
    return x;
}

// Width-5 non-adjacent form of a 256-bit integer: digits in {0, +-1, +-3, ..., +-15},
// least significant first.
std::array<std::int8_t, 257> wnaf5(const Limbs& n)
{
    std::array<std::uint64_t, 5> k{n[0], n[1], n[2], n[3], 0};
    std::array<std::int8_t, 257> digits{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (k[0] & 1) {
            int d = static_cast<int>(k[0] & 31);
            if (d >= 16) d -= 32;
            digits[i] = static_cast<std::int8_t>(d);
            // k -= d
            if (d > 0) {
                std::uint64_t borrow = static_cast<std::uint64_t>(d);
                for (auto& limb : k) {
                    std::uint64_t before = limb;
                    limb -= borrow;
                    borrow = before < borrow;
                    if (!borrow) break;
                }
            } else {
                std::uint64_t carry = static_cast<std::uint64_t>(-d);
                for (auto& limb : k) {
                    limb += carry;
                    carry = limb < carry;
                    if (!carry) break;
                }
            }
        }
        for (std::size_t j = 0; j < 4; ++j) k[j] = (k[j] >> 1) | (k[j + 1] << 63);
        k[4] >>= 1;
    }
    return digits;
}

Point mul_limbs_ct(const Point& p, const Limbs& n)
{
    std::array<Point, 16> table;
    table[1] = p;
    for (std::size_t i = 2; i < 16; ++i) table[i] = (i % 2 == 0) ? table[i / 2].doubled() : table[i - 1] + p;
    Point acc;
    for (std::size_t w = 64; w-- > 0;) {
        acc = acc.doubled().doubled().doubled().doubled();
        unsigned digit = static_cast<unsigned>((n[w / 16] >> (4 * (w % 16))) & 15);
        Point pick;
        for (unsigned k = 1; k < 16; ++k) pick = Point::conditional_select(pick, table[k], k == digit);
        acc = acc + pick;
    }
    return acc;
}

// The running time depends on n only.
Point mul_limbs_var(const Point& p, const Limbs& n)
{
    const auto digits = wnaf5(n);
    std::array<Point, 8> odd;  // [1]P, [3]P, ..., [15]P
    odd[0] = p;
    const Point p2 = p.doubled();
    for (std::size_t i = 1; i < 8; ++i) odd[i] = odd[i - 1] + p2;
    Point acc;
    std::size_t top = digits.size();
    while (top > 0 && digits[top - 1] == 0) --top;
    for (std::size_t i = top; i-- > 0;) {
        acc = acc.doubled();
        int d = digits[i];
        if (d > 0) acc = acc + odd[static_cast<std::size_t>(d / 2)];
        if (d < 0) acc = acc - odd[static_cast<std::size_t>(-d / 2)];
    }
    return acc;
}

Result<Point> decode(std::span<const std::uint8_t, 32> bytes, bool zip216)
{
    std::array<std::uint8_t, 32> b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    const bool sign = (b[31] >> 7) & 1;
    b[31] &= 0x7f;
    const auto v = Fr::from_bytes_le(b);
    if (!v) return fail("non-canonical jubjub point encoding");
    // v^2 - 1 = u^2 (1 + d v^2); 1 + d v^2 is never zero since -1/d is not a square.
    const Fr v2 = v->square();
    const Fr u2 = (v2 - Fr::one()) * (edwards_d() * v2 + Fr::one()).invert_or_zero();
    auto u = u2.sqrt();
    if (!u) return fail("not a point on the jubjub curve");
    const bool flip = u->is_odd() != sign;
    Fr uu = Fr::conditional_select(*u, -*u, flip);
    if (zip216 && uu.is_zero() && sign) return fail("non-canonical jubjub point encoding");
    return *Point::from_affine(uu, *v);
}

}  // namespace

const Fr& edwards_d()
{
    static const Fr d = -(Fr::from_u64(10240) * *Fr::from_u64(10241).invert());
    return d;
}

std::optional<Point> Point::from_affine(const Fr& u, const Fr& v)
{
    const Fr u2 = u.square(), v2 = v.square();
    if (!(v2 - u2 == Fr::one() + edwards_d() * u2 * v2)) return std::nullopt;
    return Point(u, v, Fr::one(), u * v);
}

AffinePoint Point::to_affine() const
{
    // Z is never zero: the formulas are complete.
    const Fr zinv = m_z.invert_or_zero();
    return {m_x * zinv, m_y * zinv};
}

std::array<std::uint8_t, 32> Point::to_bytes() const
{
    const AffinePoint a = to_affine();
    auto out = a.v.to_bytes_le();
    out[31] |= static_cast<std::uint8_t>(a.u.is_odd()) << 7;
    return out;
}

Result<Point> Point::from_bytes(std::span<const std::uint8_t, 32> bytes)
{
    return decode(bytes, true);
}

Result<Point> Point::from_bytes_pre_zip216(std::span<const std::uint8_t, 32> bytes)
{
    return decode(bytes, false);
}

Result<Point> Point::from_bytes_torsion_free(std::span<const std::uint8_t, 32> bytes)
{
    auto p = decode(bytes, true);
    if (p && !p->is_torsion_free()) return fail("jubjub point outside the prime-order subgroup");
    return p;
}

Point Point::operator+(const Point& o) const
{
    // add-2008-hwcd-3 for a = -1 (complete since d is not a square).
    const Fr a = (m_y - m_x) * (o.m_y - o.m_x);
    const Fr b = (m_y + m_x) * (o.m_y + o.m_x);
    const Fr c = m_t * edwards_2d() * o.m_t;
    const Fr d = (m_z * o.m_z).doubled();
    const Fr e = b - a, f = d - c, g = d + c, h = b + a;
    return Point(e * f, g * h, f * g, e * h);
}

Point add_mixed(const Point& p, const AffineNiels& q)
{
    const Fr a = (p.y() - p.x()) * q.v_minus_u;
    const Fr b = (p.y() + p.x()) * q.v_plus_u;
    const Fr c = p.t() * q.t2d;
    const Fr d = p.z().doubled();
    const Fr e = b - a, f = d - c, g = d + c, h = b + a;
    return Point(e * f, g * h, f * g, e * h);
}

Point Point::operator-() const
{
    return Point(-m_x, m_y, m_z, -m_t);
}

Point Point::doubled() const
{
    // dbl-2008-hwcd for a = -1.
    const Fr a = m_x.square();
    const Fr b = m_y.square();
    const Fr c = m_z.square().doubled();
    const Fr d = -a;
    const Fr e = (m_x + m_y).square() - a - b;
    const Fr g = d + b, f = g - c, h = d - b;
    return Point(e * f, g * h, f * g, e * h);
}

Point Point::mul_by_cofactor() const
{
    return doubled().doubled().doubled();
}

bool Point::is_identity() const
{
    return m_x.is_zero() & (m_y == m_z);
}

bool Point::is_small_order() const
{
    return mul_by_cofactor().is_identity();
}

bool Point::is_torsion_free() const
{
    return mul_limbs_var(*this, Fs::MODULUS).is_identity();
}

bool Point::operator==(const Point& o) const
{
    return (m_x * o.m_z == o.m_x * m_z) & (m_y * o.m_z == o.m_y * m_z);
}

Point Point::operator*(const Fs& s) const
{
    return mul_limbs_ct(*this, s.to_canonical_limbs());
}

Point Point::mul_le_bytes(std::span<const std::uint8_t, 32> n) const
{
    return mul_limbs_ct(*this, limbs_from_le_bytes(n));
}

Point Point::mul_var(const Fs& s) const
{
    return mul_limbs_var(*this, s.to_canonical_limbs());
}

Point Point::mul_le_bytes_var(std::span<const std::uint8_t, 32> n) const
{
    return mul_limbs_var(*this, limbs_from_le_bytes(n));
}

Point Point::conditional_select(const Point& a, const Point& b, bool choose_b)
{
    return Point(Fr::conditional_select(a.m_x, b.m_x, choose_b), Fr::conditional_select(a.m_y, b.m_y, choose_b),
                 Fr::conditional_select(a.m_z, b.m_z, choose_b), Fr::conditional_select(a.m_t, b.m_t, choose_b));
}

AffineNiels AffineNiels::from_affine(const AffinePoint& p)
{
    return {p.v + p.u, p.v - p.u, p.u * p.v * edwards_2d()};
}

AffineNiels AffineNiels::conditional_select(const AffineNiels& a, const AffineNiels& b, bool choose_b)
{
    return {Fr::conditional_select(a.v_plus_u, b.v_plus_u, choose_b),
            Fr::conditional_select(a.v_minus_u, b.v_minus_u, choose_b),
            Fr::conditional_select(a.t2d, b.t2d, choose_b)};
}

std::vector<AffinePoint> batch_to_affine(std::span<const Point> points)
{
    std::vector<AffinePoint> out(points.size());
    if (points.empty()) return out;
    // Prefix products of Z, one inversion, then back to front.
    std::vector<Fr> prefix(points.size());
    Fr acc = Fr::one();
    for (std::size_t i = 0; i < points.size(); ++i) {
        prefix[i] = acc;
        acc = acc * points[i].z();
    }
    Fr inv = acc.invert_or_zero();
    for (std::size_t i = points.size(); i-- > 0;) {
        const Fr zinv = inv * prefix[i];
        inv = inv * points[i].z();
        out[i] = {points[i].x() * zinv, points[i].y() * zinv};
    }
    return out;
}

FixedBaseTable::FixedBaseTable(const Point& base) : m_base(base), m_windows(64)
{
    std::vector<Point> all;
    all.reserve(64 * 16);
    Point window_base = base;
    for (std::size_t w = 0; w < 64; ++w) {
        Point multiple;  // [k] window_base
        for (std::size_t k = 0; k < 16; ++k) {
            all.push_back(multiple);
            multiple = multiple + window_base;
        }
        window_base = multiple;  // [16] window_base
    }
    const auto affine = batch_to_affine(all);
    for (std::size_t w = 0; w < 64; ++w)
        for (std::size_t k = 0; k < 16; ++k) m_windows[w][k] = AffineNiels::from_affine(affine[16 * w + k]);
}

Point FixedBaseTable::mul_limbs(const std::array<std::uint64_t, 4>& n) const
{
    Point acc;
    for (std::size_t w = 0; w < 64; ++w) {
        const unsigned digit = static_cast<unsigned>((n[w / 16] >> (4 * (w % 16))) & 15);
        AffineNiels pick = m_windows[w][0];
        for (unsigned k = 1; k < 16; ++k) pick = AffineNiels::conditional_select(pick, m_windows[w][k], k == digit);
        acc = add_mixed(acc, pick);
    }
    return acc;
}

Point FixedBaseTable::mul(const Fs& s) const
{
    return mul_limbs(s.to_canonical_limbs());
}

Point FixedBaseTable::mul_le_bytes(std::span<const std::uint8_t, 32> n) const
{
    return mul_limbs(limbs_from_le_bytes(n));
}

}  // namespace protocol::jubjub
