#pragma once
// The Zcash point encodings, shared by G1 (over Fq) and G2 (over Fq2); internal
// to bls12_381/. A compressed point is x; an uncompressed one x then y; each Fq
// is 48 bytes big-endian and each Fq2 is c1 then c0. The three top bits of the
// first byte flag compression, the point at infinity (all other bits zero) and,
// for compressed points, the lexicographically larger y.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/src/bls12_381/curve.hpp"
#include "protocol/src/bls12_381/fp2.hpp"
#include "protocol/src/error.hpp"

namespace protocol::bls12_381::detail {

inline constexpr std::uint8_t FLAG_COMPRESSED = 0x80;
inline constexpr std::uint8_t FLAG_INFINITY = 0x40;
inline constexpr std::uint8_t FLAG_LARGEST = 0x20;
inline constexpr std::uint8_t FLAG_MASK = 0xe0;

// Fq from 48 big-endian bytes, refusing values >= p; the flag bits of the first
// byte are cleared first when strip_flags is set.
std::optional<Fq> fq_from_be(const std::uint8_t* bytes, bool strip_flags);
void fq_to_be(const Fq& a, std::uint8_t* out);

// Fq from a big-endian hexadecimal constant of 96 digits.
Fq fq_from_hex(std::string_view hex);

// Checks the flag rules of an encoding; returns the error text, or empty.
std::string_view check_flags(std::span<const std::uint8_t> bytes, bool compressed);

template <class F>
struct FieldCodec;

template <>
struct FieldCodec<Fq> {
    static constexpr std::size_t BYTES = 48;
    static std::optional<Fq> read(const std::uint8_t* in, bool strip_flags) { return fq_from_be(in, strip_flags); }
    static void write(const Fq& a, std::uint8_t* out) { fq_to_be(a, out); }
    static bool largest(const Fq& a) { return fq_lexicographically_largest(a); }
    static std::optional<Fq> sqrt(const Fq& a) { return a.sqrt(); }
};

template <>
struct FieldCodec<Fq2> {
    static constexpr std::size_t BYTES = 96;
    static std::optional<Fq2> read(const std::uint8_t* in, bool strip_flags)
    {
        auto c1 = fq_from_be(in, strip_flags);
        auto c0 = fq_from_be(in + 48, false);
        if (!c1 || !c0) return std::nullopt;
        return Fq2{*c0, *c1};
    }
    static void write(const Fq2& a, std::uint8_t* out)
    {
        fq_to_be(a.c1, out);
        fq_to_be(a.c0, out + 48);
    }
    static bool largest(const Fq2& a) { return a.lexicographically_largest(); }
    static std::optional<Fq2> sqrt(const Fq2& a) { return a.sqrt_var(); }
};

template <class Traits>
using Codec = FieldCodec<typename Traits::Field>;

template <class Traits>
std::array<std::uint8_t, Codec<Traits>::BYTES> encode_compressed(const AffinePoint<Traits>& p)
{
    std::array<std::uint8_t, Codec<Traits>::BYTES> out{};
    if (p.infinity) {
        out[0] = FLAG_COMPRESSED | FLAG_INFINITY;
        return out;
    }
    Codec<Traits>::write(p.x, out.data());
    out[0] |= FLAG_COMPRESSED;
    if (Codec<Traits>::largest(p.y)) out[0] |= FLAG_LARGEST;
    return out;
}

template <class Traits>
std::array<std::uint8_t, 2 * Codec<Traits>::BYTES> encode_uncompressed(const AffinePoint<Traits>& p)
{
    std::array<std::uint8_t, 2 * Codec<Traits>::BYTES> out{};
    if (p.infinity) {
        out[0] = FLAG_INFINITY;
        return out;
    }
    Codec<Traits>::write(p.x, out.data());
    Codec<Traits>::write(p.y, out.data() + Codec<Traits>::BYTES);
    return out;
}

template <class Traits>
using TorsionTest = bool (*)(const AffinePoint<Traits>&);

template <class Traits>
Result<AffinePoint<Traits>> check_subgroup(const AffinePoint<Traits>& p, SubgroupCheck check,
                                           TorsionTest<Traits> torsion_free)
{
    if (check == SubgroupCheck::yes && !torsion_free(p)) return fail("point is not in the prime-order subgroup");
    return p;
}

template <class Traits>
Result<AffinePoint<Traits>> decode_compressed(std::span<const std::uint8_t, Codec<Traits>::BYTES> bytes,
                                              SubgroupCheck check, TorsionTest<Traits> torsion_free)
{
    using Point = AffinePoint<Traits>;
    if (auto err = check_flags(bytes, true); !err.empty()) return fail(std::string(err));
    if (bytes[0] & FLAG_INFINITY) return Point::identity();
    auto x = Codec<Traits>::read(bytes.data(), true);
    if (!x) return fail("point coordinate is not canonical");
    auto y = Codec<Traits>::sqrt(x->square() * *x + Traits::b());
    if (!y) return fail("point is not on the curve");
    const bool want_largest = (bytes[0] & FLAG_LARGEST) != 0;
    Point p{*x, Codec<Traits>::largest(*y) == want_largest ? *y : -*y, false};
    return check_subgroup(p, check, torsion_free);
}

template <class Traits>
Result<AffinePoint<Traits>> decode_uncompressed(std::span<const std::uint8_t, 2 * Codec<Traits>::BYTES> bytes,
                                                SubgroupCheck check, TorsionTest<Traits> torsion_free)
{
    using Point = AffinePoint<Traits>;
    if (auto err = check_flags(bytes, false); !err.empty()) return fail(std::string(err));
    if (bytes[0] & FLAG_INFINITY) return Point::identity();
    auto x = Codec<Traits>::read(bytes.data(), true);
    auto y = Codec<Traits>::read(bytes.data() + Codec<Traits>::BYTES, false);
    if (!x || !y) return fail("point coordinate is not canonical");
    Point p{*x, *y, false};
    if (!p.is_on_curve()) return fail("point is not on the curve");
    return check_subgroup(p, check, torsion_free);
}

}  // namespace protocol::bls12_381::detail
