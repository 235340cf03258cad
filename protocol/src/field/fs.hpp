#pragma once
// The Jubjub scalar field F_{r_J}: the order of Jubjub's prime-order subgroup,
// r_J = 0x0e7db4ea6533afa906673b0101343b00a6682093ccc81082d0970e5ed6f72cb7
// (252 bits, 4 limbs, 32-byte little-endian encodings in Zcash).
// r_J = 3 mod 4, so square roots are a^((r_J+1)/4) and -1 is a non-residue.

#include "protocol/src/field/montgomery.hpp"

namespace protocol {

struct FsParams {
    static constexpr std::size_t LIMBS = 4;
    static constexpr std::array<std::uint64_t, 4> MODULUS = {
        0xd0970e5ed6f72cb7ULL, 0xa6682093ccc81082ULL, 0x06673b0101343b00ULL, 0x0e7db4ea6533afa9ULL,
    };
    // A quadratic non-residue (the smallest one).
    static constexpr std::uint64_t GENERATOR = 3;
};

using Fs = PrimeField<FsParams>;

// The derived Montgomery constants (R = 2^256 mod p, R^2 mod p, -p^-1 mod 2^64).
static_assert(Fs::R == std::array<std::uint64_t, 4>{0x25f80bb3b99607d9ULL, 0xf315d62f66b6e750ULL,
                                                    0x932514eeeb8814f4ULL, 0x09a6fc6f479155c6ULL});
static_assert(Fs::R2 == std::array<std::uint64_t, 4>{0x67719aa495e57731ULL, 0x51b0cef09ce3fc26ULL,
                                                     0x69dab7fac026e9a5ULL, 0x04f6547b8d127688ULL});
static_assert(Fs::INV == 0x1ba3a358ef788ef9ULL);

}  // namespace protocol
