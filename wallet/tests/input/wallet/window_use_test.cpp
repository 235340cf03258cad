// Which look-ahead addresses count as used: the addresses a transaction pays
// and spends from, read from hostile signature scripts, and a scripted node
// whose address index names transactions that it cannot back.

#include "wallet/src/wallet/window_use.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain_protocol/src/value/txid.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/tests/input/rpc/rpc_fixture.hpp"

namespace wallet {
namespace {

using chain::Network;
using protocol::tx::Transaction;
using protocol::tx::TxIn;
using testnode::MethodAnswer;
using testnode::TestNode;

using Bytes = std::vector<std::uint8_t>;

// The fill byte fixes the key, so equal fills give the same key and different fills give unrelated
// ones. A fill of 0 would be an all-zero secret, which is no valid secp256k1 key, so the tests
// count from 1.
PublicKey key_of(std::uint8_t fill)
{
    const std::vector<std::uint8_t> secret(32, fill);
    return public_key_of(secret).value();
}

std::string address_of(const PublicKey& key) { return encode_t_address(Network::Testnet, pubkey_hash(key)); }

Bytes p2pkh_to(const PublicKey& key)
{
    const auto script = p2pkh_script(pubkey_hash(key));
    return Bytes(script.begin(), script.end());
}

// A transaction with one input of this signature script and these outputs.
Transaction spending(Bytes script_sig, std::vector<Bytes> outputs = {}, bool coinbase = false)
{
    Transaction tx;
    TxIn in;
    // An input is a coinbase's when its previous txid is all zero and its index is 0xFFFFFFFF.
    // Other inputs get one non-zero txid byte, so they cannot be taken for one.
    if (coinbase)
        in.prevout.index = 0xFFFFFFFF;
    else
        in.prevout.txid[0] = 1;
    in.script_sig = std::move(script_sig);
    tx.inputs.push_back(std::move(in));
    for (Bytes& script : outputs) tx.outputs.push_back({1000, std::move(script)});
    return tx;
}

// Each part is a byte list, so {71} is the single byte 71 and not 71 zero bytes. This lets a
// script be written as opcode, data, opcode, data.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes key_bytes(const PublicKey& key) { return Bytes(key.begin(), key.end()); }

TEST(WindowUse, AddressesATransactionPaysAndSpendsFrom)
{
    const PublicKey a = key_of(1), b = key_of(2);
    // Only the length matters here: opcodes 1 to 75 push that many bytes, so the byte 71 must be
    // followed by exactly 71. With the push of the 33-byte key the script is 1 + 71 + 1 + 33 = 106
    // bytes.
    const Bytes signature(71, 0x30);
    const Bytes p2pkh_spend = concat({{71}, signature, {33}, key_bytes(a)});
    // The key hash stands in for a script hash, as both are 20 bytes. The expected address is
    // therefore the P2SH one, not address_of(b).
    const auto p2sh = p2sh_script(pubkey_hash(b));
    struct Case {
        const char* what;
        Transaction tx;
        std::vector<std::string> touched;
    };
    // A spend counts only if the script parses to its end and its last operation pushes a 33-byte
    // key. PUSHDATA2 has a little-endian length, so 33, 0 means 33. The uncompressed case is 1 +
    // 33 + 31 = 65 bytes. The broken scripts either promise more bytes than remain or stop before
    // a length, and must yield no address even where a whole key was pushed first.
    const std::vector<Case> cases = {
        {"pays a P2PKH and a P2SH script", spending({}, {p2pkh_to(a), Bytes(p2sh.begin(), p2sh.end())}),
         {address_of(a), encode_transparent_address(Network::Testnet, {TransparentKind::P2sh, pubkey_hash(b)})}},
        {"pays another script", spending({}, {{0x6a, 0x01, 0x00}}), {}},
        {"spends with a key", spending(p2pkh_spend, {p2pkh_to(b)}), {address_of(b), address_of(a)}},
        {"key pushed with PUSHDATA2", spending(concat({{0x4d, 33, 0}, key_bytes(a)})), {address_of(a)}},
        {"key followed by another operation", spending(concat({p2pkh_spend, {0x51}})), {}},
        {"uncompressed key", spending(concat({{65, 0x04}, key_bytes(a), Bytes(31, 7)})), {}},
        {"push past the end", spending(concat({{71}, signature, {34}, key_bytes(a)})), {}},
        {"PUSHDATA1 without its length", spending(concat({{33}, key_bytes(a), {0x4c}})), {}},
        {"PUSHDATA4 of four giga-bytes", spending(concat({{33}, key_bytes(a), {0x4e, 0xff, 0xff, 0xff, 0xff}})), {}},
        {"a coinbase's script is no spend", spending(concat({{33}, key_bytes(a)}), {}, true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is ordered: addresses paid by the outputs come first, then those the
        // inputs spend from.
        EXPECT_EQ(touched_addresses(Network::Testnet, c.tx), c.touched);
    }
}

// The node answers from two independent maps: named is its address index, served its transaction
// store. A test fills them after SetUp and may change them between calls, because the handlers
// look them up on each request. Keeping them apart lets the index name a transaction that the
// store lacks or holds with other bytes.
class WindowUseNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Indexes start at 1, so window[1] has index 2. A result that gave the position in the
        // vector instead of the address index would fail.
        for (std::uint32_t i = 0; i < 3; ++i)
            window.push_back({.index = 1 + i, .chain = 0, .address = address_of(keys[i])});
        // The txids of all requested addresses are merged into one list without duplicates, so the
        // answer does not tell which address a txid belongs to. An address missing from named
        // simply adds nothing.
        node.on("getaddresstxids", [this](const nlohmann::json& params) {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& address : params.at(0).at("addresses"))
                for (const std::string& txid : named[address.get<std::string>()])
                    if (std::ranges::find(out, nlohmann::json(txid)) == out.end()) out.push_back(txid);
            return MethodAnswer::ok(out);
        });
        node.on("getrawtransaction", [this](const nlohmann::json& params) {
            // The stored hex is returned without checking that it has the requested txid, which
            // lets a test serve the wrong transaction.
            auto it = served.find(params.at(0).get<std::string>());
            if (it == served.end()) return MethodAnswer::fail(-5, "No such mempool or blockchain transaction");
            return MethodAnswer::ok({{"hex", it->second}});
        });
    }

