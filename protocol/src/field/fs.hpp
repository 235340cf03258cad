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

}  // namespace protocol
