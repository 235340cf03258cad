#pragma once
// The BLS12-381 scalar field F_r, which is also Jubjub's base field:
// r = 0x73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001
// (255 bits, 4 limbs, 32-byte little-endian encodings in Zcash).
//
// r - 1 = 2^32 · T with T odd (TWO_ADICITY = 32), and 7 generates the
// multiplicative group. The FFT uses
//   Fr::root_of_unity() = 7^T, a primitive 2^32-th root of unity,
//   = 0x16a2a19edfe81f20d09b681922c813b4b63683508c2280b93829971f439f0d2b;
// a 2^k-th root is root_of_unity() squared 32 - k times. Square roots use a
// constant-time Tonelli-Shanks.

#include "protocol/src/field/montgomery.hpp"

namespace protocol {

struct FrParams {
    static constexpr std::size_t LIMBS = 4;
    static constexpr std::array<std::uint64_t, 4> MODULUS = {
        0xffffffff00000001ULL, 0x53bda402fffe5bfeULL, 0x3339d80809a1d805ULL, 0x73eda753299d7d48ULL,
    };
    static constexpr std::uint64_t GENERATOR = 7;
};

using Fr = PrimeField<FrParams>;

// The derived Montgomery constants (R = 2^256 mod p, R^2 mod p, -p^-1 mod 2^64).
static_assert(Fr::R == std::array<std::uint64_t, 4>{0x00000001fffffffeULL, 0x5884b7fa00034802ULL,
                                                    0x998c4fefecbc4ff5ULL, 0x1824b159acc5056fULL});
static_assert(Fr::R2 == std::array<std::uint64_t, 4>{0xc999e990f3f29c6dULL, 0x2b6cedcb87925c23ULL,
                                                     0x05d314967254398fULL, 0x0748d9d99f59ff11ULL});
static_assert(Fr::INV == 0xfffffffeffffffffULL);
static_assert(Fr::TWO_ADICITY == 32);

}  // namespace protocol
