// The open wallet: create, restore, open, save, the phrase checks and
// release, on real files in scratch folders.

#include "wallet/src/wallet/wallet.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/test_node/test_node.hpp"
#include "wallet/src/keys/phrase.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/src/tx/transparent_plan.hpp"
#include "wallet/src/wallet/addresses.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace wallet {
namespace {

namespace fs = std::filesystem;
using chain::Network;

const std::string& PHRASE = wallet_tests::TEST_PHRASE;
// A valid phrase of twelve words that belongs to another wallet, so it can pass the phrase check
// and still not match.
const std::string OTHER_PHRASE =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string& PASS = wallet_tests::TEST_PASSPHRASE;

// Runs the tests on a real file in the scratch folder. An open wallet holds the file's lock, so a
// test must let one go out of scope before it opens the same file again.
class WalletTest : public wallet_tests::ScratchWalletTest {
protected:
    void SetUp() override
    {
        // The base class has to run first, as the path is built from its folder.
        ScratchWalletTest::SetUp();
        m_path = m_dir / "testnet.wallet";
    }

    // A custom node on a loopback address on which nothing listens.
    static RpcConfig silent_node()
    {
        std::uint16_t port;
        {
            // The node is started only to be given a port, and it is gone at the end of this
            // block. Connecting to that port should then fail at once, and the timeout of one
            // second bounds the wait if it does not.
            testnode::TestNode gone;
            port = gone.port();
        }
        RpcConfig rpc;
        rpc.url = "http://127.0.0.1:" + std::to_string(port);
        rpc.mode = RpcMode::OwnNode;
        rpc.cookie_path = fs::path("/nonexistent/vorlane/.cookie");
        rpc.timeout_secs = 1;
        return rpc;
    }

    // Creates the wallet file anew, so nothing may exist at the path yet. The returned wallet
    // carries the lock with it.
    Wallet restore(std::optional<std::uint32_t> birthday = 1, const std::string& phrase = PHRASE)
    {
        auto w = restore_from_phrase(m_path, PASS, phrase, Network::Testnet, silent_node(), birthday);
        // ASSERT cannot be used in a function that returns a value, so this only records the
        // failure.
        EXPECT_TRUE(w) << w.error().display();
        return std::move(*w);
    }

