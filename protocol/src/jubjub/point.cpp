/*
 * Does the arithmetic of the curve -u^2 + v^2 = 1 + d u^2 v^2 on points held as (X : Y : Z : T),
 * where u = X / Z, v = Y / Z and T = X Y / Z. Decoding runs through decode_start, a square root
 * and decode_finish, with the single and eight-lane decoders sharing both ends. Multiplication
 * recodes the scalar into digits, looks up multiples in niels form and adds them up between
 * doublings. T may be stale from one doubling to the next, but must be right before an addition
 * and in a returned point. The _var routines let time depend on their input, while the other
 * multiplications scan whole tables.
 */
#include "protocol/src/jubjub/point.hpp"

#include <cassert>

#include "protocol/src/jubjub/point_lanes.hpp"
#include "protocol/src/jubjub/sqrt_ratio.hpp"

namespace protocol::jubjub {

namespace {

const Fr& edwards_2d()
{
    static const Fr d2 = edwards_d().doubled();
    return d2;
}

using Limbs = std::array<std::uint64_t, 4>;

// Byte i lands in limb i / 8 at bit 8 (i % 8), so byte 9 fills bits 8 to 15 of limb 1. Nothing is
// reduced: any 256-bit integer passes through unchanged.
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
    // The fifth limb holds the carry when a negative digit is added back to a number near 2^256;
    // the 257th digit then takes that carry.
    std::array<std::uint64_t, 5> k{n[0], n[1], n[2], n[3], 0};
    std::array<std::int8_t, 257> digits{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (k[0] & 1) {
            int d = static_cast<int>(k[0] & 31);
            // An odd k has low bits 1 to 31, and those above 16 become negative. Taking the digit
            // away clears the low five bits, so at least four zero digits follow. For n = 27 the
            // first digit is 27 - 32 = -5, k becomes 32, and after four zeros digit 5 is 1: 32 - 5
            // = 27.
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
                    // The sum wrapped exactly when it is smaller than what was added. A limb of
                    // 2^64 - 1 has digit -1, becomes 0 and passes 1 on.
                    carry = limb < carry;
                    if (!carry) break;
                }
            }
        }
        // k is even by now, so halving loses nothing; each limb takes over the low bit of the one
        // above.
        for (std::size_t j = 0; j < 4; ++j) k[j] = (k[j] >> 1) | (k[j + 1] << 63);
        k[4] >>= 1;
    }
    return digits;
}

// A decoding up to its square root: v, the sign of u, and u^2 = num / den.
struct DecodeStart {
    Fr v, num, den;
    bool sign = false;
};

Result<DecodeStart> decode_start(std::span<const std::uint8_t, 32> bytes)
{
    std::array<std::uint8_t, 32> b;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    // v fills 255 bits, which leaves the top bit of the last byte for the parity of u. It must be
    // cleared before the parse, or it would count as part of v.
    const bool sign = (b[31] >> 7) & 1;
    b[31] &= 0x7f;
    const auto v = Fr::from_bytes_le(b);
    if (!v) return fail("non-canonical jubjub point encoding");
    // v^2 - 1 = u^2 (1 + d v^2); 1 + d v^2 is never zero since -1/d is not a square.
    const Fr v2 = v->square();
    return DecodeStart{*v, v2 - Fr::one(), edwards_d() * v2 + Fr::one(), sign};
}

// The rest once u is known (none: num / den is no square).
Result<Point> decode_finish(const DecodeStart& start, const std::optional<Fr>& u, bool zip216)
{
    if (!u) return fail("not a point on the jubjub curve");
    // The field's modulus is odd, so for a nonzero u exactly one of u and -u has the wanted
    // parity. It therefore doesn't matter which root the square root routine returned.
    const bool flip = u->is_odd() != start.sign;
    Fr uu = Fr::conditional_select(*u, -*u, flip);
    // Zero is its own negative, so a set sign bit can't be honoured when u = 0. Under ZIP 216 that
    // encoding is refused; otherwise it decodes to the same point as with the bit clear.
    if (zip216 && uu.is_zero() && start.sign) return fail("non-canonical jubjub point encoding");
    return *Point::from_affine(uu, start.v);
}

