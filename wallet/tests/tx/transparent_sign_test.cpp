// Signing transparent plans and the comparison of the signed bytes with the
// plan.

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <map>
#include <string>
#include <vector>

#include "chain_protocol/src/value/amount.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "wallet/src/tx/transparent_sign.hpp"

using namespace wallet;
namespace tx = protocol::tx;
using chain::Network;

namespace {

// Written in display order with one non-zero byte at the end, so a missing byte reversal is
// obvious: txid_from_hex must put 0xab at index 0.
const std::string TXID_1 = "00000000000000000000000000000000000000000000000000000000000000ab";
const std::string TXID_2 = "1122334455667788990011223344556677889900112233445566778899aabbcc";

// Builds a 32-byte big-endian scalar whose value is the given number. secret(1) and secret(2) are
// valid secp256k1 keys, while secret(0) is the zero scalar, which the curve library refuses as a
// key.
platform::SecretBytes secret(std::uint8_t last)
{
    platform::SecretBytes s(32);
    s.data()[31] = last;
    return s;
}

// The result is dereferenced unchecked, so the argument must give a valid key; 0 must not be
// passed here.
std::string address_of(std::uint8_t last)
{
    return *secret_key_address(Network::Testnet, secret(last).span());
}

// Keys 1 and 2 are the wallet's.
KeyLookup wallet_keys()
{
    // Finds the key by deriving the address of each candidate and comparing the text. An address
    // of neither key gives nullopt, which the signer reports as "no key for" that address.
    return [](std::string_view address) -> std::optional<platform::SecretBytes> {
        for (std::uint8_t k : {1, 2})
            if (address == address_of(k)) return secret(k);
        return std::nullopt;
    };
}

// The recipient and the change differ in both hash and script kind, so swapping the two outputs
// cannot go unnoticed.
const TransparentAddress RECIPIENT{TransparentKind::P2sh, PubkeyHash{0x11, 0x12, 0x13}};
const PubkeyHash CHANGE{0x22, 0x23};

TransparentPlan plan_with_change()
{
    // The plan balances: 60'000 + 50'000 in, and 70'000 + 10'000 + 30'000 = 110'000 out. The
    // refusal and mismatch tests start from this plan and change one aspect at a time. Its inputs
    // belong to different keys, so signing needs a lookup per input.
    TransparentPlan p;
    p.inputs = {SpendableUtxo{TXID_1, address_of(1), 60'000, 10, 5}, SpendableUtxo{TXID_2, address_of(2), 50'000, 0, 6}};
    p.amount = 70'000;
    p.fee = 10'000;
    p.change = 30'000;
    return p;
}

// 54 to the recipient from 10,107: the remainder 53 is dust and goes to the fee.
TransparentPlan plan_without_change()
{
    // The dust is already part of the fee, not an extra amount: 54 + 10'053 = 10'107, where the
    // fee is 10'000 plus the 53 of dust. The change field is left at its default, which the
    // signing test reads as no change output.
    TransparentPlan p;
    p.inputs = {SpendableUtxo{TXID_2, address_of(2), 10'107, 3, 6}};
    p.amount = 54;
    p.fee = 10'053;
    p.dust = 53;
    return p;
}

// Success maps to the word "signed", so a case that should have failed but did not shows up as an
// ordinary text mismatch. Errors read as name, colon, text, for example "Internal: amount out of
// range".
std::string error_text(const std::expected<SignedTransparentTx, WalletError>& r)
{
    return r ? std::string("signed") : std::string(r.error().name()) + ": " + r.error().text();
}

// Copies the bytes into a vector, because the scripts of tx::TxOut are owned while the span may
// point into a temporary that ends with the calling expression.
std::vector<std::uint8_t> script_bytes(std::span<const std::uint8_t> s)
{
    return {s.begin(), s.end()};
}

}  // namespace

TEST(TxidFromHex, DisplayOrderAndFailures)
{
    // The text runs from the most significant byte, the array from the least significant one. The
    // last two digits therefore land at index 0 and the first two at index 31.
    auto id = txid_from_hex(TXID_1);
    ASSERT_TRUE(id);
    EXPECT_EQ((*id)[0], 0xab);
    EXPECT_EQ((*id)[31], 0x00);
    // The digits of TXID_2 with its letters in upper case; both spellings must decode to the same
    // bytes.
    auto upper = txid_from_hex("1122334455667788990011223344556677889900112233445566778899AABBCC");
    ASSERT_TRUE(upper);
    EXPECT_EQ(*upper, *txid_from_hex(TXID_2));
    EXPECT_EQ((*upper)[0], 0xcc);
    EXPECT_EQ((*upper)[31], 0x11);

    // In turn: 63 digits, 65 digits, 64 characters that are not hex, a leading blank that keeps
    // the length at 64, and the empty text. The third and fourth have the right length, so a
    // length check alone would let them through.
    for (const std::string& bad : {TXID_1.substr(1), TXID_1 + "0", std::string(64, 'g'), " " + TXID_1.substr(1),
                                  std::string()}) {
        const auto r = txid_from_hex(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), WalletError::internal("bad txid " + bad));
    }
}

TEST(CheckMoneyRange, Bounds)
{
    // Both ends of the range are inclusive, and an accepted amount is returned unchanged. One unit
    // above MAX_MONEY is the first value refused.
    EXPECT_EQ(check_money_range(0), 0u);
    EXPECT_EQ(check_money_range(chain::MAX_MONEY), chain::MAX_MONEY);
    EXPECT_EQ(check_money_range(chain::MAX_MONEY + 1).error(), WalletError::internal("amount out of range"));
}

// Reads the signed bytes back with the transaction parser and checks them field by field against
// the plan. The signatures are then verified with secp256k1 directly, so the test does not depend
// on the signer's own view of its result.
TEST(SignTransparent, SignedBytesReparseAndMatchThePlan)
{
    struct Case {
        const char* name;
        TransparentPlan plan;
        TransparentAddress recipient;
    };
    // Together the cases cover two inputs and one, both recipient kinds, and a transaction with
    // and without a change output.
    const std::vector<Case> cases = {
        {"with change to P2SH", plan_with_change(), RECIPIENT},
        {"no change to P2PKH", plan_without_change(), TransparentAddress{TransparentKind::P2pkh, PubkeyHash{0x44}}},
    };
    // Parsing and verifying need no signing capability, so a context without flags is enough.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Height 1 selects the consensus branch, and 777 has to come back as the expiry height.
        const auto signed_tx = sign_transparent_tx(c.plan, 1, 777, c.recipient, CHANGE, wallet_keys());
        ASSERT_TRUE(signed_tx) << error_text(signed_tx);
        auto read = tx::read_transaction(signed_tx->bytes, chain::ConsensusBranch::Nu6);
        ASSERT_TRUE(read);
        const auto& t = read->tx;
        // The reader computes its txid from the bytes, so this ties the reported id to what was
        // actually serialized.
        EXPECT_EQ(signed_tx->txid, chain::txid_hex(read->txid));
        EXPECT_EQ(signed_tx->txid.size(), 64u);
        EXPECT_EQ(t.version, 5u);
        EXPECT_EQ(t.consensus_branch_id, 0x01524D5Au);
        EXPECT_EQ(t.lock_time, 0u);
        EXPECT_EQ(t.expiry_height, 777u);
        EXPECT_FALSE(t.sapling || t.orchard || t.sprout);

        // Inputs in plan order, each spending its outpoint.
        ASSERT_EQ(t.inputs.size(), c.plan.inputs.size());
        // The ZIP-244 digest of a transparent input commits to the values and scripts of all spent
        // outputs. The list must therefore be complete and in input order before the hasher is
        // created.
        std::vector<tx::TxOut> spent;
        for (std::size_t i = 0; i < t.inputs.size(); ++i) {
            EXPECT_EQ(t.inputs[i].prevout.txid, *txid_from_hex(c.plan.inputs[i].txid));
            EXPECT_EQ(t.inputs[i].prevout.index, c.plan.inputs[i].vout);
            const auto key = *public_key_of(secret(c.plan.inputs[i].address == address_of(1) ? 1 : 2).span());
            spent.push_back(tx::TxOut{c.plan.inputs[i].value, script_bytes(p2pkh_script(pubkey_hash(key)))});
        }
        // Payment first, then change when there is any.
        std::vector<tx::TxOut> want{{c.plan.amount, transparent_script(c.recipient)}};
        // A change of zero means that there is no change output, not an output of value 0.
        if (c.plan.change) want.push_back({c.plan.change, script_bytes(p2pkh_script(CHANGE))});
        EXPECT_EQ(t.outputs, want);

        // Every signature script is <DER || 0x01> <compressed key> and the
        // signature verifies over the ZIP-244 digest of its input.
        auto hasher = tx::SignatureHasher::create(t, spent);
        ASSERT_TRUE(hasher);
        for (std::size_t i = 0; i < t.inputs.size(); ++i) {
            const auto& s = t.inputs[i].script_sig;
            ASSERT_GT(s.size(), 36u);
            // The first byte is the push length of the signature including its hash type byte.
            // With a length of 71 the script has 106 bytes: the DER part is at 1 to 70, the hash
            // type at 71, the key length at 72 and the key at 73 to 105. The size check below
            // keeps the later indexing in bounds.
            const std::size_t sig_len = s[0];
            ASSERT_EQ(s.size(), 1 + sig_len + 1 + 33);
            EXPECT_EQ(s[sig_len], 0x01);  // SIGHASH_ALL
            EXPECT_EQ(s[1 + sig_len], 33);
            secp256k1_ecdsa_signature sig;
            // One byte less than the push, because the hash type is not part of the DER encoding.
            ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(ctx, &sig, s.data() + 1, sig_len - 1));
            secp256k1_pubkey pub;
            ASSERT_TRUE(secp256k1_ec_pubkey_parse(ctx, &pub, s.data() + 2 + sig_len, 33));
            const auto digest = *hasher->transparent_digest(i, 0x01);
            // secp256k1 accepts only signatures with a low S here, so this also proves that the
            // signer produces the normalized form.
            EXPECT_EQ(secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &pub), 1);
        }
        EXPECT_TRUE(check_signed_tx(signed_tx->bytes, c.plan, c.recipient, CHANGE));
    }
    secp256k1_context_destroy(ctx);
}