    // Encrypts a clear text of our own as the wallet file.
    void write_clear_text(const std::string& text, Network header = Network::Testnet)
    {
        // The result is properly encrypted under PASS, so it passes the tag and the checks on the
        // clear text inside are what gets tested. The header's network is passed apart from the
        // text, so the two can be made to disagree.
        auto saved = save_wallet_file(m_path, header, PASS, wallet_tests::bytes_of(text));
        ASSERT_TRUE(saved) << saved.error().display();
    }

};

std::string hex_of(std::span<const std::uint8_t> bytes)
{
    // sodium_bin2hex also writes a closing zero byte, so 32 bytes need 65 characters; the last one
    // is dropped again below.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

// Derives the address from the phrase alone, without a wallet, so that it can serve as an
// independent expected value. Chain 0 holds the external addresses and chain 1 the internal ones.
std::string address_at(const std::string& phrase, std::uint32_t chain, std::int32_t index)
{
    auto normalized = normalize_phrase(phrase);
    const auto seed = seed_from_phrase(*normalized);
    auto secret = transparent_key(Network::Testnet, seed.span(), chain, index);
    return *secret_key_address(Network::Testnet, secret->span());
}

TEST_F(WalletTest, CreatedWalletTakesTheNodeTipPlusOneOrOneAndHasOneAddress)
{
    testnode::TestNode node;
    node.on_result("getblockchaininfo", nlohmann::json{{"chain", "test"}, {"blocks", 1000}});
    RpcConfig answering;
    answering.url = node.url();
    answering.mode = RpcMode::Custom;
    answering.timeout_secs = 5;

    struct Case {
        const char* name;
        RpcConfig rpc;
        std::uint32_t birthday;
    };
    // A new wallet cannot have received anything before it was made, so scanning may start at the
    // block after the tip: 1000 gives 1001. Without an answer the creation still succeeds and
    // falls back to 1.
    const Case cases[] = {{"node answers tip 1000", answering, 1001}, {"node unreachable", silent_node(), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Creation refuses a path where a file exists, so the previous case's file has to go. Its
        // lock was already released when `created` left the loop body.
        fs::remove(m_path);
        auto created = create_wallet(m_path, PASS, Network::Testnet, c.rpc);
        ASSERT_TRUE(created) << created.error().display();
        const Wallet& w = created->wallet;
        EXPECT_EQ(w.data.sapling->birthday, c.birthday);
        EXPECT_FALSE(w.data.sapling->tip);
        // The counter holds the next index to issue: the address at index 0 is already out, so it
        // stands at 1, while no internal address has been issued.
        EXPECT_EQ(w.data.next_external, 1u);
        EXPECT_EQ(w.data.next_internal, 0u);
        ASSERT_EQ(w.addresses.size(), 1u);
        EXPECT_EQ(w.key_map.at(w.addresses[0]).kind, AddressKind::External);
        EXPECT_EQ(w.key_map.at(w.addresses[0]).index, 0u);
        // Deriving from the phrase that is handed to the user proves that writing it down is
        // enough to recover the address.
        EXPECT_EQ(w.addresses[0], address_at(std::string(created->phrase.view()), 0, 0));
        EXPECT_EQ(created->phrase.view(), w.data.seed_phrase.view());
        EXPECT_TRUE(check_phrase(created->phrase.view()));
        EXPECT_TRUE(fs::exists(m_path));
        EXPECT_EQ(w.data.rpc, c.rpc);
        EXPECT_TRUE(w.sync_before_send);
        EXPECT_FALSE(w.allow_unshielded_coinbase);
        EXPECT_FALSE(w.node_checked);
        EXPECT_EQ(w.scan_progress->load_scanned(), 0u);
        EXPECT_EQ(w.scan_progress->load_target(), 0u);
    }
}

TEST_F(WalletTest, RestoreRaisesTheBirthdayToOneAndAsksNoNode)
{
    testnode::TestNode node;
    // The node would give a usable tip, so the request count of zero at the end shows that
    // restoring does not ask, even when no birthday is given.
    node.on_result("getblockchaininfo", nlohmann::json{{"blocks", 1000}});
    RpcConfig rpc;
    rpc.url = node.url();
    rpc.mode = RpcMode::Custom;

    // Both a missing birthday and 0 are stored as 1, and larger values are kept as given.
    const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
        {std::nullopt, 1}, {0, 1}, {1, 1}, {419200, 419200}};
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given ? std::to_string(*given) : "none");
        fs::remove(m_path);
        // substr(8) drops the first word and its space, and the same word is put back in capitals
        // with extra spaces around it. The stored phrase must come out in its plain form.
        auto w = restore_from_phrase(m_path, PASS, "  ABANDON  " + PHRASE.substr(8) + " ", Network::Testnet, rpc, given);
        ASSERT_TRUE(w) << w.error().display();
        EXPECT_EQ(w->data.sapling->birthday, stored);
        EXPECT_EQ(w->data.seed_phrase.view(), PHRASE);
        EXPECT_EQ(w->data.sapling->next_diversifier, 0u);
        EXPECT_TRUE(w->data.imported.empty() && w->data.pending.empty() && w->data.labels.empty());
        EXPECT_EQ(w->data.transparent, TransparentState{});
    }
    EXPECT_EQ(node.request_count(), 0u);
}

