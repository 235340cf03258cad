#pragma once
// What the tests of sends need: account keys, addresses that are not the
// wallet's, real Sapling notes of the wallet in one commitment tree with
// their witnesses, and proving parameters (a Spend set-up from a fixed test
// seed, which only tests ever choose, and the published Output file).

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain_protocol/src/value/network.hpp"
#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/files.hpp"
#include "platform/src/random.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "protocol/src/sapling/note.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "tests/support/testdata.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/records/hex_forms.hpp"
#include "wallet/src/records/sapling_records.hpp"
#include "wallet/src/sapling/proving_params.hpp"

namespace wallet_tests {

namespace ps = protocol::sapling;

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
    EXPECT_TRUE(tree.append(ps::MerkleNode{0x05}));
    std::vector<wallet::NoteRec> notes;
    std::vector<ps::IncrementalWitness> witnesses;
    for (const NoteSpec& spec : specs) {
        const auto scope = spec.internal ? wallet::Scope::Internal : wallet::Scope::External;
        const auto dfvk = wallet::viewing_key_for_scope(keys, scope);
        const auto address = dfvk.default_address().second;
        ps::Bytes32 rseed{};
        platform::random_bytes(rseed);
        const auto note = *ps::Note::from_parts(address, spec.value, ps::Rseed(2, rseed));
        EXPECT_TRUE(tree.append(note.cmu()));
        for (auto& w : witnesses) EXPECT_TRUE(w.append(note.cmu()));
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

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    auto bytes = platform::read_whole_file(path);
    EXPECT_TRUE(bytes) << path;
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

// The test Spend parameters that the build generates from a fixed seed
// (the ones the regtest node verifies spends with), read once.
inline const std::vector<std::uint8_t>& test_spend_file()
{
    static const std::vector<std::uint8_t> file = file_bytes(regtest::testing::test_spend_params_file());
    return file;
}

// Both circuits' parameters, read once: the test Spend set-up and the
// published Output file.
inline const protocol::sapling_builder::ProvingParameters& test_proving_params()
{
    return regtest::testing::test_proving_parameters();
}

// A roaming folder of this test program whose Zcash parameters folder holds
// the test Spend file under its published name; removed at exit.
class TestParamsFolder {
public:
    TestParamsFolder()
        : m_root(std::filesystem::temp_directory_path() / ("vorlane-test-params-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_root / "ZcashParams");
        std::filesystem::create_symlink(regtest::testing::test_spend_params_file(),
                                        m_root / "ZcashParams" / std::string(wallet::SAPLING_SPEND_NAME));
    }
    ~TestParamsFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::filesystem::path& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

// Where a confirmation finds the test parameters: the test Spend file in
// the Zcash parameters folder, the published Output file in the "program's
// folder"; no download server.
inline wallet::ParamsPlaces test_params_places()
{
    static const TestParamsFolder folder;
    return wallet::ParamsPlaces{folder.root(), regtest::testing::output_params_file().parent_path(),
                                "https://127.0.0.1:9"};
}

inline wallet::ParamsDigests test_params_digests()
{
    static const std::string spend_digest = wallet::blake2b_hex(test_spend_file());
    return wallet::ParamsDigests{spend_digest, wallet::SAPLING_OUTPUT_HASH};
}

// A loader for confirmations that proves with the test parameters.
inline std::expected<protocol::sapling_builder::ProvingParameters, wallet::WalletError> load_test_params()
{
    return wallet::load_sapling_params(test_params_places(), test_params_digests());
}

}  // namespace wallet_tests
