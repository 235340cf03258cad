// The wallet's addresses on real wallet files in scratch folders: receive
// addresses, issuing, the shown Sapling address, WIF imports and when each
// operation writes the file.

#include "wallet/src/wallet/addresses.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "protocol/src/encoding/base58.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace wallet {
namespace {

namespace fs = std::filesystem;
using chain::Network;

const std::string& PHRASE = wallet_tests::TEST_PHRASE;
const std::string& PASS = wallet_tests::TEST_PASSPHRASE;
// Has the length and alphabet of a txid in hex, which is all that the stored UTXO below needs.
const std::string TXID(64, 'a');

// A compressed WIF key of the network.
std::string wif_of(Network network, std::span<const std::uint8_t> secret)
{
    // The payload is the network's version byte, the 32 key bytes and a trailing marker, 34 bytes
    // before the checksum. The version byte is what lets an import tell a mainnet key from a
    // testnet one.
    std::vector<std::uint8_t> payload{chain::network_params(network).wif_version};
    payload.insert(payload.end(), secret.begin(), secret.end());
    // This suffix marks a key whose address is made from the compressed public key.
    payload.push_back(0x01);
    return protocol::encoding::base58check_encode(payload);
}

// Gives each test a wallet restored from the same phrase at the scratch path. The expected
// addresses are derived again from the seed instead of being read from the wallet's own lists.
// Comparing memory, stored() and the raw file bytes then shows whether an operation changed the
// wallet, the file or both.
class AddressesTest : public wallet_tests::ScratchWalletTest {
protected:
    Wallet restore(Network network = Network::Testnet)
    {
        // A restored wallet starts with external index 0 already issued and no change address, so
        // next_external is 1 and next_internal is 0. The counters expected in the tests build on
        // this.
        auto w = restore_from_phrase(m_path, PASS, PHRASE, network, RpcConfig::own_node(network), 1);
        EXPECT_TRUE(w) << w.error().display();
        return std::move(*w);
    }

    // Compared before and after an operation to show that it left the file alone.
    std::string file_bytes() const { return wallet_tests::read_text(m_path); }

    // Chain 0 is the external chain and chain 1 the one for change. The address comes straight
    // from the seed and no counter moves, so a test can name an index before the wallet has issued
    // it.
    static std::string derived(const Wallet& w, std::uint32_t chain, std::int32_t index)
    {
        auto seed = wallet_seed(w);
        auto secret = transparent_key(w.data.network, seed->span(), chain, index);
        return *secret_key_address(w.data.network, secret->span());
    }

    // The same key as in derived(), but as WIF text, for importing a key that the wallet already
    // owns.
    static std::string own_wif(const Wallet& w, std::uint32_t chain, std::int32_t index)
    {
        auto seed = wallet_seed(w);
        auto secret = transparent_key(w.data.network, seed->span(), chain, index);
        return wif_of(w.data.network, secret->span());
    }

    // A stored transaction paying the address.
    static void give_history(Wallet& w, const std::string& address, char id)
    {
        // The id character fills the whole txid. Calls on one wallet need different ids, because
        // emplace keeps the existing entry when the txid is already there. The change is in memory
        // only.
        TxInfo tx;
        tx.txid = std::string(64, id);
        tx.height = 10;
        tx.outputs.push_back({5000, address});
        w.data.transparent.txs.emplace(tx.txid, tx);
    }

