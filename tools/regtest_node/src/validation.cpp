/*
 * Decides whether raw transaction bytes may enter the mempool, judged as if they were to be mined
 * in the block after the tip. The bytes are parsed, then go through form, expiry, transparent
 * inputs, outputs, Sapling and fee checks, and the first failure is returned as the RPC error. The
 * input step collects the spent outputs in input order, which the transparent and the shielded
 * digests both need later. Two running totals, in_total and out_total, gather the transparent
 * values and then the Sapling balance, and their difference is the fee. Chain and pool are only
 * read; the caller gets a MempoolEntry to add.
 */
#include "tools/regtest_node/src/validation.hpp"

#include <secp256k1.h>

#include <set>
#include <string>
#include <vector>

#include "chain_protocol/src/value/amount.hpp"
#include "protocol/src/ecdsa/secp256k1.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "protocol/src/transaction/fee.hpp"

namespace regtest {

using namespace protocol;

namespace {

// Shared by the signature failures of transparent inputs, so the answer does not tell which step
// failed.
constexpr const char* SCRIPT_FAILED =
    "mandatory-script-verify-flag-failed (Script evaluated without error but finished with a false/empty top stack "
    "element)";

bool is_defined_hash_type(std::uint8_t t)
{
    // Clears the ANYONECANPAY flag, so 0x81 is judged as 0x01 and passes, while 0x00 and 0x04 are
    // refused.
    const std::uint8_t base = t & ~tx::SIGHASH_ANYONECANPAY;
    return base == tx::SIGHASH_ALL || base == tx::SIGHASH_NONE || base == tx::SIGHASH_SINGLE;
}

// The signature script of a P2PKH spend: <signature + hash type> <public key>,
// both direct pushes, nothing else.
struct P2pkhSig {
    std::span<const std::uint8_t> der;
    std::uint8_t hash_type = 0;
    std::span<const std::uint8_t> pubkey;
};

// Splits the script by its two length bytes. With a 71-byte DER signature the first byte is 72,
// the hash type stands at index 72, the key length 33 at index 73, the key from index 74, and the
// whole script is 107 bytes. The returned spans point into the script, which must outlive them.
std::optional<P2pkhSig> read_p2pkh_sig(std::span<const std::uint8_t> script)
{
    if (script.empty()) return std::nullopt;
    const std::size_t sig_len = script[0];
    // 75 is the longest direct push. The size test also makes sure that the key's length byte can
    // be read.
    if (sig_len < 2 || sig_len > 75 || script.size() < 1 + sig_len + 1) return std::nullopt;
    const std::size_t key_len = script[1 + sig_len];
    // An exact total leaves no room for trailing bytes after the key.
    if ((key_len != 33 && key_len != 65) || script.size() != 2 + sig_len + key_len) return std::nullopt;
    P2pkhSig sig;
    sig.der = script.subspan(1, sig_len - 1);
    sig.hash_type = script[sig_len];
    sig.pubkey = script.subspan(2 + sig_len, key_len);
    return sig;
}

// Accepts only P2PKH outputs, so a coin of another script kind cannot be spent through this node.
// The digest is asked for last, through digest_for, because it depends on the hash type found in
// the script.
bool verify_p2pkh(const secp256k1::Context& ctx, const tx::TxOut& spent, std::span<const std::uint8_t> script_sig,
                  const std::function<std::optional<Hash32>(std::uint8_t)>& digest_for)
{
    const auto address = script::script_address(spent.script_pubkey);
    if (!address || address->kind != script::ScriptKind::P2pkh) return false;
    const auto sig = read_p2pkh_sig(script_sig);
    if (!sig || !is_defined_hash_type(sig->hash_type)) return false;
    // Ties the key to the coin; without this a valid signature by some other key would do.
    if (hash::hash160(sig->pubkey) != address->hash) return false;
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_parse(ctx.get(), &pub, sig->pubkey.data(), sig->pubkey.size())) return false;
    secp256k1_ecdsa_signature parsed;
    if (!secp256k1_ecdsa_signature_parse_der(ctx.get(), &parsed, sig->der.data(), sig->der.size())) return false;
    const auto digest = digest_for(sig->hash_type);
    if (!digest) return false;
    // Verification refuses a high S, as the node's standard rules do.
    return secp256k1_ecdsa_verify(ctx.get(), &parsed, digest->data(), &pub) == 1;
}

bool is_final(const tx::Transaction& t, std::uint32_t next_height)
{
    if (t.lock_time == 0) return true;
    // Lock times below 500,000,000 are heights; the node's clock for time
    // locks is its tip time, and every height-locked or time-locked
    // transaction counts as final once all its sequences are final.
    if (t.lock_time < 500'000'000 && t.lock_time < next_height) return true;
    for (const auto& in : t.inputs)
        if (in.sequence != 0xFFFFFFFF) return false;
    return true;
}

Outcome<std::uint64_t> add_value(std::uint64_t total, std::uint64_t value, const char* reason)
{
    // The value is tested by itself first, so adding it to a total already within MAX_MONEY cannot
    // wrap around 64 bits.
    if (value > chain::MAX_MONEY || total + value > chain::MAX_MONEY) return reject(REJECT_INVALID, reason);
    return total + value;
}

}  // namespace

