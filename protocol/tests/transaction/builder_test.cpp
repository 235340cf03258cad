#include <gtest/gtest.h>

#include <secp256k1.h>

#include "chain_protocol/src/value/amount.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/builder.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "protocol/tests/transaction/vectors.hpp"

using namespace protocol::tx;
using chain::ConsensusBranch;
using protocol::script::p2pkh_script;
using protocol::script::p2sh_script;
using txtest::hex;
using txtest::unhex;

namespace {

std::array<std::uint8_t, 32> key_of(std::uint8_t last)
{
    std::array<std::uint8_t, 32> k{};
    k[31] = last;
    k[0] = last == 1 ? 0 : 0x42;
    return k;
}

OutPoint outpoint(std::uint8_t fill, std::uint32_t index)
{
    OutPoint p;
    p.txid.fill(fill);
    p.index = index;
    return p;
}

// The parts of a standard P2PKH signature script.
struct ScriptSigParts {
    std::vector<std::uint8_t> der;
    std::uint8_t hash_type = 0;
    std::vector<std::uint8_t> pubkey;
};

ScriptSigParts split_script_sig(const std::vector<std::uint8_t>& s)
{
    ScriptSigParts parts;
    if (s.empty() || s[0] + 2u > s.size()) return parts;
    const std::size_t sig_len = s[0];
    parts.der.assign(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(sig_len));
    parts.hash_type = s[sig_len];
    const std::size_t key_len = s[sig_len + 1];
    if (sig_len + 2 + key_len != s.size()) return {};
    parts.pubkey.assign(s.begin() + static_cast<std::ptrdiff_t>(sig_len + 2), s.end());
    return parts;
}

}  // namespace

