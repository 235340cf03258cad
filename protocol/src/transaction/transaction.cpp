/*
 * Converts transactions between wire bytes and the Transaction structure. Reading checks the
 * header, picks the body reader for the version and computes the id once the body has parsed;
 * writing validates the whole structure first and then emits the same layout. The body readers
 * return nothing: they report through the shared ByteReader, whose failure the entry point turns
 * into the result. Each reader and its writer must keep the same field order, since a change in
 * one alone breaks the round trip.
 */
#include "protocol/src/transaction/transaction.hpp"

#include <algorithm>
#include <string>

#include "chain_protocol/src/value/amount.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/transaction/bytes.hpp"
#include "protocol/src/transaction/digest.hpp"

namespace protocol::tx {

namespace {

constexpr CompactSize STRICT = CompactSize::Strict;
// A signed copy of the limit, so that comparing it with signed amounts does not convert a negative
// value to a huge unsigned one.
constexpr std::int64_t MAX_MONEY = static_cast<std::int64_t>(chain::MAX_MONEY);
// Version 5 limits the Sapling and Orchard element counts to below 2^16.
constexpr std::size_t MAX_V5_ELEMENTS = 0xFFFF;

// Smallest encodings, to refuse counts larger than the bytes left.
constexpr std::size_t MIN_TXIN_SIZE = 32 + 4 + 1 + 4;
constexpr std::size_t MIN_TXOUT_SIZE = 8 + 1;
constexpr std::size_t V4_SPEND_SIZE = 32 * 4 + GROTH_PROOF_SIZE + SIGNATURE_SIZE;
constexpr std::size_t V4_OUTPUT_SIZE = 32 * 3 + ENC_CIPHERTEXT_SIZE + OUT_CIPHERTEXT_SIZE + GROTH_PROOF_SIZE;
// Two amounts, then nine 32-byte fields (anchor, two nullifiers, two commitments, ephemeral key,
// random seed, two macs), the proof and two ciphertexts: 16 + 288 + 192 + 1202 = 1698 bytes.
constexpr std::size_t JOINSPLIT_SIZE = 8 + 8 + 32 * 9 + GROTH_PROOF_SIZE + 2 * SPROUT_CIPHERTEXT_SIZE;
// One 32-byte field less than in version 4, because the shared anchor is stored once, outside the
// spends. Proof and signature lie in later sections but still cost bytes per spend, so they count
// here: 96 + 192 + 64 = 352.
constexpr std::size_t V5_SPEND_SIZE = 32 * 3 + GROTH_PROOF_SIZE + SIGNATURE_SIZE;
constexpr std::size_t V5_OUTPUT_SIZE = 32 * 3 + ENC_CIPHERTEXT_SIZE + OUT_CIPHERTEXT_SIZE + GROTH_PROOF_SIZE;
constexpr std::size_t ACTION_SIZE = 32 * 5 + ENC_CIPHERTEXT_SIZE + OUT_CIPHERTEXT_SIZE + SIGNATURE_SIZE;
// Bits 2 to 7; only the two lowest flag bits may be set.
constexpr std::uint8_t ORCHARD_RESERVED_FLAGS = 0xFC;

// Always eight digits, highest nibble first, so leading zeros are kept: 10 gives 0x0000000a.
std::string hex32(std::uint32_t v)
{
    static const char* digits = "0123456789abcdef";
    std::string s = "0x";
    for (int i = 7; i >= 0; --i) s.push_back(digits[(v >> (4 * i)) & 15]);
    return s;
}

// Balances may have either sign, so the range is symmetric and includes both ends.
bool money_range(std::int64_t v) { return v >= -MAX_MONEY && v <= MAX_MONEY; }

void read_transparent(ByteReader& r, Transaction& tx)
{
    // The minimum size bounds the count before the resize, so a short buffer cannot demand a huge
    // allocation: with 410 bytes left, at most 10 inputs of 41 bytes fit.
    const std::size_t n_in = r.count(STRICT, MIN_TXIN_SIZE, "transparent input");
    tx.inputs.resize(n_in);
    for (auto& in : tx.inputs) {
        r.read(in.prevout.txid);
        in.prevout.index = r.u32();
        in.script_sig = r.var_bytes(STRICT);
        in.sequence = r.u32();
        if (r.failed()) return;
    }
    const std::size_t n_out = r.count(STRICT, MIN_TXOUT_SIZE, "transparent output");
    tx.outputs.resize(n_out);
    for (auto& out : tx.outputs) {
        // Read as signed so that a value with the top bit set shows up as negative and is refused.
        // The cast below may still store such a value, but the reader has failed by then and the
        // transaction is never returned.
        const std::int64_t value = r.i64();
        if (!r.failed() && (value < 0 || value > MAX_MONEY)) r.fail("transparent output value out of range");
        out.value = static_cast<std::uint64_t>(value);
        out.script_pubkey = r.var_bytes(STRICT);
        if (r.failed()) return;
    }
}

// Stops before the proof, because version 4 places it right after each output while version 5
// gathers the proofs behind all outputs.
void read_output_body(ByteReader& r, SaplingOutput& o)
{
    r.read(o.cv);
    r.read(o.cmu);
    r.read(o.ephemeral_key);
    r.read(o.enc_ciphertext);
    r.read(o.out_ciphertext);
}

void read_v4_body(ByteReader& r, Transaction& tx)
{
    read_transparent(r, tx);
    tx.lock_time = r.u32();
    tx.expiry_height = r.u32();
    // The balance precedes the spend and output counts, so whether a nonzero one is allowed can
    // only be decided at the end of the body.
    const std::int64_t value_balance = r.i64();
    if (r.failed()) return;
    if (!money_range(value_balance)) return r.fail("sapling value balance out of range");

    // Filled locally and moved into the transaction only if it has elements, which keeps the rule
    // that a present bundle is never empty.
    SaplingBundle sapling;
    sapling.value_balance = value_balance;
    sapling.spends.resize(r.count(STRICT, V4_SPEND_SIZE, "sapling spend"));
    for (auto& s : sapling.spends) {
        r.read(s.cv);
        r.read(s.anchor);
        r.read(s.nullifier);
        r.read(s.rk);
        r.read(s.proof);
        r.read(s.spend_auth_sig);
    }
    sapling.outputs.resize(r.count(STRICT, V4_OUTPUT_SIZE, "sapling output"));
    for (auto& o : sapling.outputs) {
        read_output_body(r, o);
        r.read(o.proof);
    }
    if (r.failed()) return;

    SproutBundle sprout;
    sprout.joinsplits.resize(r.count(STRICT, JOINSPLIT_SIZE, "joinsplit"));
    for (auto& js : sprout.joinsplits) {
        const std::int64_t vpub_old = r.i64();
        const std::int64_t vpub_new = r.i64();
        // The reader's state is tested first so that an earlier failure keeps its own message and
        // a value from a failed read is not judged.
        if (!r.failed() && (vpub_old < 0 || vpub_old > MAX_MONEY || vpub_new < 0 || vpub_new > MAX_MONEY))
            return r.fail("joinsplit value out of range");
        js.vpub_old = static_cast<std::uint64_t>(vpub_old);
        js.vpub_new = static_cast<std::uint64_t>(vpub_new);
        r.read(js.anchor);
        for (auto& n : js.nullifiers) r.read(n);
        for (auto& c : js.commitments) r.read(c);
        r.read(js.ephemeral_key);
        r.read(js.random_seed);
        for (auto& m : js.macs) r.read(m);
        r.read(js.proof);
        for (auto& c : js.ciphertexts) r.read(c);
    }
    // The key and signature exist once for all JoinSplits and are absent from the bytes when there
    // are none; reading them regardless would consume the Sapling binding signature or the next
    // transaction.
    if (!sprout.joinsplits.empty()) {
        r.read(sprout.pubkey);
        r.read(sprout.sig);
        tx.sprout = std::move(sprout);
    }
    // The binding signature comes after the JoinSplit section, apart from the rest of the Sapling
    // data, so this block has to stay last.
    if (!sapling.spends.empty() || !sapling.outputs.empty()) {
        r.read(sapling.binding_sig);
        tx.sapling = std::move(sapling);
    } else if (value_balance != 0 && !r.failed()) {
        // With no bundle to hold it, the balance would be lost and the writer would put 0 in its
        // place, changing the bytes.
        r.fail("sapling value balance without spends or outputs");
    }
}

void read_v5_body(ByteReader& r, Transaction& tx)
{
    tx.lock_time = r.u32();
    tx.expiry_height = r.u32();
    read_transparent(r, tx);
    if (r.failed()) return;

    SaplingBundle sapling;
    const std::size_t n_spends = r.count(STRICT, V5_SPEND_SIZE, "sapling spend");
    // Checked before the resize. The count has to fit in 16 bits, so 65535 passes and 65536 fails.
    if (n_spends > MAX_V5_ELEMENTS) return r.fail("too many sapling spends");
    sapling.spends.resize(n_spends);
    for (auto& s : sapling.spends) {
        r.read(s.cv);
        r.read(s.nullifier);
        r.read(s.rk);
    }
    const std::size_t n_outputs = r.count(STRICT, V5_OUTPUT_SIZE, "sapling output");
    if (n_outputs > MAX_V5_ELEMENTS) return r.fail("too many sapling outputs");
    sapling.outputs.resize(n_outputs);
    for (auto& o : sapling.outputs) read_output_body(r, o);
    if (r.failed()) return;
    const bool has_sapling = !sapling.spends.empty() || !sapling.outputs.empty();
    // The balance is in the bytes only when there is a spend or an output; otherwise the Orchard
    // count follows directly.
    if (has_sapling) {
        sapling.value_balance = r.i64();
        if (!r.failed() && !money_range(sapling.value_balance)) return r.fail("sapling value balance out of range");
    }
    // The anchor appears once, and only if there are spends. Copying it into each spend gives both
    // versions the same structure; a bundle with outputs alone goes straight on to the output
    // proofs.
    if (!sapling.spends.empty()) {
        Bytes32 anchor{};
        r.read(anchor);
        for (auto& s : sapling.spends) s.anchor = anchor;
    }
    // Three separate passes, because the format lists all spend proofs, then all spend signatures,
    // then all output proofs. Merging the loops would misassign the bytes as soon as there are two
    // spends.
    for (auto& s : sapling.spends) r.read(s.proof);
    for (auto& s : sapling.spends) r.read(s.spend_auth_sig);
    for (auto& o : sapling.outputs) r.read(o.proof);
    if (has_sapling) {
        r.read(sapling.binding_sig);
        tx.sapling = std::move(sapling);
    }
    if (r.failed()) return;

    OrchardBundle orchard;
    const std::size_t n_actions = r.count(STRICT, ACTION_SIZE, "orchard action");
    if (n_actions > MAX_V5_ELEMENTS) return r.fail("too many orchard actions");
    orchard.actions.resize(n_actions);
    // Without actions the section is just its zero count, so nothing more may be read and the
    // bundle stays absent.
    if (orchard.actions.empty()) return;
    for (auto& a : orchard.actions) {
        r.read(a.cv);
        r.read(a.nullifier);
        r.read(a.rk);
        r.read(a.cmx);
        r.read(a.ephemeral_key);
        r.read(a.enc_ciphertext);
        r.read(a.out_ciphertext);
    }
    orchard.flags = r.u8();
    if (!r.failed() && (orchard.flags & ORCHARD_RESERVED_FLAGS) != 0) return r.fail("reserved orchard flags set");
    orchard.value_balance = r.i64();
    if (!r.failed() && !money_range(orchard.value_balance)) return r.fail("orchard value balance out of range");
    r.read(orchard.anchor);
    // One proof covers all actions and its length varies, so it carries a length prefix, unlike
    // the fixed-size Groth16 proofs. The action signatures follow it.
    orchard.proof = r.var_bytes(STRICT);
    for (auto& a : orchard.actions) r.read(a.spend_auth_sig);
    r.read(orchard.binding_sig);
    tx.orchard = std::move(orchard);
}

void write_transparent(ByteWriter& w, const Transaction& tx)
{
    w.compact_size(tx.inputs.size());
    for (const auto& in : tx.inputs) {
        w.write(in.prevout.txid);
        w.u32(in.prevout.index);
        w.var_bytes(in.script_sig);
        w.u32(in.sequence);
    }
    w.compact_size(tx.outputs.size());
    for (const auto& out : tx.outputs) {
        w.u64(out.value);
        w.var_bytes(out.script_pubkey);
    }
}

void write_output_body(ByteWriter& w, const SaplingOutput& o)
{
    w.write(o.cv);
    w.write(o.cmu);
    w.write(o.ephemeral_key);
    w.write(o.enc_ciphertext);
    w.write(o.out_ciphertext);
}

void write_v4(ByteWriter& w, const Transaction& tx)
{
    write_transparent(w, tx);
    w.u32(tx.lock_time);
    w.u32(tx.expiry_height);
    // Decided by the counts, not by the optional: a present but empty bundle is written like an
    // absent one, with balance 0, both counts 0 and no binding signature.
    const bool has_sapling = tx.sapling_spend_count() + tx.sapling_output_count() > 0;
    w.i64(has_sapling ? tx.sapling->value_balance : 0);
    w.compact_size(tx.sapling_spend_count());
    if (tx.sapling) {
        for (const auto& s : tx.sapling->spends) {
            w.write(s.cv);
            w.write(s.anchor);
            w.write(s.nullifier);
            w.write(s.rk);
            w.write(s.proof);
            w.write(s.spend_auth_sig);
        }
    }
    w.compact_size(tx.sapling_output_count());
    if (tx.sapling) {
        for (const auto& o : tx.sapling->outputs) {
            write_output_body(w, o);
            w.write(o.proof);
        }
    }
    // The count is written even when zero; the key and signature only follow a nonzero count,
    // matching the reader.
    w.compact_size(tx.joinsplit_count());
    if (tx.joinsplit_count() > 0) {
        for (const auto& js : tx.sprout->joinsplits) {
            w.u64(js.vpub_old);
            w.u64(js.vpub_new);
            w.write(js.anchor);
            for (const auto& n : js.nullifiers) w.write(n);
            for (const auto& c : js.commitments) w.write(c);
            w.write(js.ephemeral_key);
            w.write(js.random_seed);
            for (const auto& m : js.macs) w.write(m);
            w.write(js.proof);
            for (const auto& c : js.ciphertexts) w.write(c);
        }
        w.write(tx.sprout->pubkey);
        w.write(tx.sprout->sig);
    }
    if (has_sapling) w.write(tx.sapling->binding_sig);
}

void write_v5(ByteWriter& w, const Transaction& tx)
{
    // Version 5 carries its branch id in the header, whereas version 4 bytes have no place for it.
    // Lock time and expiry height also come before the transparent part here, not after it.
    w.u32(tx.consensus_branch_id);
    w.u32(tx.lock_time);
    w.u32(tx.expiry_height);
    write_transparent(w, tx);
    const std::size_t n_spends = tx.sapling_spend_count();
    const std::size_t n_outputs = tx.sapling_output_count();
    w.compact_size(n_spends);
    if (n_spends)
        for (const auto& s : tx.sapling->spends) {
            w.write(s.cv);
            w.write(s.nullifier);
            w.write(s.rk);
        }
    w.compact_size(n_outputs);
    if (n_outputs)
        for (const auto& o : tx.sapling->outputs) write_output_body(w, o);
    // A nonzero total implies that the bundle is present, which makes the dereference valid.
    if (n_spends + n_outputs > 0) {
        const auto& b = *tx.sapling;
        w.i64(b.value_balance);
        // Writing the first anchor alone loses nothing, because check_writable has already refused
        // spends whose anchors differ.
        if (n_spends) w.write(b.spends[0].anchor);
        for (const auto& s : b.spends) w.write(s.proof);
        for (const auto& s : b.spends) w.write(s.spend_auth_sig);
        for (const auto& o : b.outputs) w.write(o.proof);
        w.write(b.binding_sig);
    }
    const std::size_t n_actions = tx.orchard_action_count();
    w.compact_size(n_actions);
    if (n_actions) {
        const auto& b = *tx.orchard;
        for (const auto& a : b.actions) {
            w.write(a.cv);
            w.write(a.nullifier);
            w.write(a.rk);
            w.write(a.cmx);
            w.write(a.ephemeral_key);
            w.write(a.enc_ciphertext);
            w.write(a.out_ciphertext);
        }
        w.u8(b.flags);
        w.i64(b.value_balance);
        w.write(b.anchor);
        w.var_bytes(b.proof);
        for (const auto& a : b.actions) w.write(a.spend_auth_sig);
        w.write(b.binding_sig);
    }
}

// Mirrors the limits the readers enforce and adds the cases the structure can hold but the chosen
// version cannot encode. It must run before the writers, which cannot report errors and would
// silently drop the other version's bundle.
Result<void> check_writable(const Transaction& tx)
{
    for (const auto& out : tx.outputs)
        if (out.value > chain::MAX_MONEY) return fail("transparent output value out of range");
    if (tx.sapling && !money_range(tx.sapling->value_balance)) return fail("sapling value balance out of range");
    if (tx.version == 4) {
        if (tx.version_group_id != V4_VERSION_GROUP_ID) return fail("version 4 needs its version group id");
        if (tx.orchard_action_count() > 0) return fail("version 4 cannot carry an orchard bundle");
        for (std::size_t i = 0; i < tx.joinsplit_count(); ++i) {
            const auto& js = tx.sprout->joinsplits[i];
            if (js.vpub_old > chain::MAX_MONEY || js.vpub_new > chain::MAX_MONEY)
                return fail("joinsplit value out of range");
        }
        return {};
    }
    if (tx.version == 5) {
        if (tx.version_group_id != V5_VERSION_GROUP_ID) return fail("version 5 needs its version group id");
        if (tx.joinsplit_count() > 0) return fail("version 5 cannot carry joinsplits");
        if (tx.sapling_spend_count() > MAX_V5_ELEMENTS || tx.sapling_output_count() > MAX_V5_ELEMENTS ||
            tx.orchard_action_count() > MAX_V5_ELEMENTS)
            return fail("too many shielded elements for version 5");
        // With one spend there is nothing to compare, and with none the bundle may be absent, so
        // it is dereferenced only from two spends on.
        if (tx.sapling_spend_count() > 1) {
            const auto& spends = tx.sapling->spends;
            for (const auto& s : spends)
                if (s.anchor != spends[0].anchor) return fail("sapling spends do not share one anchor");
        }
        if (tx.orchard_action_count() > 0) {
            if (tx.orchard->flags & ORCHARD_RESERVED_FLAGS) return fail("reserved orchard flags set");
            if (!money_range(tx.orchard->value_balance)) return fail("orchard value balance out of range");
        }
        return {};
    }
    return fail("unsupported transaction version " + std::to_string(tx.version));
}

}  // namespace

bool OutPoint::is_null() const noexcept
{
    return index == 0xFFFFFFFF && std::all_of(txid.begin(), txid.end(), [](std::uint8_t b) { return b == 0; });
}

Result<ReadTx> read_transaction_prefix(std::span<const std::uint8_t> bytes, chain::ConsensusBranch branch)
{
    ByteReader r(bytes);
    ReadTx out;
    Transaction& tx = out.tx;
    const std::uint32_t header = r.u32();
    tx.version_group_id = r.u32();
    if (r.failed()) return fail("transaction header: " + r.error());
    // The top bit marks the supported format. A header of 1 lacks it and is reported as version 1,
    // while 0x80000005 passes and leaves 5 once the flag is cleared.
    if ((header & OVERWINTERED_FLAG) == 0) return fail("unsupported transaction version " + std::to_string(header));
    tx.version = header & ~OVERWINTERED_FLAG;
    if (tx.version == 4) {
        if (tx.version_group_id != V4_VERSION_GROUP_ID)
            return fail("unknown version group id " + hex32(tx.version_group_id) + " for version 4");
        // The bytes do not name a branch, so the caller's is recorded for the later signature
        // digest. It does not affect parsing or the id.
        tx.consensus_branch_id = chain::branch_id(branch);
        read_v4_body(r, tx);
    } else if (tx.version == 5) {
        if (tx.version_group_id != V5_VERSION_GROUP_ID)
            return fail("unknown version group id " + hex32(tx.version_group_id) + " for version 5");
        tx.consensus_branch_id = r.u32();
        if (r.failed()) return fail("transaction header: " + r.error());
        const auto known = chain::branch_from_id(tx.consensus_branch_id);
        // The ordering test relies on the enumerators being declared in activation order; a branch
        // before Nu5 is refused even though its id is known.
        if (!known || *known < chain::ConsensusBranch::Nu5)
            return fail("unknown consensus branch id " + hex32(tx.consensus_branch_id));
        read_v5_body(r, tx);
    } else {
        return fail("unsupported transaction version " + std::to_string(tx.version));
    }
    // The body readers just stop on an error, so this check has to come before the position or the
    // parsed fields are used.
    if (r.failed()) return fail(r.error());
    out.size = r.position();
    const auto consumed = bytes.first(out.size);
    if (tx.version == 4) {
        // Hashes only the bytes this transaction took, since others may follow in the buffer. The
        // version 5 id is instead computed from the parsed fields, so it needs the completed
        // structure.
        out.txid = hash::sha256d(consumed);
    } else {
        out.txid = txid_v5(tx);
    }
    return out;
}

Result<ReadTx> read_transaction(std::span<const std::uint8_t> bytes, chain::ConsensusBranch branch)
{
    auto read = read_transaction_prefix(bytes, branch);
    if (!read) return read;
    // The prefix reader accepts leftover bytes, so they are refused here; a 300-byte buffer
    // holding a 250-byte transaction reports 50.
    if (read->size != bytes.size())
        return fail("trailing bytes after the transaction: " + std::to_string(bytes.size() - read->size));
    return read;
}

Result<std::vector<std::uint8_t>> write_transaction(const Transaction& tx)
{
    // After this check the version is 4 or 5, which is why the plain else below can stand for
    // version 5.
    if (auto ok = check_writable(tx); !ok) return std::unexpected(ok.error());
    ByteWriter w;
    w.u32(tx.version | OVERWINTERED_FLAG);
    w.u32(tx.version_group_id);
    if (tx.version == 4)
        write_v4(w, tx);
    else
        write_v5(w, tx);
    return w.take();
}

}  // namespace protocol::tx