Outcome<MempoolEntry> validate_transaction(const Chain& chain, const Mempool& pool, const SaplingVerifier& verifier,
                                           std::span<const std::uint8_t> bytes)
{
    const std::uint32_t next_height = chain.tip_height() + 1;
    const chain::ConsensusBranch branch = chain::branch_for_height(next_height);

    // 1. Form.
    auto read = tx::read_transaction(bytes, branch);
    if (!read) return rpc_fail(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    const tx::Transaction& t = read->tx;
    // Version 5 carries its own branch id, which must be that of the next block; a version 4
    // transaction is bound to the branch through its signature digest instead.
    if (t.version == 5 && t.consensus_branch_id != chain::branch_id(branch))
        return reject(REJECT_INVALID, "bad-tx-consensus-branch-id");
    if (t.version != 4 && t.version != 5) return reject(REJECT_INVALID, "bad-tx-version");
    // Known transactions are answered before the input checks, where a resend would otherwise show
    // up as a conflict or as missing inputs.
    if (pool.contains(read->txid)) return rpc_fail(RPC_TRANSACTION_ALREADY_IN_CHAIN, ALREADY_IN_MEMPOOL);
    if (chain.find_tx(read->txid)) return rpc_fail(RPC_TRANSACTION_ALREADY_IN_CHAIN, ALREADY_IN_CHAIN);
    if (t.is_coinbase()) return reject(REJECT_INVALID, "coinbase");
    if (t.sprout) return reject(REJECT_INVALID, "bad-txns-sprout-not-accepted");
    if (t.orchard) return reject(REJECT_INVALID, "bad-txns-orchard-not-accepted");
    // Something must fund the transaction: a transparent input or a Sapling spend. The next line
    // asks the same of its outputs.
    if (t.inputs.empty() && t.sapling_spend_count() == 0) return reject(REJECT_INVALID, "bad-txns-vin-empty");
    if (t.outputs.empty() && t.sapling_output_count() == 0) return reject(REJECT_INVALID, "bad-txns-vout-empty");

    // 2. Finality and expiry.
    if (!is_final(t, next_height)) return reject(REJECT_NONSTANDARD, "non-final");
    if (t.expiry_height >= 500'000'000) return reject(REJECT_INVALID, "bad-tx-expiry-height-too-high");
    // Zero means no expiry. The expiry height itself is still valid for mining, but the next test
    // also asks for a margin of EXPIRING_SOON_THRESHOLD blocks; this one comes first to give
    // expired transactions their own reason.
    if (t.expiry_height != 0 && next_height > t.expiry_height) return reject(REJECT_INVALID, "tx-overwinter-expired");
    if (t.expiry_height != 0 && next_height + EXPIRING_SOON_THRESHOLD > t.expiry_height)
        return reject(REJECT_INVALID, "tx-expiring-soon");

    // 3. Transparent inputs.
    std::vector<tx::TxOut> spent;
    std::set<tx::OutPoint, OutPointLess> seen;
    std::uint64_t in_total = 0;
    for (const auto& in : t.inputs) {
        if (in.prevout.is_null()) return reject(REJECT_INVALID, "bad-txns-prevout-null");
        // Without this, one coin listed twice would be counted twice in in_total.
        if (!seen.insert(in.prevout).second) return reject(REJECT_INVALID, "bad-txns-inputs-duplicate");
        // The transaction already in the pool keeps the coin; a conflicting one is refused
        // whatever its fee.
        if (pool.spender(in.prevout)) return reject(REJECT_DUPLICATE, "txn-mempool-conflict");
        const tx::TxOut* out = nullptr;
        if (const Coin* c = chain.coin(in.prevout)) {
            // Age is counted at the next block: a coinbase from height 10 has age 2 when the tip
            // is 11.
            if (c->coinbase && next_height - c->height < COINBASE_MATURITY)
                return reject(REJECT_INVALID, "bad-txns-premature-spend-of-coinbase");
            out = &c->out;
        } else {
            // An output not found on the chain may come from a pooled transaction, so unconfirmed
            // change can be spent.
            out = pool.output(in.prevout);
        }
        if (!out) return rpc_fail(RPC_TRANSACTION_ERROR, "Missing inputs");
        // Kept in step with t.inputs: spent[i] is the output that input i spends, as the digests
        // require.
        spent.push_back(*out);
        auto total = add_value(in_total, out->value, "bad-txns-inputvalues-outofrange");
        if (!total) return std::unexpected(total.error());
        in_total = *total;
    }
    if (!t.inputs.empty()) {
        const secp256k1::Context ctx;
        std::optional<tx::SignatureHasher> hasher;
        // Version 5 digests commit to all spent outputs, so one hasher serves every input; version
        // 4 computes a digest for each input from its own script and value.
        if (t.version == 5) {
            auto made = tx::SignatureHasher::create(t, spent);
            if (!made) return reject(REJECT_INVALID, SCRIPT_FAILED);
            hasher.emplace(*made);
        }
        for (std::size_t i = 0; i < t.inputs.size(); ++i) {
            auto digest_for = [&](std::uint8_t hash_type) -> std::optional<Hash32> {
                if (hasher) {
                    auto d = hasher->transparent_digest(i, hash_type);
                    return d ? std::optional<Hash32>(*d) : std::nullopt;
                }
                auto d = tx::signature_digest_v4(t, hash_type,
                                                 tx::V4SignedInput{i, spent[i].script_pubkey, spent[i].value});
                return d ? std::optional<Hash32>(*d) : std::nullopt;
            };
            if (!verify_p2pkh(ctx, spent[i], t.inputs[i].script_sig, digest_for))
                return reject(REJECT_INVALID, SCRIPT_FAILED);
        }
    }

    // 4. Transparent outputs.
    std::uint64_t out_total = 0;
    for (const auto& o : t.outputs) {
        // Only scripts that have an address form are accepted, so data outputs are refused here.
        if (!script::script_address(o.script_pubkey)) return reject(REJECT_NONSTANDARD, "scriptpubkey");
        if (o.value < DUST_THRESHOLD) return reject(REJECT_NONSTANDARD, "dust");
        auto total = add_value(out_total, o.value, "bad-txns-txouttotal-toolarge");
        if (!total) return std::unexpected(total.error());
        out_total = *total;
    }

    // 5. Sapling.
    if (t.sapling) {
        const auto& bundle = *t.sapling;
        const auto limit = static_cast<std::int64_t>(chain::MAX_MONEY);
        // The bound also keeps the later negation defined, which it would not be for the lowest
        // 64-bit value.
        if (bundle.value_balance > limit || bundle.value_balance < -limit)
            return reject(REJECT_INVALID, "bad-txns-valuebalance-toolarge");
        std::set<tx::Bytes32> nullifiers;
        for (const auto& s : bundle.spends) {
            // Three places can reveal a double spend: this same bundle, the chain and the pool.
            if (!nullifiers.insert(s.nullifier).second)
                return reject(REJECT_INVALID, "bad-spend-description-nullifiers-duplicate");
            if (chain.nullifier_spent(s.nullifier)) return reject(REJECT_INVALID, "bad-txns-sapling-nullifier-spent");
            if (pool.nullifier_used(s.nullifier)) return reject(REJECT_DUPLICATE, "txn-mempool-conflict");
            // Anchors are looked up in the chain alone, unlike transparent coins, which the pool
            // may also supply.
            if (!chain.is_anchor(s.anchor)) return reject(REJECT_INVALID, "bad-txns-sapling-unknown-anchor");
        }
        const auto sighash = shielded_sighash(t, spent);
        if (!sighash) return reject(REJECT_INVALID, "bad-txns-sapling-sighash");
        // Proofs and signatures are the costly part, so they come after the cheap lookups.
        if (auto reason = verifier.check_bundle(bundle, *sighash)) return reject(REJECT_INVALID, *reason);
        // A positive balance leaves the shielded pool and counts as input; a negative one enters
        // it and counts as output. With 100000 in, 20000 out and a balance of -60000, out_total
        // becomes 80000 and the fee 20000.
        if (bundle.value_balance >= 0) {
            auto total = add_value(in_total, static_cast<std::uint64_t>(bundle.value_balance),
                                   "bad-txns-inputvalues-outofrange");
            if (!total) return std::unexpected(total.error());
            in_total = *total;
        } else {
            auto total = add_value(out_total, static_cast<std::uint64_t>(-bundle.value_balance),
                                   "bad-txns-txouttotal-toolarge");
            if (!total) return std::unexpected(total.error());
            out_total = *total;
        }
    }

    // 6. Balance and fee.
    if (in_total < out_total) return reject(REJECT_INVALID, "bad-txns-in-belowout");
    // Cannot wrap, since the test above has refused totals where the outputs are larger.
    const std::uint64_t fee = in_total - out_total;
    tx::TxShape shape;
    shape.transparent_inputs = t.inputs.size();
    shape.transparent_outputs = t.outputs.size();
    shape.sapling_spends = t.sapling_spend_count();
    shape.sapling_outputs = t.sapling_output_count();
    const auto required = tx::conventional_fee(shape);
    if (!required) return reject(REJECT_INVALID, "bad-txns-fee-outofrange");
    if (fee < *required)
        return reject(REJECT_INSUFFICIENTFEE, "insufficient fee: " + std::to_string(fee) + " paid, ZIP-317 asks " +
                                                  std::to_string(*required));
    // A large transaction whose required fee is itself above MAX_TX_FEE may still pay exactly that
    // fee.
    if (fee > MAX_TX_FEE && fee > *required) return reject(REJECT_HIGHFEE, "absurdly-high-fee");

    // Keeps a copy of the bytes as received, since the span belongs to the caller.
    return MempoolEntry{TxRecord{t, read->txid, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}, fee};
}

}  // namespace regtest