// The order of the checks matters where a call breaks several rules at once: node URL, then
// passphrase, then the path.
TEST_F(WalletTest, CreateAndRestoreRefusals)
{
    RpcConfig bad_url;
    bad_url.url = "ftp://example.com";
    bad_url.mode = RpcMode::Custom;

    struct Case {
        const char* name;
        bool file_present;
        std::string passphrase;
        std::string phrase;
        RpcConfig rpc;
        WalletErrorKind kind;
        std::string text;  // empty: not checked
    };
    // The first case breaks three rules and the second breaks two, so the error returned shows
    // which check ran first. The invalid phrase is the valid one with an extra word.
    const Case cases[] = {
        {"node URL checked first", true, "", PHRASE, bad_url, WalletErrorKind::InvalidNodeUrl, ""},
        {"passphrase before path", true, "", PHRASE, silent_node(), WalletErrorKind::Internal,
         "passphrase must not be empty"},
        {"file exists", true, PASS, PHRASE, silent_node(), WalletErrorKind::FileExists, m_path.string()},
        {"invalid phrase", false, PASS, PHRASE + " abandon", silent_node(), WalletErrorKind::InvalidSeedPhrase, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_path);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the restore looks at the path.
        if (c.file_present) std::ofstream(m_path) << "someone else's file";
        auto w = restore_from_phrase(m_path, c.passphrase, c.phrase, Network::Testnet, c.rpc, 5);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().kind(), c.kind) << w.error().display();
        if (!c.text.empty()) {
            EXPECT_EQ(w.error().text(), c.text);
        }
        // A refusal must leave no trace: a file that was there keeps its content, and where there
        // was none, none appears.
        if (c.file_present) {
            EXPECT_EQ(wallet_tests::read_text(m_path), "someone else's file");
        } else {
            EXPECT_FALSE(fs::exists(m_path));
        }
        // Nothing holds the lock afterwards.
        EXPECT_TRUE(lock_wallet_file(m_path));
    }
    fs::remove(m_path);
    // Creation has to make the same passphrase check as restoring, although it goes through
    // another function.
    auto created = create_wallet(m_path, "", Network::Testnet, silent_node());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), "passphrase must not be empty");
}

TEST_F(WalletTest, LockIsHeldForTheWalletsLife)
{
    {
        Wallet first = restore();
        // Even a wrong passphrase gets WalletInUse, so the lock is tried before the passphrase is
        // checked.
        for (const std::string& pass : {PASS, std::string("wrong passphrase")}) {
            auto second = open_wallet(m_path, pass);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().kind(), WalletErrorKind::WalletInUse);
        }
        // Creating over an open wallet is refused by the file check.
        auto again = restore_from_phrase(m_path, PASS, PHRASE, Network::Testnet, silent_node(), 1);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind(), WalletErrorKind::FileExists);
    }
    // The block above has ended and with it the first wallet, so the lock is free again. This
    // failed attempt must release it as well, or the next open would be refused.
    auto wrong = open_wallet(m_path, "wrong passphrase");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), WalletErrorKind::WrongPassphrase);
    auto reopened = open_wallet(m_path, PASS);
    ASSERT_TRUE(reopened) << reopened.error().display();
    auto third = open_wallet(m_path, PASS);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind(), WalletErrorKind::WalletInUse);
}