// variable_time: public encodings only (the square root's time depends on v).
Result<Point> decode(std::span<const std::uint8_t, 32> bytes, bool zip216, bool variable_time = false)
{
    const auto start = decode_start(bytes);
    if (!start) return std::unexpected(start.error());
    const auto u = variable_time ? sqrt_ratio_var(start->num, start->den)
                                 : (start->num * start->den.invert_or_zero()).sqrt();
    return decode_finish(*start, u, zip216);
}

}  // namespace

// Intermediate forms for the constant-time multiplication: a doubling or an
// addition first gives the "completed" values (E, F, G, H) with
// X = E F, Y = G H, Z = F G, T = E H; a doubling needs only X, Y, Z of its
// input, so T is computed only before an addition.
struct PointOps {
    struct Completed {
        Fr e, f, g, h;
        // The quotients are u = E / G and v = H / F, and T = X Y / Z reduces to E H. This costs
        // four multiplications, one more than to_projective.
        Point to_extended() const { return Point(e * f, g * h, f * g, e * h); }
        // (X, Y, Z) with T left stale: for a following doubling only.
        Point to_projective() const { return Point(e * f, g * h, f * g, Fr::zero()); }
    };
    using Niels = ProjectiveNiels;

    // Reads T, so p must not come straight from to_projective.
    static Niels niels_from(const Point& p)
    {
        return {p.m_y + p.m_x, p.m_y - p.m_x, p.m_z, p.m_t * edwards_2d()};
    }
    static Niels niels_select(const Niels& a, const Niels& b, bool choose_b)
    {
        return {Fr::conditional_select(a.y_plus_x, b.y_plus_x, choose_b),
                Fr::conditional_select(a.y_minus_x, b.y_minus_x, choose_b), Fr::conditional_select(a.z, b.z, choose_b),
                Fr::conditional_select(a.t2d, b.t2d, choose_b)};
    }
    // -P when negate: swap Y + X and Y - X, negate 2 d T.
    static Niels niels_conditional_negate(const Niels& n, bool negate)
    {
        Niels r = n;
        Fr::conditional_swap(r.y_plus_x, r.y_minus_x, negate);
        r.t2d = Fr::conditional_select(n.t2d, -n.t2d, negate);
        return r;
    }
    // [d] P from the table [0] P .. [8] P for a digit d in [-8, 8]: a full
    // scan, constant time in d.
    static Niels lookup(const std::array<Niels, 9>& table, std::int32_t d)
    {
        const std::uint32_t sign = static_cast<std::uint32_t>(d) >> 31;
        // Two's complement negation without a branch: for d = -3, sign is 1, the xor gives 2 and
        // adding 1 gives 3. For d = 5 both steps change nothing.
        const std::uint32_t abs = (static_cast<std::uint32_t>(d) ^ (0u - sign)) + sign;
        Niels pick = table[0];
        for (std::uint32_t k = 1; k <= 8; ++k) pick = niels_select(pick, table[k], k == abs);
        return niels_conditional_negate(pick, sign);
    }
    // [0] P .. [8] P.
    static std::array<Niels, 9> multiples_table(const Point& p)
    {
        // Entry 0 keeps its default value, which must be the niels form of the identity so that a
        // zero digit leaves the sum as it was.
        std::array<Niels, 9> table;
        Point multiple = p;
        for (std::size_t k = 1; k <= 8; ++k) {
            table[k] = niels_from(multiple);
            // The first pass adds P to itself, which the complete addition formula allows. Nothing
            // follows entry 8, so the last addition is skipped.
            if (k < 8) multiple = add(multiple, table[1]).to_extended();
        }
        return table;
    }