TEST(TransparentBuilder, SignedTransactionVerifiesAgainstTheIndependentDigest)
{
    const std::array<std::uint8_t, 20> recipient_hash{0x11, 0x22, 0x33};
    const std::array<std::uint8_t, 20> change_hash{0x44, 0x55};
    const auto k1 = key_of(1), k2 = key_of(7);

    TransparentBuilder builder(ConsensusBranch::Nu6, 1234);
    ASSERT_TRUE(builder.add_p2pkh_input(outpoint(0xAA, 0), 60'000, k1));
    ASSERT_TRUE(builder.add_p2pkh_input(outpoint(0xBB, 3), 50'000, k2));
    ASSERT_TRUE(builder.add_output(p2sh_script(recipient_hash), 80'000));
    ASSERT_TRUE(builder.add_output(p2pkh_script(change_hash), 15'000));
    EXPECT_EQ(*builder.fee(), 15'000u);
    auto built = builder.build();
    ASSERT_TRUE(built) << built.error().message;

    // Read back from the bytes alone.
    auto read = read_transaction(built->bytes, ConsensusBranch::Nu6);
    ASSERT_TRUE(read) << read.error().message;
    const Transaction& tx = read->tx;
    EXPECT_EQ(read->txid, built->txid);
    EXPECT_EQ(tx, built->tx);
    EXPECT_EQ(tx.version, 5u);
    EXPECT_EQ(tx.consensus_branch_id, 0x01524D5Au);
    EXPECT_EQ(tx.lock_time, 0u);
    EXPECT_EQ(tx.expiry_height, 1234u);
    EXPECT_FALSE(tx.sapling || tx.orchard || tx.sprout);
    ASSERT_EQ(tx.inputs.size(), 2u);
    EXPECT_EQ(tx.inputs[1].prevout, outpoint(0xBB, 3));
    ASSERT_EQ(tx.outputs.size(), 2u);
    EXPECT_EQ(tx.outputs[0].script_pubkey, p2sh_script(recipient_hash));
    EXPECT_EQ(tx.outputs[1].value, 15'000u);

    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::vector<ScriptSigParts> parts;
    std::vector<TxOut> spent;
    const std::uint64_t values[] = {60'000, 50'000};
    for (std::size_t i = 0; i < 2; ++i) {
        parts.push_back(split_script_sig(tx.inputs[i].script_sig));
        ASSERT_EQ(parts[i].pubkey.size(), 33u);
        spent.push_back(TxOut{values[i], p2pkh_script(protocol::hash::hash160(parts[i].pubkey))});
    }
    // The key of secret 1 is the generator, whose HASH160 is well known.
    EXPECT_EQ(hex(parts[0].pubkey), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    EXPECT_EQ(hex(protocol::hash::hash160(parts[0].pubkey)), "751e76e8199196d454941c45d1b3a323f1433bd6");

    auto hasher = SignatureHasher::create(tx, spent);
    ASSERT_TRUE(hasher);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        EXPECT_EQ(parts[i].hash_type, SIGHASH_ALL);
        secp256k1_ecdsa_signature sig;
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(ctx, &sig, parts[i].der.data(), parts[i].der.size()));
        // Already low S: normalising changes nothing.
        EXPECT_EQ(secp256k1_ecdsa_signature_normalize(ctx, nullptr, &sig), 0);
        secp256k1_pubkey pub;
        ASSERT_TRUE(secp256k1_ec_pubkey_parse(ctx, &pub, parts[i].pubkey.data(), parts[i].pubkey.size()));
        const auto digest = *hasher->transparent_digest(i, SIGHASH_ALL);
        EXPECT_EQ(secp256k1_ecdsa_verify(ctx, &sig, digest.data(), &pub), 1);
        // The signature is bound to its own input.
        const auto other = *hasher->transparent_digest(1 - i, SIGHASH_ALL);
        EXPECT_EQ(secp256k1_ecdsa_verify(ctx, &sig, other.data(), &pub), 0);
    }
    secp256k1_context_destroy(ctx);
}

TEST(TransparentBuilder, RefusesBadInputsOutputsAndShapes)
{
    std::array<std::uint8_t, 32> zero{};
    std::array<std::uint8_t, 32> order = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                          0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
    const auto good = key_of(3);
    const std::array<std::uint8_t, 20> h{};
    TransparentBuilder b(ConsensusBranch::Nu6, 10);
    EXPECT_EQ(b.add_p2pkh_input(outpoint(1, 0), 1, zero).error().message, "invalid secret key");
    EXPECT_EQ(b.add_p2pkh_input(outpoint(1, 0), 1, order).error().message, "invalid secret key");
    EXPECT_EQ(b.add_p2pkh_input(outpoint(1, 0), 1, std::span(good).first(31)).error().message,
              "secret key must be 32 bytes");
    EXPECT_EQ(b.add_p2pkh_input(outpoint(1, 0), chain::MAX_MONEY + 1, good).error().message, "input value out of range");
    OutPoint null_point = outpoint(0, 0xFFFFFFFF);
    EXPECT_EQ(b.add_p2pkh_input(null_point, 1, good).error().message, "input spends the null outpoint");
    EXPECT_EQ(b.add_output(p2pkh_script(h), chain::MAX_MONEY + 1).error().message, "output value out of range");
    EXPECT_EQ(b.build().error().message, "no transparent inputs");
    ASSERT_TRUE(b.add_p2pkh_input(outpoint(1, 0), 1000, good));
    EXPECT_EQ(b.build().error().message, "no transparent outputs");
    ASSERT_TRUE(b.add_output(p2pkh_script(h), 1001));
    EXPECT_EQ(b.build().error().message, "outputs exceed inputs");

    TransparentBuilder old(ConsensusBranch::Canopy, 10);
    ASSERT_TRUE(old.add_p2pkh_input(outpoint(1, 0), 1000, good));
    ASSERT_TRUE(old.add_output(p2pkh_script(h), 500));
    EXPECT_EQ(old.build().error().message, "branch cannot carry a version 5 transaction");
}

TEST(TransparentBuilder, SignerRefusesAKeyThatDoesNotOwnTheSpentOutput)
{
    const auto key = key_of(9);
    Transaction tx;
    tx.inputs.push_back(TxIn{outpoint(5, 1), {}, 0xFFFFFFFF});
    tx.outputs.push_back(TxOut{100, p2pkh_script(std::array<std::uint8_t, 20>{})});
    std::vector<TxOut> spent{TxOut{200, p2pkh_script(std::array<std::uint8_t, 20>{1})}};
    std::vector<platform::SecretBytes> keys;
    keys.emplace_back(std::span<const std::uint8_t>(key));
    protocol::secp256k1::Context ctx;
    auto r = sign_p2pkh_inputs(ctx, tx, spent, keys);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "input 0: key does not match the spent output");
    EXPECT_TRUE(tx.inputs[0].script_sig.empty());
}
