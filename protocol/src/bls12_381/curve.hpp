#pragma once
// Points of a short Weierstrass curve y^2 = x^3 + b (a = 0), shared by G1 (over Fq)
// and G2 (over Fq2). Projective points use homogeneous coordinates (x = X/Z,
// y = Y/Z) with the complete addition formulas of Renes, Costello and Batina
// ("Complete addition formulas for prime order elliptic curves", algorithms 7-9):
// no special cases, so additions and the constant-time multiplication never
// branch on the values.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/src/field/fr.hpp"

namespace protocol::bls12_381 {

// Whether a decoder checks membership of the prime-order subgroup (skipped only
// for data already authenticated otherwise, e.g. by a digest).
enum class SubgroupCheck { yes, no };

// Traits: using Field; static Field b(); static Field b3() (= 3b).
template <class CurveTraits>
struct AffinePoint {
    using Traits = CurveTraits;
    using Field = typename Traits::Field;
    Field x = Field::zero();
    Field y = Field::one();
    bool infinity = true;

    static AffinePoint identity() { return {}; }
    bool is_identity() const { return infinity; }
    AffinePoint operator-() const { return {x, infinity ? y : -y, infinity}; }
    bool operator==(const AffinePoint& o) const
    {
        return (infinity & o.infinity) | (!infinity & !o.infinity & (x == o.x) & (y == o.y));
    }
    // The identity counts as on the curve.
    bool is_on_curve() const { return infinity || y.square() == x.square() * x + Traits::b(); }
};

template <class CurveTraits>
class ProjectivePoint {
public:
    using Traits = CurveTraits;
    using Field = typename Traits::Field;
    using Affine = AffinePoint<Traits>;

    Field x = Field::zero();
    Field y = Field::one();
    Field z = Field::zero();

    ProjectivePoint() = default;
    ProjectivePoint(const Field& x_, const Field& y_, const Field& z_) : x(x_), y(y_), z(z_) {}
    // The affine identity becomes (0 : 1 : 0) whatever its coordinates hold.
    ProjectivePoint(const Affine& a)  // NOLINT: implicit widening is intended
        : x(Field::conditional_select(a.x, Field::zero(), a.infinity)), y(Field::conditional_select(a.y, Field::one(), a.infinity)),
          z(Field::conditional_select(Field::one(), Field::zero(), a.infinity))
    {
    }

    static ProjectivePoint identity() { return {}; }
    bool is_identity() const { return z.is_zero(); }

    bool operator==(const ProjectivePoint& o) const
    {
        bool self_id = z.is_zero();
        bool other_id = o.z.is_zero();
        bool same = (x * o.z == o.x * z) & (y * o.z == o.y * z);
        return (self_id & other_id) | (!self_id & !other_id & same);
    }

    ProjectivePoint operator-() const { return {x, -y, z}; }

    ProjectivePoint operator+(const ProjectivePoint& o) const
    {
        Field t0 = x * o.x;
        Field t1 = y * o.y;
        Field zz = z * o.z;
        Field t3 = (x + y) * (o.x + o.y) - (t0 + t1);  // X1 Y2 + X2 Y1
        Field t4 = (y + z) * (o.y + o.z) - (t1 + zz);  // Y1 Z2 + Y2 Z1
        Field xz = (x + z) * (o.x + o.z) - (t0 + zz);  // X1 Z2 + X2 Z1
        return from_products(t0, t1, zz, t3, t4, xz);
    }

    ProjectivePoint operator-(const ProjectivePoint& o) const { return *this + (-o); }
    ProjectivePoint& operator+=(const ProjectivePoint& o) { return *this = *this + o; }

    // Adds an affine point (Z2 = 1); the affine identity is selected around.
    ProjectivePoint add_mixed(const Affine& o) const
    {
        Field t0 = x * o.x;
        Field t1 = y * o.y;
        Field t3 = (o.x + o.y) * (x + y) - (t0 + t1);
        Field t4 = o.y * z + y;
        Field xz = o.x * z + x;
        ProjectivePoint sum = from_products(t0, t1, z, t3, t4, xz);
        return conditional_select(sum, *this, o.infinity);
    }

