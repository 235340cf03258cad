#pragma once
// Sapling notes for the tests and benchmarks of sends: real notes of an
// account in one commitment tree with their witnesses, as a scan tip holds
// them, and addresses of an account that is not the wallet's.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/random.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/note.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/records/hex_forms.hpp"
#include "wallet/src/records/sapling_records.hpp"

namespace wallet_tests {

namespace ps = protocol::sapling;

// A tree of at most a few leaves never refuses one.
inline void must(const protocol::Result<void>& appended)
{
    if (!appended) std::abort();
}

// The keys of an account that is not the wallet's.
inline const wallet::SaplingAccountKeys& stranger_keys()
{
    static const wallet::SaplingAccountKeys keys = [] {
        std::array<std::uint8_t, 64> seed{};
        seed.fill(0x5A);
        return wallet::sapling_account_key(chain::Network::Regtest, seed);
    }();
    return keys;
}

inline std::string stranger_sapling_address(chain::Network network)
{
    return wallet::sapling_address_text(network, stranger_keys().viewing_key.default_address().second);
}

inline std::string stranger_t_address(chain::Network network, std::uint8_t tag = 0x77)
{
    wallet::PubkeyHash hash{};
    hash.fill(tag);
    return wallet::encode_t_address(network, hash);
}

struct NoteSpec {
    std::uint64_t value = 0;
    bool internal = false;  // paid to the change address
    std::uint32_t height = 1;
};

// A scan tip at `height` whose tree holds one real note of the account per
// spec, in order, each with its witness to that tree.
inline wallet::ScanPoint tip_with_notes(const wallet::SaplingAccountKeys& keys, std::uint32_t height,
                                        std::span<const NoteSpec> specs)
{
    ps::CommitmentTree tree;
    // A leaf of somebody else first, so that positions are not all from 0.
    must(tree.append(ps::MerkleNode{0x05}));
    std::vector<wallet::NoteRec> notes;
    std::vector<ps::IncrementalWitness> witnesses;
    for (const NoteSpec& spec : specs) {
        const auto scope = spec.internal ? wallet::Scope::Internal : wallet::Scope::External;
        const auto dfvk = wallet::viewing_key_for_scope(keys, scope);
        const auto address = dfvk.default_address().second;
        ps::Bytes32 rseed{};
        platform::random_bytes(rseed);
        const auto note = *ps::Note::from_parts(address, spec.value, ps::Rseed(2, rseed));
        must(tree.append(note.cmu()));
        for (auto& w : witnesses) must(w.append(note.cmu()));
        witnesses.push_back(*ps::IncrementalWitness::for_newest_leaf(tree));

        wallet::NoteRec rec;
        rec.txid = std::string(63, '0') + std::to_string(notes.size() % 10);
        rec.output_index = static_cast<std::uint32_t>(notes.size());
        rec.height = spec.height;
        rec.value = spec.value;
        rec.internal = spec.internal;
        const auto raw = address.to_bytes();
        rec.recipient = chain::to_hex(raw);
        rec.rseed = wallet::stored_rseed_hex(wallet::StoredRseed{2, rseed});
        rec.nullifier = chain::to_hex(note.nullifier(dfvk.fvk(), witnesses.back().position()));
        rec.memo = chain::to_hex(std::array<std::uint8_t, 1>{0xF6}) + std::string(1022, '0');
        notes.push_back(std::move(rec));
    }
    for (std::size_t i = 0; i < notes.size(); ++i) notes[i].witness = wallet::stored_witness_hex(witnesses[i]);
    wallet::ScanPoint point;
    point.height = height;
    point.block_hash = std::string(64, 'e');
    point.tree = wallet::stored_tree_hex(tree);
    point.notes = std::move(notes);
    return point;
}

}  // namespace wallet_tests
