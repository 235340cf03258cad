/*
 * Collects transparent inputs and outputs, then assembles and signs a version 5 transaction from
 * them. Adding an input extends the input, spent-output and key lists together, so one index names
 * the same input in all three, and signing depends on that. build checks the branch, the lists and
 * the totals, signs a fresh copy of the parts and serialises last, so the bytes carry the
 * signature scripts. The builder itself stays unchanged by build.
 */
#include "protocol/src/transaction/builder.hpp"

#include <string>

#include "chain_protocol/src/value/amount.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/digest.hpp"

namespace protocol::tx {

// Finished scripts wait in script_sigs until the last input has succeeded, so a failure at any
// input leaves tx as it was.
Result<void> sign_p2pkh_inputs(const secp256k1::Context& ctx, Transaction& tx, std::span<const TxOut> spent_outputs,
                               std::span<const platform::SecretBytes> keys)
{
    if (keys.size() != tx.inputs.size() || spent_outputs.size() != tx.inputs.size())
        return fail("need one key and one spent output per input");
    // One hasher serves all inputs, as the digests they share are computed once here. It refers to
    // tx rather than copying it.
    auto hasher = SignatureHasher::create(tx, spent_outputs);
    if (!hasher) return std::unexpected(hasher.error());
    std::vector<std::vector<std::uint8_t>> script_sigs;
    script_sigs.reserve(tx.inputs.size());
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        const std::string where = "input " + std::to_string(i) + ": ";
        auto pubkey = secp256k1::compressed_pubkey(ctx, keys[i].span());
        if (!pubkey) return fail(where + pubkey.error().message);
        const auto expected = script::p2pkh_script(hash::hash160(*pubkey));
        // Rebuilding the script from the key catches a wrong key here; its signature could not
        // satisfy the spent output.
        if (spent_outputs[i].script_pubkey != expected) return fail(where + "key does not match the spent output");
        auto digest = hasher->transparent_digest(i, SIGHASH_ALL);
        if (!digest) return fail(where + digest.error().message);

        auto der = secp256k1::sign_der(ctx, *digest, keys[i].span());
        if (!der) return fail(where + der.error().message);
        // The hash-type byte follows the DER signature inside the same push and must match the
        // type given to transparent_digest.
        der->push_back(SIGHASH_ALL);
        auto script_sig = script::p2pkh_script_sig(*der, *pubkey);
        if (!script_sig) return fail(where + script_sig.error().message);
        script_sigs.push_back(std::move(*script_sig));
    }
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) tx.inputs[i].script_sig = std::move(script_sigs[i]);
    return {};
}

TransparentBuilder::TransparentBuilder(chain::ConsensusBranch branch, std::uint32_t expiry_height)
    : m_branch(branch), m_expiry_height(expiry_height)
{
}

Result<void> TransparentBuilder::add_p2pkh_input(const OutPoint& prevout, std::uint64_t value,
                                                 std::span<const std::uint8_t> secret_key)
{
    if (value > chain::MAX_MONEY) return fail("input value out of range");
    if (prevout.is_null()) return fail("input spends the null outpoint");
    auto pubkey = secp256k1::compressed_pubkey(m_ctx, secret_key);
    if (!pubkey) return std::unexpected(pubkey.error());
    TxIn in;
    in.prevout = prevout;
    // All checks are done by now, so a refused input adds nothing to the three parallel lists.
    m_inputs.push_back(std::move(in));
    m_spent.push_back(TxOut{value, script::p2pkh_script(hash::hash160(*pubkey))});
    m_keys.emplace_back(secret_key);
    return {};
}

Result<void> TransparentBuilder::add_output(std::span<const std::uint8_t> script_pubkey, std::uint64_t value)
{
    if (value > chain::MAX_MONEY) return fail("output value out of range");
    m_outputs.push_back(TxOut{value, {script_pubkey.begin(), script_pubkey.end()}});
    return {};
}

Result<std::uint64_t> TransparentBuilder::fee() const
{
    std::uint64_t in = 0, out = 0;
    // Each value is at most MAX_MONEY and each running total is checked after
    // every step, so no sum can wrap.
    for (const auto& s : m_spent) {
        in += s.value;
        if (in > chain::MAX_MONEY) return fail("input total out of range");
    }
    for (const auto& o : m_outputs) {
        out += o.value;
        if (out > chain::MAX_MONEY) return fail("output total out of range");
    }
    // Must precede the subtraction: with 5 in and 7 out, the unsigned difference would wrap to a
    // huge fee.
    if (out > in) return fail("outputs exceed inputs");
    return in - out;
}

Result<SignedTransaction> TransparentBuilder::build() const
{
    // Relies on the ConsensusBranch enumerators being declared in order of activation.
    if (m_branch < chain::ConsensusBranch::Nu5) return fail("branch cannot carry a version 5 transaction");
    if (m_inputs.empty()) return fail("no transparent inputs");
    if (m_outputs.empty()) return fail("no transparent outputs");
    // The amount is dropped here; the call is made for its range checks.
    if (auto f = fee(); !f) return std::unexpected(f.error());

    SignedTransaction out;
    Transaction& tx = out.tx;
    tx.version = 5;
    tx.version_group_id = V5_VERSION_GROUP_ID;
    tx.consensus_branch_id = chain::branch_id(m_branch);
    tx.lock_time = 0;
    tx.expiry_height = m_expiry_height;
    tx.inputs = m_inputs;
    tx.outputs = m_outputs;
    if (auto signed_ok = sign_p2pkh_inputs(m_ctx, tx, m_spent, m_keys); !signed_ok)
        return std::unexpected(signed_ok.error());
    auto bytes = write_transaction(tx);
    if (!bytes) return std::unexpected(bytes.error());
    out.bytes = std::move(*bytes);
    out.txid = txid_v5(tx);
    return out;
}

}  // namespace protocol::tx