// The same wallet file reached by another path (a link to it, a linked
// folder, a path through "..") is in use while it is open; a wallet opened
// through a link saves into the link's file and keeps the link.
TEST_F(WalletTest, TheSameFileThroughAnotherPathIsInUse)
{
    // The links are made before the wallet exists. That is allowed, as a symbolic link only stores
    // a path, and they lead to the file once it is created.
    fs::create_symlink(m_path, m_dir / "link.wallet");
    fs::create_directory_symlink(m_dir, m_dir / "folder-link");
    fs::create_directories(m_dir / "other");
    // Three spellings of one file: a link to the file, a path through a linked folder, and a path
    // that leaves a folder by its parent. A lock tied to the path as text would miss them.
    const std::vector<fs::path> others{m_dir / "link.wallet", m_dir / "folder-link" / m_path.filename(),
                                       m_dir / "other" / ".." / m_path.filename()};
    {
        Wallet first = restore();
        for (const auto& other : others) {
            auto second = open_wallet(other, PASS);
            ASSERT_FALSE(second) << other;
            // The error names the path the caller gave, not the file it leads to.
            EXPECT_EQ(second.error(), WalletError::wallet_in_use(other));
        }
    }
    const std::uint32_t issued_before = stored().next_external;
    {
        auto through_link = open_wallet(m_dir / "link.wallet", PASS);
        ASSERT_TRUE(through_link) << through_link.error().display();
        auto again = open_wallet(m_path, PASS);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), WalletError::wallet_in_use(m_path));
        // Issuing an address also saves the wallet, which is what makes the checks on the link and
        // the file below meaningful.
        auto issued = new_receive_address(*through_link);
        ASSERT_TRUE(issued) << issued.error().display();
    }
    // A save that replaced the link itself would leave a regular file here and an outdated wallet
    // at the real path. The counter read from the real file shows that the new address arrived
    // there.
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.wallet"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_path)));
    EXPECT_EQ(stored().next_external, issued_before + 1);
}

// A new wallet is never created through a link that points nowhere: the
// link is something at the wallet's path, so the file "exists", and nothing
// is written where the link points.
TEST_F(WalletTest, ALinkToNothingAtTheWalletsPathIsAnExistingFile)
{
    // Not even the target's folder exists, so its absence at the end proves that nothing was
    // created on the other side of the link.
    const fs::path target = m_dir / "elsewhere" / "testnet.wallet";
    fs::create_symlink(target, m_path);
    auto restored = restore_from_phrase(m_path, PASS, PHRASE, Network::Testnet, silent_node(), 1);
    ASSERT_FALSE(restored);
    // A plain existence test follows links and would report nothing here, so the refusal depends
    // on looking at the link itself.
    EXPECT_EQ(restored.error(), WalletError::file_exists(m_path));
    auto created = create_wallet(m_path, PASS, Network::Testnet, silent_node());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), WalletError::file_exists(m_path));
    EXPECT_FALSE(fs::exists(m_dir / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(m_path));
    auto opened = open_wallet(m_path, PASS);
    ASSERT_FALSE(opened);
    // Opening does follow the link, and since it leads nowhere the same path counts as missing.
    EXPECT_EQ(opened.error(), WalletError::file_not_found(m_path));
}

TEST_F(WalletTest, FileWrittenByOneWalletOpensInAnother)
{
    // The imported key comes from another phrase, so its address cannot coincide with one that the
    // wallet derives itself.
    auto normalized = normalize_phrase(OTHER_PHRASE);
    const auto seed = seed_from_phrase(*normalized);
    auto imported_secret = transparent_key(Network::Testnet, seed.span(), 0, 7);
    const std::string imported_address = *secret_key_address(Network::Testnet, imported_secret->span());

    // Declared outside the block because it must outlive the wallet, whose lock has to be released
    // before the file is opened again.
    WalletData written;
    {
        Wallet w = restore(419200);
        // Only the counters are raised and no address is registered, so the addresses seen after
        // opening must have been derived again from the phrase and these numbers.
        w.data.next_external = 3;
        w.data.next_internal = 2;
        w.data.imported.push_back(
            ImportedKey{platform::SecretString(hex_of(imported_secret->span())), imported_address, "cold"});
        w.data.labels[imported_address] = "cold";
        // These members are not stored. They get values other than their defaults so that one that
        // did survive the file would be noticed below.
        w.sapling_generation = 4;
        w.node_checked = true;
        w.allow_unshielded_coinbase = true;
        w.sync_before_send = false;
        w.scan_progress->store_scanned(9);
        ASSERT_TRUE(save_wallet(w));
        written = w.data.clone();
    }
    auto opened = open_wallet(m_path, PASS);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(opened->data, written);

    // The order is part of the check: external addresses by index, then internal ones, then
    // imported ones. Counters of 3 and 2 give indexes 0 to 2 and 0 to 1.
    const std::vector<std::string> expected = {address_at(PHRASE, 0, 0), address_at(PHRASE, 0, 1),
                                               address_at(PHRASE, 0, 2), address_at(PHRASE, 1, 0),
                                               address_at(PHRASE, 1, 1), imported_address};
    EXPECT_EQ(opened->addresses, expected);
    ASSERT_EQ(opened->key_map.size(), expected.size());
    EXPECT_EQ(opened->key_map.at(expected[2]).index, 2u);
    EXPECT_EQ(opened->key_map.at(expected[2]).kind, AddressKind::External);
    EXPECT_EQ(opened->key_map.at(expected[4]).index, 1u);
    EXPECT_EQ(opened->key_map.at(expected[4]).kind, AddressKind::Internal);
    EXPECT_EQ(opened->key_map.at(imported_address).kind, AddressKind::Imported);
    // An imported key was not derived from the phrase, so it has no index.
    EXPECT_FALSE(opened->key_map.at(imported_address).index);
    EXPECT_TRUE(platform::ct_equal(opened->key_map.at(imported_address).secret.span(), imported_secret->span()));
    // The memory-only state starts afresh.
    EXPECT_EQ(opened->sapling_generation, 0u);
    EXPECT_FALSE(opened->node_checked);
    EXPECT_FALSE(opened->allow_unshielded_coinbase);
    EXPECT_TRUE(opened->sync_before_send);
    EXPECT_EQ(opened->scan_progress->load_scanned(), 0u);
    EXPECT_TRUE(opened->address_cache.empty());
}

