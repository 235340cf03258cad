// The records the pages send, read strictly with the reader's messages, and
// the JSON forms of the records sent to the pages.

#include "app/src/display/page_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json = wallet::json;

namespace {

// Feeds JSON texts to the strict record readers and compares the fields read, or the exact refusal
// message, with what is expected; then compares the written form of the records sent to the pages
// byte for byte. Refusals go through one helper that runs a reader and returns its message, so a
// table of text and message pairs covers them. The settings view goes both ways, so it is also
// written and read back.
template <class T, class Read>
std::string error_of(std::string_view text, Read read)
{
    // A text that is accepted by mistake gives "<read>", which equals no expected message, so the
    // comparison fails and shows what happened.
    auto got = json::read_document<T>(text, read);
    return got ? std::string("<read>") : got.error().message;
}

TEST(SendRequestReader, DefaultsAndRefusals)
{
    // Just `to` and `max` are required. A missing amount or memo stays empty, and a missing
    // fromShielded reads as false.
    auto q = json::read_document<app::SendRequest>(R"({"to":"tmX","max":true})", app::read_send_request);
    ASSERT_TRUE(q) << q.error().text();
    EXPECT_EQ(q->to, "tmX");
    EXPECT_FALSE(q->amount);
    EXPECT_FALSE(q->memo);
    EXPECT_TRUE(q->max);
    EXPECT_FALSE(q->from_shielded);

    // The unknown member `extra` is skipped along with its nested array.
    q = json::read_document<app::SendRequest>(
        R"({"to":"zs1","amount":"1.5","max":false,"memo":"hi","fromShielded":true,"extra":[1]})", app::read_send_request);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->amount, "1.5");
    EXPECT_EQ(q->memo, "hi");
    EXPECT_TRUE(q->from_shielded);

    // An amount has to be text, so the number 1.5 is refused. Leaving fromShielded out is allowed
    // but null is not, and a repeated member is an error here, unlike in the bridge's message,
    // where the later one wins.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"to":"tmX","amount":"1"})", "missing field `max`"},
        {R"({"max":true})", "missing field `to`"},
        {R"({"to":5,"max":true})", "invalid type: integer `5`, expected a string"},
        {R"({"to":"a","max":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"to":"a","max":true,"to":"b"})", "duplicate field `to`"},
        {R"({"to":"a","max":true,"amount":1.5})", "invalid type: floating point `1.5`, expected a string"},
        {R"({"to":"a","max":true,"fromShielded":null})", "invalid type: null, expected a boolean"},
        {R"("x")", "invalid type: string \"x\", expected struct SendRequest"},
        {R"([1,2])", "invalid type: sequence, expected struct SendRequest"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(error_of<app::SendRequest>(text, app::read_send_request), message) << text;
}

TEST(AnswerReader, Refusals)
{
    // The second answer has its members in the other order, which must make no difference.
    auto a = json::read_document<std::vector<app::Answer>>(R"([{"n":3,"w":"abandon"},{"w":"art","n":24}])",
                                                          app::read_answers);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ((*a)[1].n, 24u);
    EXPECT_EQ((*a)[1].w, "art");
    // A fraction is the wrong type, while -1 is a whole number of the wrong value, so the two
    // messages differ.
    EXPECT_EQ(error_of<app::Answer>(R"({"n":2.5,"w":"x"})", app::read_answer),
              "invalid type: floating point `2.5`, expected usize");
    EXPECT_EQ(error_of<app::Answer>(R"({"n":-1,"w":"x"})", app::read_answer),
              "invalid value: integer `-1`, expected usize");
    EXPECT_EQ(error_of<app::Answer>(R"({"n":1})", app::read_answer), "missing field `w`");
    EXPECT_EQ(error_of<app::Answer>("7", app::read_answer), "invalid type: integer `7`, expected struct Answer");
    // A single answer is not taken as a list of one.
    EXPECT_EQ(error_of<std::vector<app::Answer>>(R"({"n":1})", app::read_answers),
              "invalid type: map, expected a sequence");
}

TEST(SettingsViewReader, DefaultsAliasesAndRefusals)
{
    // The three members left out here, customUrl, allowUnshieldedCoinbase and publicUrl, take
    // empty or false values. The settings file reader does accept the older option name; this
    // reader does not.
    auto v = json::read_document<app::SettingsView>(
        R"({"network":"Regtest","nodeMode":"OwnNode","rpcPort":18732,"cookiePath":"/c","regtestCoinbaseSpendable":true})",
        app::read_settings_view);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->network, chain::Network::Regtest);
    EXPECT_EQ(v->node_mode, wallet::RpcMode::OwnNode);
    EXPECT_EQ(v->rpc_port, 18732);
    EXPECT_EQ(v->cookie_path, "/c");
    EXPECT_EQ(v->custom_url, "");
    EXPECT_FALSE(v->allow_unshielded_coinbase);  // the unknown alias is ignored
    EXPECT_EQ(v->public_url, "");

