#pragma once
// The Sapling Pedersen hash and the commitments and Merkle hash built on it.
//
// PedersenHash(P, M): the 6 personalisation bits P followed by M are cut into
// 3-bit chunks (s0, s1, s2), the last one padded with zeros; each chunk gives
// enc = (1 - 2 s2)(1 + s0 + 2 s1). Chunks are grouped 63 to a segment; segment
// i contributes [sum_j enc_j 2^(4j)] I_(i+1), with I the Pedersen generators
// of group_hash.hpp. The result is the sum over segments.
//
// Bit order: byte strings enter the hash least significant bit of each byte
// first (so a 32-byte point encoding or field element gives its value's bits
// from the lowest up).
//
// All functions here except those ending in _var run in time independent of
// the message bits and of the commitment randomness.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/src/jubjub/point.hpp"

namespace protocol::jubjub {

struct PedersenPersonalisation {
    std::array<bool, 6> bits{};

    // Six ones.
    static PedersenPersonalisation note_commitment();
    // The 6-bit little-endian encoding of the tree level, where level 0
    // combines two leaves (the protocol's MerkleDepth - 1 - layer).
    static PedersenPersonalisation merkle_tree(std::size_t level);
};

// The longest message: PEDERSEN_GENERATORS segments of 189 bits, less the
// personalisation.
inline constexpr std::size_t PEDERSEN_MAX_MESSAGE_BITS = 6 * 189 - 6;

// PedersenHash(P, M) for M given as bits (each 0 or 1, at most
// PEDERSEN_MAX_MESSAGE_BITS).
Point pedersen_hash(const PedersenPersonalisation& personalisation, std::span<const bool> message);

// The same with M the first bit_count bits of bytes, least significant bit of
// each byte first (bit_count <= 8 * bytes.size()).
Point pedersen_hash_bytes(const PedersenPersonalisation& personalisation, std::span<const std::uint8_t> bytes,
                          std::size_t bit_count);

// WindowedPedersenCommit_r(P, M) = PedersenHash(P, M) + [r] FindGroupHash("Zcash_PH", "r").
Point windowed_pedersen_commit(const PedersenPersonalisation& personalisation, std::span<const std::uint8_t> bytes,
                               std::size_t bit_count, const Fs& r);

// The Sapling note commitment NoteCommit_rcm(g_d, pk_d, v): the windowed
// commitment over LE64(v) || repr(g_d) || repr(pk_d) with the note
// commitment personalisation. The note's cmu is its u-coordinate.
Point note_commitment(std::span<const std::uint8_t, 32> g_d, std::span<const std::uint8_t, 32> pk_d,
                      std::uint64_t value, const Fs& rcm);

// MerkleCRH for the note commitment tree: the u-coordinate of
// PedersenHash(merkle_tree(level), left[0..255) || right[0..255)), where
// left and right are the 255 low bits of the children (canonical field
// elements, 32 bytes little-endian). level 0 combines two leaves.
std::array<std::uint8_t, 32> merkle_hash(std::size_t level, std::span<const std::uint8_t, 32> left,
                                         std::span<const std::uint8_t, 32> right);
Fr merkle_hash(std::size_t level, const Fr& left, const Fr& right);

// The same hash for public tree nodes only: variable time (it indexes tables
// with the message bits). Each 12 message bits pick one precomputed multiple
// of the segment generators, so a hash is 43 mixed additions and an
// inversion. The tables (about 8.5 MB) are built on first use; thread-safe.
std::array<std::uint8_t, 32> merkle_hash_var(std::size_t level, std::span<const std::uint8_t, 32> left,
                                             std::span<const std::uint8_t, 32> right);

// One node hash of a batch: MerkleCRH(level, left, right).
struct MerkleHashInput {
    std::size_t level = 0;
    std::array<std::uint8_t, 32> left{};
    std::array<std::uint8_t, 32> right{};
};

// merkle_hash_var of each input into out (out.size() == inputs.size()); the
// hashes share one inversion, and where the CPU has AVX-512 IFMA every eight
// of them are summed side by side in vector lanes (pedersen_lanes.hpp).
// Public inputs only.
void merkle_hash_batch_var(std::span<const MerkleHashInput> inputs, std::span<std::array<std::uint8_t, 32>> out);
// The same with the lanes' portable build on any CPU (the IFMA build's
// algorithm on plain words, for checking it).
void merkle_hash_batch_var_portable_lanes(std::span<const MerkleHashInput> inputs,
                                          std::span<std::array<std::uint8_t, 32>> out);

// The value commitment [v] V + [rcv] R with V, R the value commitment
// generators.
Point value_commitment(std::uint64_t value, const Fs& rcv);

}  // namespace protocol::jubjub