TEST_F(WalletTest, RegisterKeepsTheFirstRegistration)
{
    Wallet w = restore();
    const std::string first = w.addresses[0];
    // A copy is taken so that the span passed on does not point into the map that the call may
    // change.
    const platform::SecretBytes secret = w.key_map.at(first).secret.clone();
    // Registering a known key succeeds and returns its address, but the new kind and the missing
    // index are ignored. Taking them over would make the wallet forget that it can derive this
    // address.
    auto again = register_address(w, secret.span(), AddressKind::Imported, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, first);
    EXPECT_EQ(w.addresses.size(), 1u);
    EXPECT_EQ(w.key_map.at(first).kind, AddressKind::External);
    EXPECT_EQ(w.key_map.at(first).index, 0u);
}

TEST_F(WalletTest, TamperedOrOddFilesAreRefusedOnOpen)
{
    // The clear text of a valid wallet, then edited.
    std::string clear;
    {
        // The wallet lives only in this block, so its lock is gone before the edited texts are
        // written and opened.
        Wallet w = restore();
        clear = std::string(write_wallet_data(w.data)->view());
    }
    // Puts one imported key into the empty list of the valid text. Key and address are passed
    // separately so that they can be made to disagree.
    auto with_imported = [&](const std::string& hex, const std::string& address) {
        std::string text = clear;
        const std::string member = "\"imported\":[]";
        const auto at = text.find(member);
        EXPECT_NE(at, std::string::npos);
        text.replace(at, member.size(),
                     "\"imported\":[{\"secret_hex\":\"" + hex + "\",\"address\":\"" + address + "\",\"label\":null}]");
        return text;
    };
    const std::string key_hex = std::string(64, '1');
    // The same key as key_hex in bytes: the digit pair 11 repeated 32 times is 32 bytes of 0x11.
    const auto key_bytes = std::vector<std::uint8_t>(32, 0x11);
    const std::string key_address = *secret_key_address(Network::Testnet, key_bytes);
    const std::string other_address = address_at(PHRASE, 0, 0);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = clear;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };

    struct Case {
        const char* name;
        std::string text;
        Network header;
        WalletErrorKind kind;
        // Only the start is compared, as a message can end in a column number that depends on the
        // length of the text. An empty start matches whatever the message says.
        std::string text_start;
    };
    // Each text is encrypted correctly, so these refusals come from checks made after decryption.
    // The zz case keeps the full 64 characters, so its digits and not its length are at fault. A
    // secp256k1 key must lie between 1 and the group order minus 1, which rules out all zeros and
    // all f. Changing the last word breaks the phrase's checksum.
    const Case cases[] = {
        {"network mismatch", replaced("\"network\":\"Testnet\"", "\"network\":\"Regtest\""), Network::Testnet,
         WalletErrorKind::CorruptWalletFile, "network mismatch"},
        {"trailing characters", clear + " x", Network::Testnet, WalletErrorKind::CorruptWalletFile,
         "trailing characters at line 1 column "},
        {"62 hex digits", with_imported(key_hex.substr(2), key_address), Network::Testnet,
         WalletErrorKind::CorruptWalletFile, "imported key"},
        {"not hex", with_imported(std::string(62, '1') + "zz", key_address), Network::Testnet,
         WalletErrorKind::CorruptWalletFile, "imported key"},
        {"zero key", with_imported(std::string(64, '0'), key_address), Network::Testnet,
         WalletErrorKind::CorruptWalletFile, "imported key"},
        {"key above the group order", with_imported(std::string(64, 'f'), key_address), Network::Testnet,
         WalletErrorKind::CorruptWalletFile, "imported key"},
        {"address of another key", with_imported(key_hex, other_address), Network::Testnet,
         WalletErrorKind::CorruptWalletFile, "imported key/address mismatch"},
        {"stored phrase invalid", replaced(" art\"", " abandon\""), Network::Testnet,
         WalletErrorKind::InvalidSeedPhrase, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_clear_text(c.text, c.header);
        auto w = open_wallet(m_path, PASS);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().kind(), c.kind) << w.error().display();
        EXPECT_TRUE(w.error().text().starts_with(c.text_start)) << w.error().text();
        EXPECT_TRUE(lock_wallet_file(m_path)) << "lock released";
    }
    // The untouched text and the one key case that fits open.
    for (const std::string& text : {clear, with_imported(key_hex, key_address)}) {
        // White space after the value is accepted, unlike the stray letter refused above.
        write_clear_text(text + " \n\t");
        auto w = open_wallet(m_path, PASS);
        ASSERT_TRUE(w) << w.error().display();
    }
}