TEST(SignTransparent, KeyOfTheGenerator)
{
    // Secret 1 is the generator point, whose HASH160 is well known.
    EXPECT_EQ(pubkey_hash(*public_key_of(secret(1).span())),
              (PubkeyHash{0x75, 0x1e, 0x76, 0xe8, 0x19, 0x91, 0x96, 0xd4, 0x54, 0x94,
                          0x1c, 0x45, 0xd1, 0xb3, 0xa3, 0x23, 0xf1, 0x43, 0x3b, 0xd6}));
}

TEST(SignTransparent, Refusals)
{
    // Applies one change to a fresh copy of the balanced plan, so no case can affect another.
    const auto with = [](auto change) {
        auto p = plan_with_change();
        change(p);
        return p;
    };
    // The lookup succeeds for any address but hands out an unusable key, which moves the failure
    // from finding the key to signing with it.
    const KeyLookup zero_key = [](std::string_view) -> std::optional<platform::SecretBytes> { return secret(0); };
    struct Case {
        const char* name;
        TransparentPlan plan;
        std::uint32_t height;
        std::optional<PubkeyHash> change;
        KeyLookup keys;
        std::string want;
    };
    // The cases also pin the order of the checks. The first one has both an unbalanced plan and
    // height 0, and must report the plan.
    const std::vector<Case> cases = {
        {"plan check first", with([](auto& p) { p.fee += 1; }), 0, CHANGE, wallet_keys(),
         "Internal: plan does not balance"},
        {"height 0 is Sprout", plan_with_change(), 0, CHANGE, wallet_keys(), "Internal: unexpected branch id 0x0"},
        {"no key", with([](auto& p) { p.inputs[1].address = "tmUnknown"; }), 1, CHANGE, wallet_keys(),
         "Internal: no key for tmUnknown"},
        {"no lookup at all", plan_with_change(), 1, CHANGE, KeyLookup{}, "Internal: no key for " + address_of(1)},
        // A missing key is found before the missing change address.
        {"no key before no change address", with([](auto& p) { p.inputs[1].address = "tmUnknown"; }), 1,
         std::nullopt, wallet_keys(), "Internal: no key for tmUnknown"},
        {"change without change address", plan_with_change(), 1, std::nullopt, wallet_keys(),
         "Internal: change without change address"},
        {"63-digit txid", with([](auto& p) { p.inputs[0].txid = TXID_1.substr(1); }), 1, CHANGE, wallet_keys(),
         "Internal: bad txid " + TXID_1.substr(1)},
        {"input above MAX_MONEY", with([](auto& p) {
             // The payment is raised along with the input to keep the plan balanced. It becomes
             // MAX_MONEY + 10'001, so the balance check passes and the range check is reached.
             p.inputs[0].value = chain::MAX_MONEY + 1;
             p.amount = chain::MAX_MONEY + 1 + 50'000 - 10'000 - 30'000;
         }),
         1, CHANGE, wallet_keys(), "Internal: amount out of range"},
        {"payment above MAX_MONEY", with([](auto& p) {
             // Each input is within range here, but the payment is not. Inputs of MAX_MONEY +
             // 100'000 equal the payment plus 10'000 fee and 30'000 change.
             p.inputs[0].value = chain::MAX_MONEY;
             p.inputs[1].value = 100'000;
             p.amount = chain::MAX_MONEY + 60'000;
         }),
         1, CHANGE, wallet_keys(), "Internal: amount out of range"},
        {"invalid secret key", plan_with_change(), 1, CHANGE, zero_key, "Internal: input: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = sign_transparent_tx(c.plan, c.height, 100, RECIPIENT, c.change, c.keys);
        const auto text = error_text(r);
        // A wanted text ending in ": " is only a prefix. Something must follow it, but the wording
        // of that detail is left open.
        if (c.want.ends_with(": "))
            EXPECT_TRUE(text.starts_with(c.want) && text.size() > c.want.size()) << text;
        else
            EXPECT_EQ(text, c.want);
    }
    // Every height from 1 on is Nu6.
    EXPECT_TRUE(sign_transparent_tx(plan_with_change(), 4'000'000'000u, 0, RECIPIENT, CHANGE, wallet_keys()));
}

TEST(CheckSignedTx, Mismatches)
{
    const auto plan = plan_with_change();
    const auto signed_tx = sign_transparent_tx(plan, 10, 100, RECIPIENT, CHANGE, wallet_keys());
    ASSERT_TRUE(signed_tx) << error_text(signed_tx);
    // The parsed form of a valid transaction is the template that the altered ones are copied
    // from.
    const auto good = tx::read_transaction(signed_tx->bytes, chain::ConsensusBranch::Nu6)->tx;

    // Alters a copy and serializes it without signing again. The old signatures stay in place, so
    // the wanted errors have to come from comparing fields with the plan. EXPECT is used because
    // ASSERT cannot return from a lambda that yields a value.
    const auto rewrite = [&](auto change) {
        auto t = good;
        change(t);
        auto bytes = tx::write_transaction(t);
        EXPECT_TRUE(bytes) << bytes.error().message;
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    };
    // The opposite approach: the signed bytes stay as they are and the plan moves away from them.
    const auto replan = [&](auto change) {
        auto p = plan;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        TransparentPlan plan;
        std::optional<PubkeyHash> change;
        std::string want;  // a text ending in ": " is a prefix
    };
    auto truncated = signed_tx->bytes;
    truncated.pop_back();
    const std::vector<Case> cases = {
        {"as signed", signed_tx->bytes, plan, CHANGE, ""},
        {"truncated", truncated, plan, CHANGE, "reparse: "},
        {"version 4", rewrite([](tx::Transaction& t) {
             // The group id changes with the version so that the bytes still parse and the version
             // comparison is what refuses them.
             t.version = 4;
             t.version_group_id = tx::V4_VERSION_GROUP_ID;
         }),
         plan, CHANGE, "reparsed tx has wrong version/branch"},
        {"Nu5 branch", rewrite([](tx::Transaction& t) { t.consensus_branch_id = chain::branch_id(chain::ConsensusBranch::Nu5); }),
         plan, CHANGE, "reparsed tx has wrong version/branch"},
        {"Sapling output", rewrite([](tx::Transaction& t) { t.sapling = tx::SaplingBundle{{}, {tx::SaplingOutput{}}, 0, {}}; }),
         plan, CHANGE, "unexpected shielded data"},
        {"no transparent part", rewrite([](tx::Transaction& t) {
             // With both lists empty the missing bundle must be reported, ahead of the input count
             // mismatch that would also apply.
             t.inputs.clear();
             t.outputs.clear();
         }),
         plan, CHANGE, "no transparent bundle"},
        {"input dropped", rewrite([](tx::Transaction& t) { t.inputs.pop_back(); }), plan, CHANGE,
         "input count mismatch"},
        {"change dropped", rewrite([](tx::Transaction& t) { t.outputs.pop_back(); }), plan, CHANGE,
         "output count mismatch"},
        {"outputs swapped", rewrite([](tx::Transaction& t) { std::swap(t.outputs[0], t.outputs[1]); }), plan, CHANGE,
         "output mismatch after signing"},
        {"payment value", rewrite([](tx::Transaction& t) { t.outputs[0].value -= 1; }), plan, CHANGE,
         "output mismatch after signing"},
        {"change script", signed_tx->bytes, plan, PubkeyHash{0x99}, "output mismatch after signing"},
        {"input values differ", signed_tx->bytes, replan([](TransparentPlan& p) { p.inputs[0].value += 1; }), CHANGE,
         "fee mismatch after signing"},
        {"fee above the cap", signed_tx->bytes, replan([](TransparentPlan& p) {
             // Inputs and fee rise by the same amount, so the difference still matches: 1'110'000
             // in minus 100'000 out is the planned fee of 1'010'000. The refusal must therefore
             // come from the limit on the fee.
             p.inputs[0].value += 1'000'000;
             p.fee += 1'000'000;
         }),
         CHANGE, "fee mismatch after signing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = check_signed_tx(c.bytes, c.plan, RECIPIENT, c.change);
        // An empty text marks the case that has to pass; it shows that the other cases fail
        // because of their change.
        if (c.want.empty()) {
            EXPECT_TRUE(r) << r.error().text();
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), WalletErrorKind::Internal);
        if (c.want.ends_with(": "))
            EXPECT_TRUE(r.error().text().starts_with(c.want)) << r.error().text();
        else
            EXPECT_EQ(r.error().text(), c.want);
    }
}