    // Leaves T unread, which is what lets a run of doublings pass stale values along. E is 2 X Y,
    // found with a squaring in place of a product, and the curve equation removes d from the
    // formula.
    static Completed double_projective(const Point& p)
    {
        const Fr a = p.m_x.square();
        const Fr b = p.m_y.square();
        const Fr c = p.m_z.square().doubled();
        const Fr e = (p.m_x + p.m_y).square() - a - b;
        const Fr g = b - a, f = g - c, h = -a - b;
        return {e, f, g, h};
    }

    // Needs a true T in p. The factor 2 d is already inside q.t2d, so adding the same table entry
    // again doesn't pay for it again.
    static Completed add(const Point& p, const Niels& q)
    {
        const Fr a = (p.m_y - p.m_x) * q.y_minus_x;
        const Fr b = (p.m_y + p.m_x) * q.y_plus_x;
        const Fr c = p.m_t * q.t2d;
        const Fr d = (p.m_z * q.z).doubled();
        return {b - a, d - c, d + c, b + a};
    }

    // [n] P with signed radix-16 digits: 64 digits in [-8, 8) and a top
    // digit of 0 or 1; each step is four doublings and one addition of a
    // table entry found by a full scan.
    static Point mul_ct(const Point& p, const Limbs& n)
    {
        std::array<std::int32_t, 65> digits{};
        std::uint32_t carry = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            const std::uint32_t v = static_cast<std::uint32_t>((n[i / 16] >> (4 * (i % 16))) & 15) + carry;
            // A value of 8 or more becomes v - 16 and carries 1. For n = 154 = 0x9A, nibble 10
            // gives -6 carry 1, then 9 + 1 = 10 gives -6 carry 1, then 1: 256 - 96 - 6 = 154. With
            // a carry, v = 16 gives digit 0 and carries again.
            carry = (v + 8) >> 4;
            digits[i] = static_cast<std::int32_t>(v) - static_cast<std::int32_t>(carry << 4);
        }
        // A full 256-bit n can carry out of its last nibble, hence the 65th digit.
        digits[64] = static_cast<std::int32_t>(carry);

        const std::array<Niels, 9> table = multiples_table(p);
        auto lookup = [&](std::int32_t d) { return PointOps::lookup(table, d); };

        // The top digit is looked up and added to the identity even when it is 0, since a branch
        // would show its value in the running time.
        Point acc = add(Point(), lookup(digits[64])).to_extended();
        for (std::size_t i = 64; i-- > 0;) {
            Point proj = double_projective(acc).to_projective();
            proj = double_projective(proj).to_projective();
            proj = double_projective(proj).to_projective();
            // The fourth doubling restores T, which the addition below reads.
            acc = double_projective(proj).to_extended();
            acc = add(acc, lookup(digits[i])).to_extended();
        }
        return acc;
    }

    // [n] P with a width-5 NAF; the running time depends on n only.
    static Point mul_var(const Point& p, const Limbs& n)
    {
        const auto digits = wnaf5(n);
        std::array<Niels, 8> odd;  // [1]P, [3]P, ..., [15]P
        odd[0] = niels_from(p);
        const Niels p2 = niels_from(p.doubled());
        Point multiple = p;
        for (std::size_t i = 1; i < 8; ++i) {
            multiple = add(multiple, p2).to_extended();
            odd[i] = niels_from(multiple);
        }
        // Leading zero digits are skipped, so small scalars finish sooner; for n = 0 the loop
        // doesn't run and the identity is returned.
        std::size_t top = digits.size();
        while (top > 0 && digits[top - 1] == 0) --top;
        Point acc;
        for (std::size_t i = top; i-- > 0;) {
            const int d = digits[i];
            // A doubling followed by another doubling needs no T.
            const bool next_adds = d != 0 || i == 0;
            const Completed dbl = double_projective(acc);
            // The last step computes T even without an addition, because the caller may go on to
            // add the result.
            acc = next_adds ? dbl.to_extended() : dbl.to_projective();
            // Halving an odd digit gives its place among the odd multiples: 7 / 2 = 3 picks [7]P.
            // A digit of -5 uses place 2, [5]P, with its sign flipped.
            if (d > 0) acc = add(acc, odd[static_cast<std::size_t>(d / 2)]).to_extended();
            if (d < 0) acc = add(acc, niels_conditional_negate(odd[static_cast<std::size_t>(-d / 2)], true)).to_extended();
        }
        return acc;
    }
};