    ProjectivePoint doubled() const
    {
        const Field b3 = Traits::b3();
        Field t0 = y.square();
        Field z3 = t0.doubled().doubled().doubled();
        Field t1 = y * z;
        Field t2 = b3 * z.square();
        Field x3 = t2 * z3;
        Field y3 = t0 + t2;
        z3 = t1 * z3;
        t1 = t2.doubled();
        t2 = t1 + t2;
        t0 = t0 - t2;
        y3 = t0 * y3;
        y3 = x3 + y3;
        t1 = x * y;
        x3 = t0 * t1;
        x3 = x3.doubled();
        return {x3, y3, z3};
    }

    static ProjectivePoint conditional_select(const ProjectivePoint& a, const ProjectivePoint& b, bool choose_b)
    {
        return {Field::conditional_select(a.x, b.x, choose_b), Field::conditional_select(a.y, b.y, choose_b),
                Field::conditional_select(a.z, b.z, choose_b)};
    }

    // Constant time in the scalar (a fixed 4-bit window, every table entry read).
    ProjectivePoint mul(const Fr& scalar) const
    {
        std::array<ProjectivePoint, 16> table;
        table[0] = identity();
        for (std::size_t i = 1; i < 16; ++i) table[i] = table[i - 1] + *this;
        auto limbs = scalar.to_canonical_limbs();
        ProjectivePoint acc = identity();
        for (int window = 63; window >= 0; --window) {
            acc = acc.doubled().doubled().doubled().doubled();
            unsigned digit = static_cast<unsigned>(limbs[window / 16] >> ((window % 16) * 4)) & 15;
            ProjectivePoint chosen = identity();
            for (unsigned i = 1; i < 16; ++i) chosen = conditional_select(chosen, table[i], i == digit);
            acc = acc + chosen;
        }
        return acc;
    }

    // Variable time: for public scalars only.
    ProjectivePoint mul_var(const Fr& scalar) const
    {
        auto limbs = scalar.to_canonical_limbs();
        return mul_limbs_var(limbs);
    }

    ProjectivePoint mul_limbs_var(std::span<const std::uint64_t> limbs) const
    {
        ProjectivePoint acc = identity();
        bool started = false;
        for (std::size_t i = limbs.size(); i-- > 0;) {
            for (int b = 63; b >= 0; --b) {
                if (started) acc = acc.doubled();
                if ((limbs[i] >> b) & 1) {
                    acc = acc + *this;
                    started = true;
                }
            }
        }
        return acc;
    }

    Affine to_affine() const
    {
        auto zinv = z.invert();
        if (!zinv) return Affine::identity();
        return {x * *zinv, y * *zinv, false};
    }

    bool is_on_curve() const
    {
        // Y^2 Z = X^3 + b Z^3; the identity (0 : 1 : 0) passes.
        Field zz = z.square();
        return (y.square() * z == x.square() * x + Traits::b() * zz * z) & !(z.is_zero() & y.is_zero());
    }

private:
    // The common tail of the addition formulas, from X1X2, Y1Y2, Z1Z2 and the
    // three cross terms.
    static ProjectivePoint from_products(const Field& xx, Field yy, const Field& zz, const Field& xy, const Field& yz,
                                         const Field& xz)
    {
        const Field b3 = Traits::b3();
        Field xx3 = xx.doubled() + xx;
        Field bzz = b3 * zz;
        Field z3 = yy + bzz;
        yy = yy - bzz;
        Field bxz = b3 * xz;
        Field x3 = xy * yy - yz * bxz;
        Field y3 = yy * z3 + bxz * xx3;
        z3 = z3 * yz + xx3 * xy;
        return {x3, y3, z3};
    }
};

// Converts many points at once with a single inversion (Montgomery's trick);
// identities map to the affine identity. Variable time in which points are the identity.
template <class Traits>
std::vector<AffinePoint<Traits>> batch_normalize(std::span<const ProjectivePoint<Traits>> points)
{
    using Field = typename Traits::Field;
    std::vector<AffinePoint<Traits>> out(points.size());
    std::vector<Field> prefix(points.size());
    Field acc = Field::one();
    for (std::size_t i = 0; i < points.size(); ++i) {
        prefix[i] = acc;
        if (!points[i].z.is_zero()) acc = acc * points[i].z;
    }
    Field inv = *acc.invert();  // a product of non-zero values
    for (std::size_t i = points.size(); i-- > 0;) {
        if (points[i].z.is_zero()) continue;
        Field zinv = inv * prefix[i];
        inv = inv * points[i].z;
        out[i] = {points[i].x * zinv, points[i].y * zinv, false};
    }
    return out;
}

}  // namespace protocol::bls12_381