    // The txid and hex of a transaction.
    static std::pair<std::string, std::string> written(const Transaction& tx)
    {
        // The txid is taken from the written bytes read back, so it belongs to exactly the hex
        // returned with it.
        const auto bytes = protocol::tx::write_transaction(tx).value();
        const auto read = protocol::tx::read_transaction(bytes, chain::ConsensusBranch::Nu6).value();
        return {chain::txid_hex(read.txid), chain::to_hex(bytes)};
    }

    std::expected<std::vector<UsedWindowIndex>, WalletError> used()
    {
        rpctest::RecordedWaits waits;
        RpcClient client = rpctest::make_client(rpctest::config_for(node, RpcMode::OwnNode), waits);
        return used_window_addresses(client, Network::Testnet, window, 200);
    }

    // Fills 3 to 5 are the window's keys. Tests use other fills, such as 8 and 9, for addresses
    // outside it.
    const PublicKey keys[3] = {key_of(3), key_of(4), key_of(5)};
    std::vector<WindowAddress> window;
    std::map<std::string, std::vector<std::string>> named;  // address -> txids
    std::map<std::string, std::string> served;              // txid -> hex
    // Declared last and so destroyed first, while the maps that its handlers read through this
    // still exist.
    TestNode node;
};

TEST_F(WindowUseNode, OnlyTransactionsThatPayOrSpendCount)
{
    const auto [paid, paid_hex] = written(spending({}, {p2pkh_to(keys[1])}));
    // The input pushes only the key of window[2] and the output pays an outside key, so this
    // address can count through the spend alone.
    const auto [spent, spent_hex] = written(spending(concat({{33}, key_bytes(keys[2])}), {p2pkh_to(key_of(8))}));
    const auto [foreign, foreign_hex] = written(spending({}, {p2pkh_to(key_of(9))}));
    served = {{paid, paid_hex}, {spent, spent_hex}, {foreign, foreign_hex}};
    // Every address is named with the foreign transaction as well.
    named = {{window[0].address, {foreign}}, {window[1].address, {foreign, paid}}, {window[2].address, {spent, foreign}}};
    auto got = used();
    ASSERT_TRUE(got) << got.error().display();
    // Five namings cover three transactions. The foreign one touches no window address, so
    // window[0] drops out, leaving chain 0 with indexes 2 and 3.
    EXPECT_EQ(*got, (std::vector<UsedWindowIndex>{{0, 2}, {0, 3}}));
    EXPECT_EQ(node.method_count("getrawtransaction"), 3u);  // each named transaction once

    // A transaction is the one named only when its bytes have that txid.
    served[paid] = foreign_hex;
    // Every named txid is now answered with the foreign bytes. The result is an empty success, not
    // an error.
    served[spent] = foreign_hex;
    got = used();
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_TRUE(got->empty());
}

TEST_F(WindowUseNode, AWindowWithoutHistoryAsksOnce)
{
    auto got = used();
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_TRUE(got->empty());
    // All three addresses go into one getaddresstxids request, and with no txids returned nothing
    // is left to fetch.
    EXPECT_EQ(node.request_count(), 1u);
}

TEST_F(WindowUseNode, ANamedTransactionTheNodeCannotServeIsItsError)
{
    // 64 hex digits have the form of a txid, so the request reaches the node and fails only
    // because served has no such entry.
    const std::string missing(64, 'e');
    named = {{window[1].address, {missing}}};
    auto got = used();
    ASSERT_FALSE(got);
    // The node's code and message come through unchanged. A lookup that fails must not pass for an
    // address without history.
    EXPECT_EQ(got.error(), WalletError::rpc(-5, "No such mempool or blockchain transaction"));

    // One byte cannot be parsed as a transaction. Unlike well-formed bytes of another transaction,
    // this ends the call with an Internal error that names the txid.
    served = {{missing, "00"}};
    got = used();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), WalletErrorKind::Internal);
    EXPECT_TRUE(got.error().text().starts_with("transaction " + missing + ": tx parse: ")) << got.error().text();
}

}  // namespace
}  // namespace wallet