TEST_F(WalletTest, FileWithoutSaplingStateScansFromOne)
{
    std::string clear;
    {
        // The birthday of 500 goes away together with the state it is stored in, so the wallet
        // must fall back to 1, the start of the chain, and not miss older funds.
        Wallet w = restore(500);
        w.data.sapling.reset();
        clear = std::string(write_wallet_data(w.data)->view());
    }
    // Makes sure that the written text really lacks the state, as the rest of the test would
    // otherwise prove nothing.
    ASSERT_NE(clear.find("\"sapling\":null"), std::string::npos);
    write_clear_text(clear);
    {
        auto w = open_wallet(m_path, PASS);
        ASSERT_TRUE(w) << w.error().display();
        ASSERT_TRUE(w->data.sapling);
        EXPECT_EQ(w->data.sapling->birthday, 1u);
        EXPECT_FALSE(w->data.sapling->tip);
        ASSERT_TRUE(save_wallet(*w));
    }
    // The file is read with the lower-level functions because open_wallet would fill in a missing
    // state itself and hide that it had not been saved.
    auto loaded = load_wallet_file(m_path, PASS);
    ASSERT_TRUE(loaded);
    auto data = read_wallet_data(loaded->plaintext.span());
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->sapling);
    EXPECT_EQ(data->sapling->birthday, 1u);
}

