#pragma once
// The BLS12-381 base field F_p, p = 0x1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf
// 6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab (381 bits, 6 limbs).
// p = 3 mod 4, so square roots are a^((p+1)/4). BLS12-381 point encodings
// write elements as 48 bytes big-endian (to_bytes_be / from_bytes_be).

#include "protocol/src/field/montgomery.hpp"

namespace protocol {

struct FqParams {
    static constexpr std::size_t LIMBS = 6;
    static constexpr std::array<std::uint64_t, 6> MODULUS = {
        0xb9feffffffffaaabULL, 0x1eabfffeb153ffffULL, 0x6730d2a0f6b0f624ULL,
        0x64774b84f38512bfULL, 0x4b1ba7b6434bacd7ULL, 0x1a0111ea397fe69aULL,
    };
    // p = 3 mod 8, so 2 is a quadratic non-residue.
    static constexpr std::uint64_t GENERATOR = 2;
};

using Fq = PrimeField<FqParams>;

// The derived Montgomery constants (R = 2^384 mod p, R^2 mod p, -p^-1 mod 2^64).
static_assert(Fq::R == std::array<std::uint64_t, 6>{0x760900000002fffdULL, 0xebf4000bc40c0002ULL,
                                                    0x5f48985753c758baULL, 0x77ce585370525745ULL,
                                                    0x5c071a97a256ec6dULL, 0x15f65ec3fa80e493ULL});
static_assert(Fq::R2 == std::array<std::uint64_t, 6>{0xf4df1f341c341746ULL, 0x0a76e6a609d104f1ULL,
                                                     0x8de5476c4c95b6d5ULL, 0x67eb88a9939d83c0ULL,
                                                     0x9a793e85b519952dULL, 0x11988fe592cae3aaULL});
static_assert(Fq::INV == 0x89f3fffcfffcfffdULL);

}  // namespace protocol