const Fr& edwards_d()
{
    // Built on first use, as edwards_2d is, so neither depends on the order in which files
    // initialise their statics.
    static const Fr d = -(Fr::from_u64(10240) * *Fr::from_u64(10241).invert());
    return d;
}

// Accepts any point that satisfies the curve equation, including those outside the prime-order
// subgroup; callers who need the subgroup must check it separately.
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

std::array<std::uint8_t, 32> AffinePoint::to_bytes() const
{
    // The canonical v is below 2^255, so the top bit is free for the parity of u, where
    // decode_start looks for it.
    auto out = v.to_bytes_le();
    out[31] |= static_cast<std::uint8_t>(u.is_odd()) << 7;
    return out;
}

std::array<std::uint8_t, 32> Point::to_bytes() const
{
    return to_affine().to_bytes();
}

Result<Point> Point::from_bytes(std::span<const std::uint8_t, 32> bytes)
{
    return decode(bytes, true);
}

Result<Point> Point::from_bytes_var(std::span<const std::uint8_t, 32> bytes)
{
    return decode(bytes, true, true);
}

// Splits decoding around one shared power computation. Each lane succeeds or fails by itself,
// under the ZIP 216 rule, and out[i] answers encodings[i].
std::array<Result<Point>, 8> Point::from_bytes_var_x8(std::span<const std::array<std::uint8_t, 32>* const, 8> encodings)
{
    std::array<Result<DecodeStart>, 8> starts;
    std::array<Fr, 8> num, den;
    for (std::size_t i = 0; i < 8; ++i) {
        starts[i] = decode_start(*encodings[i]);
        // A lane without a value computes on 1 / 1.
        num[i] = starts[i] ? starts[i]->num : Fr::one();
        den[i] = starts[i] ? starts[i]->den : Fr::one();
    }
    const auto powers = sqrt_ratio_powers_x8(num, den);
    std::array<Result<Point>, 8> out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!starts[i]) {
            // Keeps the lane's own parse error; the root computed for its placeholder is dropped.
            out[i] = std::unexpected(starts[i].error());
            continue;
        }
        out[i] = decode_finish(*starts[i], sqrt_ratio_from_powers_var(num[i], den[i], powers[i]), true);
    }
    return out;
}

// Two encodings can give one point here: v = 1 with the sign bit set decodes to the identity, and
// to_bytes then writes it with the bit clear. A v outside the field's range is still refused.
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

// The entry has Z = 1, so the Z product of the general addition falls away. An entry for the
// identity is (1, 1, 0) and leaves the point's value unchanged.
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
    // The identity is (0, 1). Checking X alone would also accept (0, -1), the point of order two,
    // where Y = -Z. The single & evaluates both tests whatever the first one gives.
    return m_x.is_zero() & (m_y == m_z);
}

bool Point::is_small_order() const
{
    return mul_by_cofactor().is_identity();
}

bool Point::is_torsion_free() const
{
    // The order goes in as raw limbs, because as an Fs it would reduce to zero and every point
    // would pass. The scalar is a public constant, so its variable-time path tells nothing about
    // the point.
    return PointOps::mul_var(*this, Fs::MODULUS).is_identity();
}

bool Point::operator==(const Point& o) const
{
    // One point has many (X : Y : Z) forms, so the coordinates are cross-multiplied by the other's
    // Z, which avoids two inversions.
    return (m_x * o.m_z == o.m_x * m_z) & (m_y * o.m_z == o.m_y * m_z);
}

Point Point::operator*(const Fs& s) const
{
    return PointOps::mul_ct(*this, s.to_canonical_limbs());
}

Point Point::mul_le_bytes(std::span<const std::uint8_t, 32> n) const
{
    // n stays a plain integer: reducing it modulo the subgroup order would change the result for a
    // point with a small-order part.
    return PointOps::mul_ct(*this, limbs_from_le_bytes(n));
}