    // Shared by the case below that varies the network alone, so nothing else in that text can
    // cause the refusal.
    const std::string base = R"("nodeMode":"Public","rpcPort":1,"cookiePath":"")";
    // Variant names match by exact case, so `testnet` is unknown. Port 65536 is one above the
    // largest 16-bit value and is refused, not cut down.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"network":"testnet",)" + base + "}",
         "unknown variant `testnet`, expected one of `Testnet`, `Regtest`, `Mainnet`"},
        {R"({"network":"Testnet","nodeMode":"Own","rpcPort":1,"cookiePath":""})",
         "unknown variant `Own`, expected one of `Public`, `OwnNode`, `Custom`"},
        {R"({"network":"Testnet","nodeMode":"Public","rpcPort":65536,"cookiePath":""})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"network":"Testnet","nodeMode":"Public","rpcPort":1,"cookiePath":null})",
         "invalid type: null, expected a string"},
        {R"({"network":"Testnet","nodeMode":"Public","rpcPort":1})", "missing field `cookiePath`"},
        {"null", "invalid type: null, expected struct SettingsView"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(error_of<app::SettingsView>(text, app::read_settings_view), message) << text;

    // Written in member order, and read back the same.
    app::SettingsView w{chain::Network::Testnet, wallet::RpcMode::Custom, 18232, "/k", "https://n.example", true,
                        "https://pub.example"};
    // No member has an empty or false value here, so one lost in writing or reading would show in
    // the comparisons.
    const std::string text = app::to_json_text(w);
    EXPECT_EQ(text,
              R"({"network":"Testnet","nodeMode":"Custom","rpcPort":18232,"cookiePath":"/k","customUrl":"https://n.example","allowUnshieldedCoinbase":true,"publicUrl":"https://pub.example"})");
    EXPECT_EQ(*json::read_document<app::SettingsView>(text, app::read_settings_view), w);
}

TEST(PageRecordWriters, ExactForms)
{
    // An unmined row has no time or height; both are written as null and not left out, so the page
    // finds the same members in each row. The minus sign is U+2212 and goes out as plain UTF-8,
    // not as an escape.
    app::TxRow unmined{"out", "Sent to a", "Pending", "\u22121.00000000", std::nullopt, std::nullopt, 0, "ab"};
    EXPECT_EQ(app::to_json_text(unmined),
              "{\"dir\":\"out\",\"label\":\"Sent to a\",\"tag\":\"Pending\",\"amt\":\"\u22121.00000000\","
              "\"time\":null,\"height\":null,\"confirmations\":0,\"txid\":\"ab\"}");
    app::TxRow mined = unmined;
    // A negative time must keep its sign. The search text also fixes that height follows time
    // directly.
    mined.time = -5;
    mined.height = 7;
    EXPECT_NE(app::to_json_text(mined).find("\"time\":-5,\"height\":7,"), std::string::npos);
    // The three flags are set by position, so the mixed values true, false, true would reveal some
    // swaps but not one of the first and third.
    EXPECT_EQ(app::to_json_text(app::AppStateView{true, false, true, chain::Network::Regtest}),
              R"({"hasWallet":true,"unlocked":false,"needsBackup":true,"network":"Regtest"})");
    EXPECT_EQ(app::to_json_text(app::AddressView{"tmX", 2, "1001"}), R"({"addr":"tmX","size":2,"qr":"1001"})");
    EXPECT_EQ(app::to_json_text(app::ChallengeQuestion{3, {"a", "b"}}), R"({"n":3,"opts":["a","b"]})");
    EXPECT_EQ(app::to_json_text(app::HistoryView{}), R"({"rows":[],"note":""})");
    // The counts of inputs and notes are strings in this record, so they are written in quotes;
    // `sweep` is a real boolean.
    EXPECT_EQ(app::to_json_text(app::PreviewView{"id1", "tmX", "1.00000000 VLN", "0.00010000 VLN", "1.00010000 VLN",
                                                 "None", "1", "", false, "transparent", "", "0"}),
              R"({"id":"id1","to":"tmX","amount":"1.00000000 VLN","fee":"0.00010000 VLN","total":"1.00010000 VLN","change":"None","inputs":"1","dust":"","sweep":false,"kind":"transparent","memo":"","notes":"0"})");
    // A plain list of strings uses the same writer, and the quote inside the text is escaped.
    EXPECT_EQ(app::to_json_text(std::vector<std::string>{"x\"y"}), R"(["x\"y"])");
}

}  // namespace