// A failed save does not undo the change in memory, so the change is still there to be written by
// the next save that works.
TEST_F(WalletTest, ChangeBeforeAFailedSaveReachesTheNextSave)
{
    // Held in an optional so that the wallet, and with it the lock, can be released in the middle
    // of the test.
    std::optional<Wallet> w(restore());
    // A non-empty folder where the file was makes the atomic replacement fail.
    fs::remove(m_path);
    fs::create_directories(m_path / "blocker");
    // Counter and address are advanced together, as issuing would do: after index 1 the next one
    // is 2. On opening, the addresses are derived from the counter, so a mismatch would show in
    // the final comparison.
    w->data.next_external = 2;
    ASSERT_TRUE(register_address(*w, transparent_key(Network::Testnet, wallet_seed(*w)->span(), 0, 1)->span(),
                                 AddressKind::External, 1));
    ASSERT_FALSE(save_wallet(*w));
    EXPECT_EQ(w->data.next_external, 2u);
    EXPECT_EQ(w->addresses.size(), 2u);

    fs::remove_all(m_path);
    ASSERT_TRUE(save_wallet(*w));
    // Copied now because the wallet is destroyed on the next line.
    const std::vector<std::string> addresses = w->addresses;
    w.reset();  // release: the lock goes with it
    auto opened = open_wallet(m_path, PASS);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(opened->addresses, addresses);
}

TEST_F(WalletTest, PhraseChecks)
{
    Wallet w = restore();
    // Capitals, tabs and repeated spaces make no difference, but the words must match completely:
    // "artx" begins with the right last word and still fails. The other phrase is valid but
    // belongs to another wallet.
    const std::pair<std::string, bool> cases[] = {
        {PHRASE, true},
        {"   " + PHRASE + "  ", true},
        {"abandon   abandon abandon\tabandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ART",
         true},
        {PHRASE.substr(0, PHRASE.size() - 3) + "artx", false},
        {OTHER_PHRASE, false},
        {"", false},
    };
    for (const auto& [phrase, matches] : cases) {
        SCOPED_TRACE(phrase);
        EXPECT_EQ(phrase_matches(w, phrase), matches);
    }
    // This check needs no wallet and judges only whether a phrase is valid, so it accepts the one
    // that did not match above.
    EXPECT_TRUE(check_phrase(OTHER_PHRASE));
    auto refused = check_phrase("abandon abandon");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), WalletErrorKind::InvalidSeedPhrase);

    auto shown = phrase_for_passphrase(w, PASS);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->view(), PHRASE);
    // The passphrase, unlike the phrase, is compared exactly: an added space, a missing first
    // letter and an empty text are each refused.
    for (const std::string& other : {PASS + " ", PASS.substr(1), std::string("")}) {
        auto wrong = phrase_for_passphrase(w, other);
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().kind(), WalletErrorKind::WrongPassphrase);
    }
}

TEST_F(WalletTest, SpendableOutputsFollowTheWalletsCoinbaseOption)
{
    Wallet w = restore();
    w.data.transparent.height = 300;
    // Both outputs pay the same address and carry the same last number, 100, so the flag at the
    // end is what sets the second apart. It marks a coinbase output, which counts as spendable
    // only once the wallet's option is switched on.
    w.data.transparent.utxos = {
        StoredUtxo{NodeUtxo{w.addresses[0], std::string(64, 'a'), 0, "", 5000, 100}, false},
        StoredUtxo{NodeUtxo{w.addresses[0], std::string(64, 'b'), 0, "", 7000, 100}, true},
    };
    EXPECT_EQ(spendable_utxos(w).size(), 1u);
    w.allow_unshielded_coinbase = true;
    EXPECT_EQ(spendable_utxos(w).size(), 2u);
}

// Four inputs are listed but "aa:1" occurs in two transactions, so the set has three entries. A
// transaction without inputs adds nothing.
TEST(PendingSpentOutpoints, CollectsEveryInputOnce)
{
    std::vector<PendingTx> pending(3);
    pending[0].inputs = {"aa:0", "aa:1"};
    pending[1].inputs = {};
    pending[2].inputs = {"aa:1", "bb:7"};
    EXPECT_EQ(pending_spent_outpoints(pending), (std::unordered_set<std::string>{"aa:0", "aa:1", "bb:7"}));
    EXPECT_TRUE(pending_spent_outpoints({}).empty());
}

}  // namespace
}  // namespace wallet