    // Saves fail: the wallet's path names a folder that is not empty.
    void break_saves(Wallet& w) const
    {
        // Only the wallet's path changes. The good file remains at m_path, so a test can still
        // read it and can later point the wallet back to it.
        w.path = m_dir / "blocked";
        fs::create_directories(w.path / "inside");
    }
};

TEST_F(AddressesTest, NewWalletShowsExternalZeroAndTheSaplingDefaultAddress)
{
    Wallet w = restore();
    auto got = receive_addresses(w);
    ASSERT_TRUE(got) << got.error().display();
    // The last two parts of the path are the chain and the index. Coin type 1 is the one shared by
    // test networks.
    EXPECT_EQ(got->transparent, (AddressInfo{derived(w, 0, 0), "m/44'/1'/0'/0/0", std::nullopt, 0u,
                                             AddressKind::External}));

    // Not every diversifier index gives a valid Sapling address, so the search starts at 0 and may
    // stop higher. The expected path and index use the index that was found instead of assuming 0.
    auto first = sapling_address_at(w.keys, 0);
    ASSERT_TRUE(first);
    const auto d = static_cast<std::uint32_t>(first->index);
    EXPECT_EQ(got->shielded, (AddressInfo{sapling_address_text(Network::Testnet, first->address),
                                          "m_Sapling/32'/1'/0' d" + std::to_string(d), std::nullopt, d,
                                          AddressKind::Sapling}));
    EXPECT_TRUE(got->shielded.address.starts_with("vtestsapling1"));
    // Both ways of asking for the shielded address must agree.
    EXPECT_EQ(current_shielded_address(w).value(), got->shielded);
}

TEST_F(AddressesTest, MainnetPathsUseCoinType8733)
{
    Wallet w = restore(Network::Mainnet);
    auto got = receive_addresses(w);
    ASSERT_TRUE(got) << got.error().display();
    // The coin type is the only part of this path that differs from the testnet one.
    EXPECT_EQ(got->transparent.path, "m/44'/8733'/0'/0/0");
    EXPECT_TRUE(got->shielded.path->starts_with("m_Sapling/32'/8733'/0' d")) << *got->shielded.path;
    EXPECT_TRUE(got->shielded.address.starts_with("vs1"));
}

TEST_F(AddressesTest, NewReceiveAddressIssuesIndexOneAndSaves)
{
    Wallet w = restore();
    // Index 0 was issued by the restore, so this call hands out index 1 and raises the counter
    // from 1 to 2. Memory and file must both hold the new value, or the same address could be
    // issued again after a restart.
    auto got = new_receive_address(w);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, (AddressInfo{derived(w, 0, 1), "m/44'/1'/0'/0/1", std::nullopt, 1u, AddressKind::External}));
    EXPECT_EQ(w.data.next_external, 2u);
    EXPECT_EQ(stored().next_external, 2u);
    EXPECT_EQ(w.addresses.back(), got->address);
}

