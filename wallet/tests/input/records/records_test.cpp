/*
 * Checks the JSON form of the wallet's records by comparing text: what is written must have the
 * expected members in the expected order, and what is refused must give a fixed message with its
 * line and column. Whole-wallet tests go through read, write and error_of, and mostly build their
 * input from one small valid text with a member added. Tests of single records use read_one and
 * write_one, which take the record's own reader or writer function as an argument. The only data
 * shared between the tests is constant text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wallet/src/records/wallet_data.hpp"
#include "wallet/tests/support/fixtures.hpp"

using namespace wallet;

namespace {

using wallet_tests::bytes_of;

std::expected<WalletData, std::string> read(std::string_view text)
{
    return read_wallet_data(bytes_of(text));
}

// A failed write is recorded as a nonfatal failure and gives an empty string, so the caller's
// comparison still runs and fails as well.
std::string write(const WalletData& d)
{
    auto text = write_wallet_data(d);
    EXPECT_TRUE(text.has_value());
    return text ? std::string(text->view()) : std::string();
}

// Text that is wrongly accepted gives "<read>", which equals none of the expected messages, so the
// comparison fails and prints the input instead of touching an absent error.
std::string error_of(std::string_view text)
{
    auto d = read(text);
    return d ? std::string("<read>") : d.error();
}

// Reads one record of a kind through the wallet reader's rules (with position).
template <class T, class F>
std::expected<T, std::string> read_one(std::string_view text, F&& reader)
{
    auto v = json::read_document<T>(text, reader);
    // The error is flattened to its text here, so that callers can compare message, line and
    // column as one string.
    if (!v) return std::unexpected(v.error().text());
    return std::move(*v);
}

template <class T, class W>
std::string write_one(const T& value, W&& writer)
{
    json::Writer w;
    writer(w, value);
    return w.take();
}

// Must stay above MINIMAL, which copies it: these strings are initialised in the order they are
// declared.
const std::string RPC = R"({"url":"http://127.0.0.1:18732"})";
// This text is 128 characters long, and the columns expected in the refusal tests count on that.
// Changing a character count here or in RPC shifts those columns.
const std::string MINIMAL = R"({"seed_phrase":"abandon ability","network":"Regtest","rpc":)" + RPC +
                            R"(,"next_external":1,"next_internal":0})";
// Spells out the URL from RPC again, so the two must change together. The members after
// next_internal, and those after url within rpc, are defaults that MINIMAL leaves out.
const std::string MINIMAL_WRITTEN =
    R"({"seed_phrase":"abandon ability","network":"Regtest","rpc":{"url":"http://127.0.0.1:18732",)"
    R"("cookie_path":null,"timeout_secs":15,"mode":"OwnNode"},"next_external":1,"next_internal":0,"imported":[],)"
    R"("labels":{},"pending":[],"coinbase_cache":{},"sapling":null,"transparent":{"height":0,"utxos":[],"txs":{}}})";

}  // namespace

TEST(WalletDataJson, MinimalTextReadsDefaultsAndWritesAllElevenMembers)
{
    // Five spellings of one wallet: the plain text, an explicit null for sapling, an array holding
    // just the first five members by position, an object in another order with an unknown member,
    // and trailing white space. The unknown member holds 1e999, too large for a double, which must
    // be skipped without being converted.
    for (const auto& text : {MINIMAL, MINIMAL.substr(0, MINIMAL.size() - 1) + R"(,"sapling":null})",
                             R"(["abandon ability","Regtest",)" + RPC + ",1,0]",
                             R"({"network":"Regtest","extra":[{"a":[1e999,{"b":null}]}],"next_internal":0,"rpc":)" + RPC +
                                 R"(,"next_external":1,"seed_phrase":"abandon ability"})",
                             MINIMAL + " \n"}) {
        auto d = read(text);
        ASSERT_TRUE(d.has_value()) << d.error() << "\n" << text;
        EXPECT_EQ(write(*d), MINIMAL_WRITTEN) << text;
    }
}

TEST(WalletDataJson, RefusalsWithTheReadersMessages)
{
    // Drops the closing brace of MINIMAL, leaving 127 characters, and appends one member. A
    // repeated next_internal therefore ends at column 127 + 16 = 143, where the duplicate is
    // reported, before its value is read.
    auto with = [](std::string_view member, std::string_view value) {
        return MINIMAL.substr(0, MINIMAL.size() - 1) + ",\"" + std::string(member) + "\":" + std::string(value) + "}";
    };
    // Columns count the characters consumed when the fault is noticed. A missing field is known
    // only at the closing brace (column 76 in the first case), while a number too large for u32 is
    // reported at its last digit: 17 characters of key and punctuation plus 10 digits give 27. The
    // "ownnode" case also lacks next_external, but the bad variant comes first in the text and
    // wins. The long next_diversifier is 2^128, one more than a u128 can hold.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"rpc":)" + RPC + R"(,"next_external":1,"next_internal":0})", "missing field `seed_phrase` at line 1 column 76"},
        {with("next_internal", "1"), "duplicate field `next_internal` at line 1 column 143"},
        {R"({"seed_phrase":"a","network":"Regtest","rpc":{"url":"u","mode":"ownnode"}})",
         "unknown variant `ownnode`, expected one of `Public`, `OwnNode`, `Custom` at line 1 column 72"},
        {R"({"next_external":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"({"next_external":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
        {R"({"next_external":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 20"},
        {with("pending", R"([{"txid":"t","inputs":[],"to":"a","amount":1,"fee":1,"change":0,"change_address":null,)"
                         R"("expiry_height":5,"created":9,"nullifiers":null}])"),
         "invalid type: null, expected a sequence at line 1 column 271"},
        {with("imported", R"([["00","addr"]])"),
         "invalid length 2, expected struct ImportedKey with 3 elements at line 1 column 153"},
        {with("transparent", R"({"height":1,"utxos":[["a","t",0,"s",1,2,true]],"txs":{}})"),
         "invalid type: sequence, expected struct StoredUtxo at line 1 column 163"},
        {with("transparent", R"({"height":1,"utxos":[{"address":"a","txid":"t","outputIndex":0,"script":"s",)"
                             R"("height":2}],"txs":{}})"),
         "missing field `coinbase` at line 1 column 229"},
        {with("transparent", R"({"height":1,"utxos":[]})"), "missing field `txs` at line 1 column 165"},
        {with("labels", "[]"), "invalid type: sequence, expected a map at line 1 column 137"},
        {with("sapling", R"({"birthday":1,"next_diversifier":-1,"history":[]})"),
         "number out of range at line 1 column 172"},
        {with("sapling", R"({"birthday":1,"next_diversifier":340282366920938463463374607431768211456,"history":[]})"),
         "number out of range at line 1 column 210"},
        {with("sapling", R"({"birthday":1,"next_diversifier":0})"), "missing field `history` at line 1 column 173"},
        {with("sapling", R"({"birthday":1,"next_diversifier":0,"history":[],"tip":null,"tip":null})"),
         "duplicate field `tip` at line 1 column 202"},
        {MINIMAL + " x", "trailing characters at line 1 column 130"},
        {MINIMAL + "}", "trailing characters at line 1 column 129"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid length 0, expected struct WalletData with 11 elements at line 1 column 2"},
        {"\n5", "invalid type: integer `5`, expected struct WalletData at line 2 column 1"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(WalletDataJson, MapsKeepTheLaterKeyAndWriteInByteOrder)
{
    // Repeats "a" and "y". Unlike a repeated struct member, which is refused, a repeated map key
    // replaces the earlier value.
    const std::string text = MINIMAL.substr(0, MINIMAL.size() - 1) +
                             R"(,"labels":{"b":"1","a":"2","B":"3","a":"4"},"coinbase_cache":{"y":true,"x":false,"y":false}})";
    auto d = read(text);
    ASSERT_TRUE(d.has_value()) << d.error();
    const std::string written = write(*d);
    // Byte order puts "B" (0x42) before "a" (0x61), whatever order the input had.
    EXPECT_NE(written.find(R"("labels":{"B":"3","a":"4","b":"1"})"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("coinbase_cache":{"x":false,"y":false})"), std::string::npos) << written;
}

TEST(WalletDataJson, TextEscapes)
{
    auto d = read(MINIMAL);
    ASSERT_TRUE(d.has_value());
    // The explicit length of 9 counts bytes, not characters: the two bytes C3 A9 form one UTF-8
    // character.
    d->labels["t1"] = std::string("a\x01\xC3\xA9\"\\/\x7f\n", 9);
    const std::string written = write(*d);
    // Only the control characters, the quote and the backslash are escaped. The UTF-8 pair, the
    // slash and 0x7F go out as they are.
    EXPECT_NE(written.find("\"labels\":{\"t1\":\"a\\u0001\xC3\xA9\\\"\\\\/\x7f\\n\"}"), std::string::npos) << written;
    auto back = read(written);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->labels, d->labels);
}

TEST(RecordJson, DefaultsOptionalsAndForms)
{
    auto rpc = read_one<RpcConfig>(R"({"url":"u"})", read_rpc_config);
    ASSERT_TRUE(rpc.has_value());
    EXPECT_EQ(*rpc, (RpcConfig{"u", std::nullopt, 15, RpcMode::OwnNode}));
    // Covers the array form and the variant written as an object with a null value; the writer
    // below turns the latter back into the plain string "Custom".
    auto custom = read_one<RpcConfig>(R"(["u","/tmp/c",30,{"Custom":null}])", read_rpc_config);
    ASSERT_TRUE(custom.has_value()) << custom.error();
    EXPECT_EQ(*custom, (RpcConfig{"u", std::filesystem::path("/tmp/c"), 30, RpcMode::Custom}));
    // An object holding only the url is filled with defaults, but an array must not stop after it.
    EXPECT_EQ(read_one<RpcConfig>(R"(["u"])", read_rpc_config).error(),
              "invalid length 1, expected struct RpcConfig with 4 elements at line 1 column 5");
    json::Writer w;
    ASSERT_TRUE(write_rpc_config(w, *custom).has_value());
    EXPECT_EQ(w.text(), R"({"url":"u","cookie_path":"/tmp/c","timeout_secs":30,"mode":"Custom"})");
    json::Writer bad;
    // A lone 0xFF byte is never valid UTF-8, so the path has no JSON string form and the writer
    // returns an error.
    EXPECT_EQ(write_rpc_config(bad, RpcConfig{"u", std::filesystem::path("/tmp/\xFF"), 15, RpcMode::Public}).error(),
              WalletError::internal("path contains invalid UTF-8 characters"));

    // Leaves out nullifiers and shielded_change, which then read as empty and 0. An explicit null
    // for nullifiers is refused, as the wallet cases above show.
    auto pending = read_one<PendingTx>(
        R"({"txid":"t","inputs":["a:0"],"to":"x","amount":5,"fee":1,"change":0,"change_address":null,"expiry_height":9,"created":3})",
        read_pending_tx);
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_TRUE(pending->nullifiers.empty());
    EXPECT_EQ(pending->shielded_change, 0U);

    // This record may be read from an array, whereas StoredUtxo accepts only an object.
    auto utxo = read_one<NodeUtxo>(R"(["t1a","ab",3,"76a9",5000,12])", read_node_utxo);
    ASSERT_TRUE(utxo.has_value());
    EXPECT_EQ(*utxo, (NodeUtxo{"t1a", "ab", 3, "76a9", 5000, 12}));
    EXPECT_EQ(write_one(*utxo, write_node_utxo),
              R"({"address":"t1a","txid":"ab","outputIndex":3,"script":"76a9","satoshis":5000,"height":12})");
    EXPECT_EQ(read_one<NodeUtxo>(R"("x")", read_node_utxo).error(),
              "invalid type: string \"x\", expected struct NodeUtxo at line 1 column 3");
    // The array is full after six elements, so the error points at the seventh, in column 30.
    EXPECT_EQ(read_one<NodeUtxo>(R"(["t1a","ab",3,"76a9",5000,12,1])", read_node_utxo).error(),
              "trailing characters at line 1 column 30");

    // Keeps the members in the order the writer uses, because the same string also serves as the
    // start of the expected output.
    const std::string note_fields =
        R"("txid":"t","output_index":0,"height":7,"value":9,"internal":false,"recipient":"r","rseed":"s",)"
        R"("nullifier":"n","memo":"m","witness":"")";
    // Absent and null spent members must read alike, and both are written as null.
    for (const auto& text : {"{" + note_fields + "}", "{" + note_fields + R"(,"spent_in":null,"spent_height":null})"}) {
        auto note = read_one<NoteRec>(text, read_note_rec);
        ASSERT_TRUE(note.has_value()) << note.error();
        EXPECT_FALSE(note->spent_in || note->spent_height);
        EXPECT_EQ(write_one(*note, write_note_rec), "{" + note_fields + R"(,"spent_in":null,"spent_height":null})");
    }

    // Omits height and time, pairs an output with a null address, and uses a negative balance to
    // show that this number is signed.
    auto tx = read_one<TxInfo>(
        R"({"txid":"t","coinbase":true,"inputs":[],"outputs":[[5,null],[6,"t1x"]],"sapling_spends":0,"sapling_value_balance":-3,"sent_to":[["zs",4]]})",
        read_tx_info);
    ASSERT_TRUE(tx.has_value()) << tx.error();
    EXPECT_FALSE(tx->height || tx->time);
    EXPECT_EQ(write_one(*tx, write_tx_info),
              R"({"txid":"t","height":null,"time":null,"coinbase":true,"inputs":[],"outputs":[[5,null],[6,"t1x"]],)"
              R"("sapling_spends":0,"sapling_value_balance":-3,"sent_to":[["zs",4]]})");
    // An empty sent_to list must still be present; unlike height and time it has no default.
    EXPECT_EQ(read_one<TxInfo>(R"({"txid":"t","coinbase":true,"inputs":[],"outputs":[],"sapling_spends":0,"sapling_value_balance":0})",
                               read_tx_info)
                  .error(),
              "missing field `sent_to` at line 1 column 98");
    EXPECT_EQ(read_one<TxInfo>(R"({"txid":"t","inputs":[["a"]]})", read_tx_info).error(),
              "invalid length 1, expected a tuple of size 2 at line 1 column 27");

    const std::string point = R"({"height":5,"block_hash":"h","tree":"000000","notes":[]})";
    auto as_object = read_one<ScanPoint>(point, read_scan_point);
    auto as_array = read_one<ScanPoint>(R"([5,"h","000000",[]])", read_scan_point);
    ASSERT_TRUE(as_object.has_value() && as_array.has_value());
    EXPECT_EQ(*as_object, *as_array);
    EXPECT_EQ(read_one<ScanPoint>(R"([5,"h","000000"])", read_scan_point).error(),
              "invalid length 3, expected struct ScanPoint with 4 elements at line 1 column 16");

    // tip and txs may be left out, while history is required even when empty.
    for (const auto& text : {std::string(R"({"birthday":1,"next_diversifier":0,"history":[]})"),
                             std::string(R"({"birthday":1,"next_diversifier":0,"tip":null,"history":[],"txs":{}})")}) {
        auto s = read_one<SaplingState>(text, read_sapling_state);
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_FALSE(s->tip);
        EXPECT_TRUE(s->txs.empty());
    }
    // This is 2^128 - 1, the largest u128. The current_diversifier used with it is 2^64, one more
    // than 64 bits can hold, so a reader that went through a 64-bit integer or a double would fail
    // here.
    const std::string max = "340282366920938463463374607431768211455";
    auto big = read_one<SaplingState>(R"({"birthday":1,"next_diversifier":)" + max + R"(,"current_diversifier":18446744073709551616,"tip":)" +
                                          point + R"(,"history":[]})",
                                      read_sapling_state);
    ASSERT_TRUE(big.has_value()) << big.error();
    EXPECT_EQ(big->next_diversifier, ~json::u128{0});
    EXPECT_EQ(*big->current_diversifier, json::u128{1} << 64);
    EXPECT_EQ(write_one(*big, write_sapling_state),
              R"({"birthday":1,"next_diversifier":)" + max + R"(,"current_diversifier":18446744073709551616,"tip":)" +
                  point + R"(,"history":[],"txs":{}})");
}
