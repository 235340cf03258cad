#pragma once
// Hashing into Jubjub's prime-order subgroup, and the fixed Sapling
// generators derived that way.
//
// GroupHash(D, M): BLAKE2s-256 with the 8-byte personalisation D over
// URS || M, where URS is the 64 ASCII characters
// "096b36a5804bfacef1691e173c366a47ff5ba84a44f26ddd7e8d9f79d5b42df0";
// the digest is decoded as a point (none when that fails), multiplied by the
// cofactor 8, and refused when the result is the identity.
// FindGroupHash(D, M): GroupHash(D, M || [i]) for the first i = 0..255 that
// gives a point.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/src/jubjub/point.hpp"

namespace protocol::jubjub {

// GroupHash(D, M); D is 8 bytes (shorter is zero-padded). Sapling's
// DiversifyHash(d) is group_hash("Zcash_gd", d).
std::optional<Point> group_hash(std::string_view personalisation, std::span<const std::uint8_t> message);

// FindGroupHash(D, M); none only when all 256 candidates fail.
std::optional<Point> find_group_hash(std::string_view personalisation, std::span<const std::uint8_t> message);

enum class Generator {
    spending_key,                 // G = FindGroupHash("Zcash_G_", ""): ak = [ask] G, rk = ak + [alpha] G
    proof_generation_key,         // H = FindGroupHash("Zcash_H_", ""): nk = [nsk] H
    nullifier_position,           // J = FindGroupHash("Zcash_J_", ""): rho = cm + [pos] J
    note_commitment_randomness,   // FindGroupHash("Zcash_PH", "r"): the [rcm] term of note commitments
    value_commitment_value,       // FindGroupHash("Zcash_cv", "v"): the [v] term of value commitments
    value_commitment_randomness,  // FindGroupHash("Zcash_cv", "r"): the [rcv] term, and the binding-signature base
};

// The generator (derived once, then cached; thread-safe).
const Point& generator(Generator g);

// A fixed-base table for the generator, for constant-time [s] G with secret s
// (built on first use, then cached; thread-safe).
const FixedBaseTable& generator_table(Generator g);

// The Pedersen hash segment generators I_1, I_2, ...:
// pedersen_generator(i) = FindGroupHash("Zcash_PH", LE32(i)) for i = 0..5.
inline constexpr std::size_t PEDERSEN_GENERATORS = 6;
const Point& pedersen_generator(std::size_t i);

}  // namespace protocol::jubjub