TEST_F(AddressesTest, IssueAddressRaisesOneCounterAndDoesNotSave)
{
    Wallet w = restore();
    const std::string before = file_bytes();
    // Issuing on chain 1 returns index 0 and raises only the internal counter. The file stays as
    // it was, so a caller that wants to keep the address has to save the wallet itself.
    auto change = issue_address(w, 1);
    ASSERT_TRUE(change) << change.error().display();
    EXPECT_EQ(*change, std::pair(0u, derived(w, 1, 0)));
    EXPECT_EQ(w.data.next_internal, 1u);
    EXPECT_EQ(w.data.next_external, 1u);
    EXPECT_EQ(address_info(w, change->second),
              (AddressInfo{change->second, "m/44'/1'/0'/1/0", std::nullopt, 0u, AddressKind::Internal}));
    // A change address belongs to the wallet but must not count as a receive address.
    EXPECT_FALSE(is_external_address(w, change->second));
    EXPECT_TRUE(is_external_address(w, derived(w, 0, 0)));
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(AddressesTest, UsedAddressesComeFromTransactionsAndUtxos)
{
    Wallet w = restore();
    // The addresses are plain markers, since used addresses are collected as text without being
    // decoded.
    give_history(w, "tmPaid", '1');
    // An output without an address must be skipped and not end up in the set as an entry of its
    // own.
    w.data.transparent.txs.begin()->second.outputs.push_back({7, std::nullopt});
    StoredUtxo utxo;
    // This address appears in no stored transaction; holding a UTXO is enough to make it used.
    utxo.utxo.address = "tmHeld";
    w.data.transparent.utxos.push_back(utxo);
    EXPECT_EQ(used_addresses(w), (std::unordered_set<std::string>{"tmPaid", "tmHeld"}));
}

// Every external address has history; a change address has none.
TEST_F(AddressesTest, WhenEveryExternalAddressIsUsed)
{
    Wallet w = restore();
    // Sets up external indexes 0 and 1 and change index 0. The first external address is used
    // through a transaction and the second through a UTXO. The unused change address must not be
    // offered as a way out.
    ASSERT_TRUE(new_receive_address(w));
    ASSERT_TRUE(issue_address(w, 1));
    give_history(w, derived(w, 0, 0), '1');
    StoredUtxo utxo;
    utxo.utxo = NodeUtxo{derived(w, 0, 1), TXID, 0, "76a914" + std::string(40, '0') + "88ac", 5000, 10};
    w.data.transparent.utxos.push_back(utxo);
    // issue_address and the edits above do not write the file, so it is saved here to give the
    // comparisons below a baseline that matches memory.
    ASSERT_TRUE(save_wallet(w));
    const std::string before = file_bytes();

    // The display shows the last external address and issues nothing.
    auto shown = receive_addresses(w);
    ASSERT_TRUE(shown) << shown.error().display();
    // Showing an address falls back to the last external one even though it is used. Viewing the
    // wallet therefore never moves the counter or writes the file.
    EXPECT_EQ(shown->transparent.address, derived(w, 0, 1));
    EXPECT_EQ(w.data.next_external, 2u);
    EXPECT_EQ(file_bytes(), before);

    // The sweep destination is a new external address, saved.
    auto fresh = unused_receive_address(w);
    // Unlike the display, this call issues when nothing is unused: index 2 is handed out and the
    // counter goes from 2 to 3.
    ASSERT_TRUE(fresh) << fresh.error().display();
    EXPECT_EQ(fresh->address, derived(w, 0, 2));
    EXPECT_EQ(fresh->kind, AddressKind::External);
    EXPECT_EQ(stored().next_external, 3u);

    // Now both pick the unused one without another save.
    const std::string after = file_bytes();
    // Repeating the call returns the same address until it gets history, so retries do not use up
    // indexes.
    EXPECT_EQ(unused_receive_address(w).value(), *fresh);
    EXPECT_EQ(receive_addresses(w)->transparent, *fresh);
    EXPECT_EQ(file_bytes(), after);
}

TEST_F(AddressesTest, TheFirstUnusedExternalAddressIsChosen)
{
    Wallet w = restore();
    // Issues indexes 1 and 2, and then 0 and 2 get history. The choice must be the gap at index 1,
    // not the newest address and not a new index 3.
    ASSERT_TRUE(new_receive_address(w));
    ASSERT_TRUE(new_receive_address(w));
    give_history(w, derived(w, 0, 0), '1');
    give_history(w, derived(w, 0, 2), '2');
    const std::string before = file_bytes();
    EXPECT_EQ(receive_addresses(w)->transparent.address, derived(w, 0, 1));
    EXPECT_EQ(unused_receive_address(w)->address, derived(w, 0, 1));
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(AddressesTest, ImportingAnOwnKeyStoresAndSavesNothing)
{
    Wallet w = restore();
    // The change address has to be issued first for the wallet to recognise its key. The save then
    // makes the file match memory before the baseline is taken.
    ASSERT_TRUE(issue_address(w, 1));
    ASSERT_TRUE(save_wallet(w));
    const std::string before = file_bytes();
    struct Case {
        std::uint32_t chain;
        AddressInfo want;
    };
    // The wanted infos carry a path and an index but no label: the wallet's own address is
    // returned as it is and the label given with the import is dropped.
    const Case cases[] = {
        {0, {derived(w, 0, 0), "m/44'/1'/0'/0/0", std::nullopt, 0u, AddressKind::External}},
        {1, {derived(w, 1, 0), "m/44'/1'/0'/1/0", std::nullopt, 0u, AddressKind::Internal}},
    };
    for (const Case& c : cases) {
        auto got = add_imported_key(w, own_wif(w, c.chain, 0), "Imported key");
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, c.want);
    }
    EXPECT_TRUE(w.data.imported.empty());
    // The two addresses are external 0 and change 0; the imports added none.
    EXPECT_EQ(w.addresses.size(), 2u);
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(AddressesTest, ImportingTheSameKeyTwiceStoresItOnce)
{
    Wallet w = restore();
    // Any non-zero value below the curve order is a valid key, and 32 bytes of 0x42 are well below
    // it.
    const std::vector<std::uint8_t> secret(32, 0x42);
    const std::string wif = wif_of(Network::Testnet, secret);
    const std::string address = *secret_key_address(Network::Testnet, secret);

    auto first = add_imported_key(w, wif, "Imported key");
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(*first, (AddressInfo{address, std::nullopt, "Imported key", std::nullopt, AddressKind::Imported}));
    const std::string after_first = file_bytes();

    // The second import returns the stored entry with its first label. The new label is ignored
    // and the file is not written again.
    auto second = add_imported_key(w, wif, "Another label");
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(file_bytes(), after_first);

    const WalletData data = stored();
    ASSERT_EQ(data.imported.size(), 1u);
    // The secret is stored as 64 lower-case hex digits, two per byte.
    std::string hex;
    for (int i = 0; i < 32; ++i) hex += "42";
    EXPECT_EQ(data.imported[0].secret_hex.view(), hex);
    EXPECT_EQ(data.imported[0].address, address);
    EXPECT_EQ(data.imported[0].label, "Imported key");
    EXPECT_EQ(w.addresses.back(), address);

    // The signer's lookup finds the imported key; unknown addresses have none.
    auto found = secret_for_address(w.key_map, address);
    ASSERT_TRUE(found);
    EXPECT_TRUE(std::equal(found->span().begin(), found->span().end(), secret.begin(), secret.end()));
    EXPECT_FALSE(secret_for_address(w.key_map, "tmUnknown"));
    // An imported key has no place on the external chain, so its address must not be treated as a
    // receive address.
    EXPECT_FALSE(is_external_address(w, address));
}

TEST_F(AddressesTest, LabelsOfTheFileComeBeforeTheImportLabel)
{
    Wallet w = restore();
    const std::vector<std::uint8_t> a(32, 0x21), b(32, 0x22);
    const std::string with_entry = *secret_key_address(Network::Testnet, a);
    // The label is set before the key is imported and only in memory. The save made by the import
    // is what brings it to the file.
    w.data.labels[with_entry] = "Savings";
    w.data.labels[derived(w, 0, 0)] = "Main";

    struct Case {
        std::vector<std::uint8_t> secret;
        std::optional<std::string> given;
        std::optional<std::string> want;
    };
    // An existing label for the address wins over the one given with the import; without such an
    // entry the given one is used.
    const Case cases[] = {
        {a, "Imported key", "Savings"},
        {b, "Imported key", "Imported key"},
    };
    for (const Case& c : cases) {
        auto got = add_imported_key(w, wif_of(Network::Testnet, c.secret), c.given);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->label, c.want);
        EXPECT_EQ(got->path, std::nullopt);
        EXPECT_EQ(got->index, std::nullopt);
    }
    // The label map applies to derived addresses as well, not only to imported ones.
    EXPECT_EQ(address_info(w, derived(w, 0, 0)).label, "Main");
    // Labels are written back unchanged.
    EXPECT_EQ(stored().labels, w.data.labels);
}

TEST_F(AddressesTest, RejectedWifKeysChangeNothing)
{
    Wallet w = restore();
    const std::string before = file_bytes();
    const std::vector<std::uint8_t> secret(32, 0x42);
    struct Case {
        std::string wif;
        WalletErrorKind kind;
    };
    // The first key is well formed but carries mainnet's version byte, while the second text is no
    // key at all. The two must be told apart so that the user learns which problem it is.
    const Case cases[] = {
        {wif_of(Network::Mainnet, secret), WalletErrorKind::WrongNetwork},
        {"not a key", WalletErrorKind::InvalidKey},
    };
    for (const Case& c : cases) {
        auto got = add_imported_key(w, c.wif, "Imported key");
        ASSERT_FALSE(got) << c.wif;
        EXPECT_EQ(got.error().kind(), c.kind) << c.wif;
        // The error has to reach the caller exactly as import_wif produced it.
        EXPECT_EQ(got.error(), import_wif(Network::Testnet, c.wif).error());
    }
    EXPECT_TRUE(w.data.imported.empty());
    EXPECT_EQ(w.addresses.size(), 1u);
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(AddressesTest, NewShieldedAddressesMoveStrictlyUpAndAreSaved)
{
    Wallet w = restore();
    const auto first = current_shielded_address(w).value();
    auto a = new_shielded_address(w);
    ASSERT_TRUE(a) << a.error().display();
    auto b = new_shielded_address(w);
    ASSERT_TRUE(b) << b.error().display();

    // Only the order is checked, not a step of one, because invalid diversifier indexes between
    // two addresses are skipped.
    EXPECT_GT(*a->index, *first.index);
    EXPECT_GT(*b->index, *a->index);
    EXPECT_NE(a->address, b->address);
    EXPECT_NE(a->address, first.address);
    EXPECT_EQ(b->path, "m_Sapling/32'/1'/0' d" + std::to_string(*b->index));
    EXPECT_EQ(b->label, std::nullopt);
    // The newest address becomes the one shown, both on its own and as part of the receive
    // addresses.
    EXPECT_EQ(current_shielded_address(w).value(), *b);
    EXPECT_EQ(receive_addresses(w)->shielded, *b);

    const WalletData data = stored();
    // The stored pair follows the last address: if it was found at d7, current is 7 and next is 8.
    // The next search thus starts above what was handed out.
    EXPECT_EQ(data.sapling->current_diversifier, json::u128{*b->index});
    EXPECT_EQ(data.sapling->next_diversifier, json::u128{*b->index} + 1);
}

TEST_F(AddressesTest, NewShieldedAddressStartsAboveEveryIndexHandedOut)
{
    Wallet w = restore();
    // The shown address went back below one handed out before.
    w.data.sapling->current_diversifier = 0;
    // With current at 0 and next at 40, a search from current + 1 could hand out an address a
    // second time. It has to begin at 40.
    w.data.sapling->next_diversifier = 40;
    auto got = new_shielded_address(w);
    ASSERT_TRUE(got) << got.error().display();
    // Not an equality, because index 40 itself may give no valid address and the search then moves
    // on.
    EXPECT_GE(*got->index, 40u);
    EXPECT_EQ(w.data.sapling->current_diversifier, json::u128{*got->index});
}

TEST_F(AddressesTest, LargeDiversifierIndexesKeepTheirPathButNoIndex)
{
    Wallet w = restore();
    // 2^40 does not fit the 32-bit index field. The address must still be found and the index left
    // empty rather than cut down to its low bits.
    const json::u128 big = json::u128{1} << 40;
    w.data.sapling->current_diversifier = big;
    auto got = current_shielded_address(w);
    ASSERT_TRUE(got) << got.error().display();
    auto at = sapling_address_at(w.keys, big);
    ASSERT_TRUE(at);
    EXPECT_EQ(got->address, sapling_address_text(Network::Testnet, at->address));
    EXPECT_EQ(got->index, std::nullopt);
    EXPECT_EQ(sapling_path(Network::Testnet, DiversifierIndex{1} << 40), "m_Sapling/32'/1'/0' d1099511627776");
    // The first value past 32 bits, where a path built from a truncated index would read d0.
    EXPECT_EQ(sapling_path(Network::Testnet, DiversifierIndex{UINT32_MAX} + 1), "m_Sapling/32'/1'/0' d4294967296");
    // Regtest shares coin type 1 with testnet. The path is formatted from the given index without
    // searching for a valid address.
    EXPECT_EQ(sapling_path(Network::Regtest, 0), "m_Sapling/32'/1'/0' d0");
}

TEST_F(AddressesTest, SaplingFailures)
{
    Wallet w = restore();
    // No index is left to search from here, so the lookup itself fails and its error must come
    // through unchanged.
    w.data.sapling->current_diversifier = protocol::sapling::DIVERSIFIER_INDEX_END;
    EXPECT_EQ(current_shielded_address(w).error(),
              sapling_address_at(w.keys, protocol::sapling::DIVERSIFIER_INDEX_END).error());
    // The transparent address is still available, but receive_addresses returns both parts or an
    // error, never half a result.
    EXPECT_EQ(receive_addresses(w).error(), current_shielded_address(w).error());
    EXPECT_EQ(new_shielded_address(w).error(), current_shielded_address(w).error());

    // Without any Sapling state the three calls must return an error instead of reading the empty
    // optional.
    w.data.sapling.reset();
    const WalletError none = WalletError::internal("no sapling state");
    EXPECT_EQ(current_shielded_address(w).error(), none);
    EXPECT_EQ(new_shielded_address(w).error(), none);
    EXPECT_EQ(receive_addresses(w).error(), none);
}

TEST_F(AddressesTest, FailedSavesKeepTheChangeInMemory)
{
    Wallet w = restore();
    const std::string before = file_bytes();
    break_saves(w);

    auto issued = new_receive_address(w);
    ASSERT_FALSE(issued);
    // The counter and the key stay in memory although the save failed. Taking them back could lead
    // to the same address being issued twice.
    EXPECT_EQ(w.data.next_external, 2u);
    EXPECT_TRUE(w.key_map.contains(derived(w, 0, 1)));

    auto shielded = new_shielded_address(w);
    ASSERT_FALSE(shielded);
    EXPECT_TRUE(w.data.sapling->current_diversifier.has_value());

    auto imported = add_imported_key(w, wif_of(Network::Testnet, std::vector<std::uint8_t>(32, 0x42)), "Imported key");
    ASSERT_FALSE(imported);
    // The imported key is kept too, so a failed save does not make the user enter it again.
    EXPECT_EQ(w.data.imported.size(), 1u);
    EXPECT_EQ(file_bytes(), before);

    // The next successful save writes all three.
    w.path = m_path;
    // This issues index 2, not index 1 again, so the counter reaches 3. The single save also
    // carries the import and the shielded address whose own saves had failed.
    ASSERT_TRUE(new_receive_address(w));
    const WalletData data = stored();
    EXPECT_EQ(data.next_external, 3u);
    EXPECT_EQ(data.imported.size(), 1u);
    EXPECT_EQ(data.sapling->current_diversifier, w.data.sapling->current_diversifier);
}

TEST_F(AddressesTest, AWalletWithoutExternalAddresses)
{
    Wallet w = restore();
    // The counter, the keys and the address list are emptied together so that they agree on a
    // wallet with nothing issued.
    w.data.next_external = 0;
    w.key_map.clear();
    w.addresses.clear();
    // Showing addresses never issues one, so an empty external chain is an error here. The call
    // below does issue: it hands out index 0 and saves the counter as 1.
    EXPECT_EQ(receive_addresses(w).error(), WalletError::internal("no receive address"));
    auto got = unused_receive_address(w);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->index, 0u);
    EXPECT_EQ(stored().next_external, 1u);
}

}  // namespace
}  // namespace wallet
