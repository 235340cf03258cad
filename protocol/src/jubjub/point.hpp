#pragma once
// Jubjub: the twisted Edwards curve -u^2 + v^2 = 1 + d u^2 v^2 over Fr (the
// BLS12-381 scalar field), a = -1, d = -(10240/10241). Its order is 8 r_J with
// r_J the order of the prime-order subgroup (the modulus of Fs).
//
// Points are kept in extended coordinates (X : Y : Z : T), u = X/Z, v = Y/Z,
// T = XY/Z, and added with the complete unified formulas for a = -1, so every
// operation below is constant time unless its name ends in _var.
//
// Encoding (32 bytes): v as 32 little-endian bytes, with bit 255 (the top bit
// of byte 31) set to the low bit of u. Decoders:
//   from_bytes                  v must be canonical (< r), the point must be on the
//                               curve, and u = 0 with the sign bit set is refused
//                               (the two non-canonical encodings, rule of ZIP 216).
//   from_bytes_var              as from_bytes (the same results), in variable time:
//                               public encodings only (epk, cv, rk, signatures).
//   from_bytes_var_x8           from_bytes_var of eight encodings at once, the
//                               square roots' exponentiations side by side.
//   from_bytes_pre_zip216       as from_bytes, but accepts u = 0 with the sign bit set
//                               (decoding as it was before ZIP 216; gives (0, 1) or (0, -1)).
//   from_bytes_torsion_free     as from_bytes, and the point must lie in the
//                               prime-order subgroup (the identity is allowed).
// None of them checks the point's order beyond that; the predicates below do.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/field/fs.hpp"

namespace protocol::jubjub {

// The curve constant d = -(10240/10241).
const Fr& edwards_d();

struct AffinePoint {
    Fr u;
    Fr v;
    bool operator==(const AffinePoint&) const = default;
    // The encoding: v little-endian with the sign of u in the top bit.
    std::array<std::uint8_t, 32> to_bytes() const;
};

struct AffineNiels;

class Point {
public:
    // The identity (0, 1).
    Point() : m_x(Fr::zero()), m_y(Fr::one()), m_z(Fr::one()), m_t(Fr::zero()) {}
    static Point identity() { return Point(); }

    // None when (u, v) is not on the curve.
    static std::optional<Point> from_affine(const Fr& u, const Fr& v);
    AffinePoint to_affine() const;

    std::array<std::uint8_t, 32> to_bytes() const;
    static Result<Point> from_bytes(std::span<const std::uint8_t, 32> bytes);
    static Result<Point> from_bytes_var(std::span<const std::uint8_t, 32> bytes);
    static std::array<Result<Point>, 8> from_bytes_var_x8(
        std::span<const std::array<std::uint8_t, 32>* const, 8> encodings);
    static Result<Point> from_bytes_pre_zip216(std::span<const std::uint8_t, 32> bytes);
    static Result<Point> from_bytes_torsion_free(std::span<const std::uint8_t, 32> bytes);

    Point operator+(const Point& o) const;
    Point operator-(const Point& o) const { return *this + (-o); }
    Point operator-() const;
    Point& operator+=(const Point& o) { return *this = *this + o; }
    Point doubled() const;
    // [8] P.
    Point mul_by_cofactor() const;

    bool is_identity() const;
    // [8] P is the identity.
    bool is_small_order() const;
    // [r_J] P is the identity (P lies in the prime-order subgroup).
    bool is_torsion_free() const;
    // In the prime-order subgroup and not the identity.
    bool is_prime_order() const { return is_torsion_free() && !is_identity(); }

    // Constant time in the point representation.
    bool operator==(const Point& o) const;

    // [s] P; constant time in both the scalar and the point.
    Point operator*(const Fs& s) const;
    // [n] P for a 256-bit little-endian integer n (not reduced mod r_J, so it
    // is also right for points with a torsion part). Constant time.
    Point mul_le_bytes(std::span<const std::uint8_t, 32> n) const;
    // Variable-time forms for public scalars and points (width-5 NAF).
    Point mul_var(const Fs& s) const;
    Point mul_le_bytes_var(std::span<const std::uint8_t, 32> n) const;

    // Constant-time select: b when choose_b.
    static Point conditional_select(const Point& a, const Point& b, bool choose_b);

    const Fr& x() const { return m_x; }
    const Fr& y() const { return m_y; }
    const Fr& z() const { return m_z; }
    const Fr& t() const { return m_t; }

private:
    friend class FixedBaseTable;
    friend struct PointOps;
    friend struct PointLanesAccess;
    friend Point add_mixed(const Point& p, const AffineNiels& q);
    Point(const Fr& x, const Fr& y, const Fr& z, const Fr& t) : m_x(x), m_y(y), m_z(z), m_t(t) {}

    Fr m_x, m_y, m_z, m_t;
};

// Affine points prepared for mixed addition: (v + u, v - u, 2 d u v).
struct AffineNiels {
    Fr v_plus_u = Fr::one();
    Fr v_minus_u = Fr::one();
    Fr t2d = Fr::zero();  // the identity by default

    static AffineNiels from_affine(const AffinePoint& p);
    AffineNiels negated() const { return {v_minus_u, v_plus_u, -t2d}; }
    static AffineNiels conditional_select(const AffineNiels& a, const AffineNiels& b, bool choose_b);
};

// (Y + X, Y - X, Z, 2 d T): a point of extended coordinates ready to be added.
struct ProjectiveNiels {
    Fr y_plus_x = Fr::one();
    Fr y_minus_x = Fr::one();
    Fr z = Fr::one();
    Fr t2d = Fr::zero();  // the identity by default
};

// A scalar recoded for the constant-time multiplication below, once for
// many uses: 64 signed digits d_i in [-8, 8], s = sum d_i 16^i. For a secret
// scalar the owner wipes it.
struct SignedDigits {
    std::array<std::int8_t, 64> d{};
    static SignedDigits of(const Fs& s);
};

// Multiples of one public point P for [k] P with many secret k (a trial
// decryption's epk under several viewing keys): P, [2^64] P, [2^128] P and
// [2^192] P, each with its multiples [0..8], so that every k costs 60
// doublings and 64 additions where a plain multiplication needs 252
// doublings; the doublings of P are made once for all k. mul is constant
// time in k (a full scan of each table); P is public.
class SharedBaseMultiples {
public:
    explicit SharedBaseMultiples(const Point& p);
    // [k] P.
    Point mul(const SignedDigits& k) const;

private:
    static constexpr std::size_t BASES = 4, WINDOWS = 16;
    std::array<std::array<ProjectiveNiels, 9>, BASES> m_tables;
};

// P + Q for Q in niels form; complete, constant time.
Point add_mixed(const Point& p, const AffineNiels& q);

// Affine forms of many points sharing one inversion; constant time.
std::vector<AffinePoint> batch_to_affine(std::span<const Point> points);

// Multiples of one fixed base, for [s] B with a secret s: 64 windows of 4
// bits, window w holding [k 16^w] B for k = 0..15. 64 mixed additions and a
// constant-time scan of each window, no doublings.
class FixedBaseTable {
public:
    explicit FixedBaseTable(const Point& base);
    // [s] B, constant time.
    Point mul(const Fs& s) const;
    // [n] B for a 256-bit little-endian integer n; constant time.
    Point mul_le_bytes(std::span<const std::uint8_t, 32> n) const;
    const Point& base() const { return m_base; }

private:
    Point mul_limbs(const std::array<std::uint64_t, 4>& n) const;

    Point m_base;
    std::vector<std::array<AffineNiels, 16>> m_windows;
};

}  // namespace protocol::jubjub