Point Point::mul_var(const Fs& s) const
{
    return PointOps::mul_var(*this, s.to_canonical_limbs());
}

Point Point::mul_le_bytes_var(std::span<const std::uint8_t, 32> n) const
{
    return PointOps::mul_var(*this, limbs_from_le_bytes(n));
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
    // One Z of zero would turn this inverse, and with it each output, into zero, so the inputs
    // must be valid points.
    Fr inv = acc.invert_or_zero();
    for (std::size_t i = points.size(); i-- > 0;) {
        // Here inv is the inverse of z_0 ... z_i and prefix[i] is the product before z_i, so their
        // product is 1 / z_i. With three points, 1 / (z0 z1 z2) times z0 z1 leaves 1 / z2. The
        // next line cancels z_i for the following step, so it must come after this one.
        const Fr zinv = inv * prefix[i];
        inv = inv * points[i].z();
        out[i] = {points[i].x() * zinv, points[i].y() * zinv};
    }
    return out;
}

// Window w stores [k 16^w] base for k = 0 to 15, which moves the doublings of a multiplication
// into the table. The 1024 points are gathered first so that they share one inversion.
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

// Adds one entry per nibble and doubles nothing: for n = 0x25, window 0 gives [5] and window 1
// gives [2 * 16], together [37]. All 16 entries are read for each digit, and digit 0 still costs
// an addition.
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

SignedDigits SignedDigits::of(const Fs& s)
{
    // Fs < 2^252: the top nibble is zero, so the last digit is the carry into
    // it (0 or 1) and nothing carries out.
    const Limbs n = s.to_canonical_limbs();
    SignedDigits out;
    std::uint32_t carry = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        // The recoding is that of mul_ct, with digits from -8 to 7, which fit in eight bits.
        const std::uint32_t v = static_cast<std::uint32_t>((n[i / 16] >> (4 * (i % 16))) & 15) + carry;
        carry = (v + 8) >> 4;
        out.d[i] = static_cast<std::int8_t>(static_cast<std::int32_t>(v) - static_cast<std::int32_t>(carry << 4));
    }
    return out;
}

// Stores small multiples of P, [2^64]P and so on, so that mul can handle digits 64 bits apart
// within the same round of doublings.
SharedBaseMultiples::SharedBaseMultiples(const Point& p)
{
    Point base = p;
    for (std::size_t j = 0; j < BASES; ++j) {
        if (j > 0) {
            // [2^64] of the previous base.
            Point proj = base;
            for (int i = 0; i < 63; ++i) proj = PointOps::double_projective(proj).to_projective();
            // The last of the 64 doublings computes T, since multiples_table reads it.
            base = PointOps::double_projective(proj).to_extended();
        }
        m_tables[j] = PointOps::multiples_table(base);
    }
}

Point SharedBaseMultiples::mul(const SignedDigits& k) const
{
    // Digit i = 16 j + w weighs 16^i = 2^(64 j) 16^w: base j, window w.
    Point acc;
    for (std::size_t w = WINDOWS; w-- > 0;) {
        // The first round has only the identity to double, so it is skipped. The test looks at the
        // loop counter, not at the scalar.
        if (w + 1 < WINDOWS) {
            Point proj = PointOps::double_projective(acc).to_projective();
            proj = PointOps::double_projective(proj).to_projective();
            proj = PointOps::double_projective(proj).to_projective();
            acc = PointOps::double_projective(proj).to_extended();
        }
        for (std::size_t j = 0; j < BASES; ++j) {
            // Digit 17 belongs to base 1, window 1: its table carries 2^64 = 16^16, and the one
            // round of four doublings still to come supplies the last factor of 16.
            const auto sum = PointOps::add(acc, PointOps::lookup(m_tables[j], k.d[WINDOWS * j + w]));
            // Before the next doublings T is not needed.
            acc = (j + 1 == BASES && w > 0) ? sum.to_projective() : sum.to_extended();
        }
    }
    return acc;
}

}  // namespace protocol::jubjub
