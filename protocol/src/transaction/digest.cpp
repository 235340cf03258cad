/*
 * Computes transaction ids, authorizing-data digests and signature digests by hashing the parts of
 * a transaction under separate BLAKE2b personalizations and then hashing the results together. For
 * version 5 the header, transparent, Sapling and Orchard digests meet in top_digest, which the id
 * and the signature digests share, so the two differ in the transparent branch alone.
 * SignatureHasher computes the common digests once and reuses them for each input. The version 4
 * signature digest stands apart: it hashes one flat sequence in which an absent part is 32 zero
 * bytes.
 */
#include "protocol/src/transaction/digest.hpp"

#include <cstring>
#include <string>

#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/transaction/bytes.hpp"

namespace protocol::tx {

namespace {

using hash::Blake2bPersonal;

// A chainable wrapper around one BLAKE2b state with 32-byte output. The order of the chained calls
// is the order of the hashed bytes, so reordering them changes the digest. finish closes the
// state, so one object yields one digest.
class Hasher {
public:
    explicit Hasher(std::string_view personal) : m_h(personal, 32) {}
    // BLAKE2b personalizations are 16 bytes: a 12-character prefix leaves room for the four bytes
    // of the branch id.
    Hasher(std::string_view prefix, std::uint32_t branch) : m_h(branch_personal(prefix, branch), 32) {}

    Hasher& bytes(std::span<const std::uint8_t> b)
    {
        m_h.update(b);
        return *this;
    }
    Hasher& u8(std::uint8_t v) { return bytes(std::span<const std::uint8_t>(&v, 1)); }
    Hasher& u32(std::uint32_t v)
    {
        std::array<std::uint8_t, 4> b{};
        for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return bytes(b);
    }
    Hasher& u64(std::uint64_t v)
    {
        std::array<std::uint8_t, 8> b{};
        for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return bytes(b);
    }
    Hasher& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
    // Hashes a CompactSize length and then the data, so that the border between neighbouring
    // scripts is part of the digest. The buffer holds the longest form, a marker and eight bytes.
    // A 300-byte script is preceded by FD 2C 01.
    Hasher& var_bytes(std::span<const std::uint8_t> b)
    {
        std::array<std::uint8_t, 9> len{};
        const std::uint64_t n = b.size();
        std::size_t k = 0;
        if (n < 0xFD) {
            len[k++] = static_cast<std::uint8_t>(n);
        } else {
            len[k++] = n <= 0xFFFF ? 0xFD : n <= 0xFFFFFFFF ? 0xFE : 0xFF;
            const std::size_t width = n <= 0xFFFF ? 2 : n <= 0xFFFFFFFF ? 4 : 8;
            for (std::size_t i = 0; i < width; ++i) len[k++] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        bytes(std::span(len).first(k));
        return bytes(b);
    }
    Hash32 finish()
    {
        Hash32 out{};
        m_h.finish(out);
        return out;
    }

private:
    static std::string branch_personal(std::string_view prefix, std::uint32_t branch)
    {
        std::string p(prefix);
        // Low byte first. The id may contain zero bytes, which std::string keeps because it tracks
        // its own length.
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>(branch >> (8 * i)));
        return p;
    }
    Blake2bPersonal m_h;
};

// The digest of no data under a personalization, which is not all zeros. It stands in for a part
// that is empty or that a hash type leaves out.
Hash32 empty_digest(std::string_view personal) { return Hasher(personal).finish(); }

Hash32 header_digest(const Transaction& tx)
{
    // The flag is put back into the version word, so the digest covers the word with its top-level
    // marker and not the bare number.
    return Hasher("ZTxIdHeadersHash")
        .u32(tx.version | OVERWINTERED_FLAG)
        .u32(tx.version_group_id)
        .u32(tx.consensus_branch_id)
        .u32(tx.lock_time)
        .u32(tx.expiry_height)
        .finish();
}

Hash32 prevouts_digest(const Transaction& tx)
{
    Hasher h("ZTxIdPrevoutHash");
    // No count or separator is needed, since an outpoint has a fixed size: the 32-byte txid and a
    // four-byte index.
    for (const auto& in : tx.inputs) h.bytes(in.prevout.txid).u32(in.prevout.index);
    return h.finish();
}

Hash32 sequence_digest(const Transaction& tx)
{
    Hasher h("ZTxIdSequencHash");
    for (const auto& in : tx.inputs) h.u32(in.sequence);
    return h.finish();
}

// Takes a span instead of the transaction so that SIGHASH_SINGLE can pass a single output.
Hash32 outputs_digest(std::span<const TxOut> outputs)
{
    Hasher h("ZTxIdOutputsHash");
    for (const auto& out : outputs) h.u64(out.value).var_bytes(out.script_pubkey);
    return h.finish();
}

Hash32 transparent_txid_digest(const Transaction& tx, const Hash32& prevouts, const Hash32& sequences,
                               const Hash32& outputs)
{
    Hasher h("ZTxIdTranspaHash");
    // Without transparent parts the three digests are ignored and the result is the hash of no
    // data, not a hash over three empty digests.
    if (tx.has_transparent()) h.bytes(prevouts).bytes(sequences).bytes(outputs);
    return h.finish();
}

Hash32 sapling_digest(const Transaction& tx)
{
    Hasher h("ZTxIdSaplingHash");
    // Returns before tx.sapling is dereferenced, so a transaction with nothing in that bundle
    // yields the empty hash.
    if (tx.sapling_spend_count() + tx.sapling_output_count() == 0) return h.finish();
    const auto& b = *tx.sapling;

    // With outputs but no spends, this hasher gets no data and its empty digest still goes into
    // the result below. The same holds for outputs when there are spends alone.
    Hasher spends("ZTxIdSSpendsHash");
    if (!b.spends.empty()) {
        Hasher compact("ZTxIdSSpendCHash");
        Hasher noncompact("ZTxIdSSpendNHash");
        for (const auto& s : b.spends) {
            compact.bytes(s.nullifier);
            noncompact.bytes(s.cv).bytes(s.anchor).bytes(s.rk);
        }
        spends.bytes(compact.finish()).bytes(noncompact.finish());
    }
    Hasher outputs("ZTxIdSOutputHash");
    if (!b.outputs.empty()) {
        Hasher compact("ZTxIdSOutC__Hash");
        Hasher memos("ZTxIdSOutM__Hash");
        Hasher noncompact("ZTxIdSOutN__Hash");
        for (const auto& o : b.outputs) {
            // The ciphertext is split over three digests: bytes 0 to 51, the 512 memo bytes from
            // 52 to 563, and the rest from 564. The ranges must stay adjacent, or some bytes would
            // be left out of the id.
            const std::span<const std::uint8_t> enc(o.enc_ciphertext);
            compact.bytes(o.cmu).bytes(o.ephemeral_key).bytes(enc.first(52));
            memos.bytes(enc.subspan(52, 512));
            noncompact.bytes(o.cv).bytes(enc.subspan(564)).bytes(o.out_ciphertext);
        }
        outputs.bytes(compact.finish()).bytes(memos.finish()).bytes(noncompact.finish());
    }
    return h.bytes(spends.finish()).bytes(outputs.finish()).i64(b.value_balance).finish();
}

// An action carries both a nullifier and a new commitment, so one loop feeds all three digests.
// Flags, balance and anchor belong to the bundle and are hashed once. The proof and signatures are
// absent here and go into auth_digest.
Hash32 orchard_digest(const Transaction& tx)
{
    Hasher h("ZTxIdOrchardHash");
    if (tx.orchard_action_count() == 0) return h.finish();
    const auto& b = *tx.orchard;
    Hasher compact("ZTxIdOrcActCHash");
    Hasher memos("ZTxIdOrcActMHash");
    Hasher noncompact("ZTxIdOrcActNHash");
    for (const auto& a : b.actions) {
        const std::span<const std::uint8_t> enc(a.enc_ciphertext);
        compact.bytes(a.nullifier).bytes(a.cmx).bytes(a.ephemeral_key).bytes(enc.first(52));
        memos.bytes(enc.subspan(52, 512));
        noncompact.bytes(a.cv).bytes(a.rk).bytes(enc.subspan(564)).bytes(a.out_ciphertext);
    }
    return h.bytes(compact.finish())
        .bytes(memos.finish())
        .bytes(noncompact.finish())
        .u8(b.flags)
        .i64(b.value_balance)
        .bytes(b.anchor)
        .finish();
}

Hash32 top_digest(const Transaction& tx, const Hash32& header, const Hash32& transparent, const Hash32& sapling,
                  const Hash32& orchard)
{
    // The branch id is in the personalization, so the same four digests give another result under
    // another branch.
    return Hasher("ZcashTxHash_", tx.consensus_branch_id)
        .bytes(header)
        .bytes(transparent)
        .bytes(sapling)
        .bytes(orchard)
        .finish();
}

// Accepts ALL, NONE or SINGLE, with or without the ANYONECANPAY bit. 0x81 passes, as its base is
// 1; 0x00 fails on the base, and 0x41 fails because bit 0x40 is inside the 0x7C mask.
bool valid_hash_type(std::uint8_t t)
{
    const std::uint8_t base = t & 0x7F;
    return (t & 0x7C) == 0 && base >= SIGHASH_ALL && base <= SIGHASH_SINGLE;
}

}  // namespace

// Signature scripts, proofs and signatures are not hashed, so signing a transaction leaves its id
// unchanged.
Hash32 txid_v5(const Transaction& tx)
{
    const Hash32 transparent =
        transparent_txid_digest(tx, prevouts_digest(tx), sequence_digest(tx), outputs_digest(tx.outputs));
    return top_digest(tx, header_digest(tx), transparent, sapling_digest(tx), orchard_digest(tx));
}

Result<Hash32> transaction_id(const Transaction& tx)
{
    if (tx.version == 5) return txid_v5(tx);
    // Other versions hash the full serialisation, signature scripts included, so here the id is
    // final only once signing is done.
    auto bytes = write_transaction(tx);
    if (!bytes) return std::unexpected(bytes.error());
    return hash::sha256d(*bytes);
}

Hash32 auth_digest(const Transaction& tx)
{
    // Versions before 5 have no such digest, and 32 bytes of 0xFF take its place.
    if (tx.version < 5) {
        Hash32 out;
        out.fill(0xFF);
        return out;
    }
    Hasher scripts("ZTxAuthTransHash");
    for (const auto& in : tx.inputs) scripts.var_bytes(in.script_sig);

    Hasher sapling("ZTxAuthSapliHash");
    if (tx.sapling_spend_count() + tx.sapling_output_count() > 0) {
        const auto& b = *tx.sapling;
        // Separate loops keep all spend proofs ahead of all spend signatures. Merging them would
        // interleave the two and change the digest as soon as there are two spends.
        for (const auto& s : b.spends) sapling.bytes(s.proof);
        for (const auto& s : b.spends) sapling.bytes(s.spend_auth_sig);
        for (const auto& o : b.outputs) sapling.bytes(o.proof);
        sapling.bytes(b.binding_sig);
    }
    Hasher orchard("ZTxAuthOrchaHash");
    if (tx.orchard_action_count() > 0) {
        const auto& b = *tx.orchard;
        orchard.bytes(b.proof);
        for (const auto& a : b.actions) orchard.bytes(a.spend_auth_sig);
        orchard.bytes(b.binding_sig);
    }
    return Hasher("ZTxAuthHash_", tx.consensus_branch_id)
        .bytes(scripts.finish())
        .bytes(sapling.finish())
        .bytes(orchard.finish())
        .finish();
}

// Keeps a pointer to tx and a view of the spent outputs, so both must outlive the hasher. The
// digests are taken here, so a later change to an outpoint, sequence, output or bundle would not
// reach them; filling in signature scripts is fine, as none of them covers those.
SignatureHasher::SignatureHasher(const Transaction& tx, std::span<const TxOut> spent_outputs)
    : m_tx(&tx), m_spent(spent_outputs)
{
    m_header = header_digest(tx);
    m_prevouts = prevouts_digest(tx);
    m_sequences = sequence_digest(tx);
    m_outputs = outputs_digest(tx.outputs);
    m_transparent_txid = transparent_txid_digest(tx, m_prevouts, m_sequences, m_outputs);
    m_sapling = sapling_digest(tx);
    m_orchard = orchard_digest(tx);
    // The transaction names its spent outputs by outpoint alone. These two digests bind a
    // signature to their values and scripts as well.
    Hasher amounts("ZTxTrAmountsHash");
    Hasher scripts("ZTxTrScriptsHash");
    for (const auto& out : spent_outputs) {
        amounts.u64(out.value);
        scripts.var_bytes(out.script_pubkey);
    }
    m_amounts = amounts.finish();
    m_scripts = scripts.finish();
}

Result<SignatureHasher> SignatureHasher::create(const Transaction& tx, std::span<const TxOut> spent_outputs)
{
    if (tx.version != 5) return fail("signature digest of version " + std::to_string(tx.version) + " is not ZIP-244");
    // A coinbase input spends no earlier output, so there is none to supply. For other
    // transactions the equal sizes let transparent_digest index m_spent by input number.
    if (!tx.is_coinbase() && spent_outputs.size() != tx.inputs.size())
        return fail("need one spent output per transparent input");
    return SignatureHasher(tx, spent_outputs);
}

Hash32 SignatureHasher::finish(const Hash32& transparent) const
{
    return top_digest(*m_tx, m_header, transparent, m_sapling, m_orchard);
}

Hash32 SignatureHasher::shielded_digest() const
{
    const Transaction& tx = *m_tx;
    // With nothing transparent to spend, the transparent branch is the one used for the id, so the
    // digest to sign equals txid_v5.
    if (tx.is_coinbase() || tx.inputs.empty()) return finish(m_transparent_txid);
    const Hash32 transparent = Hasher("ZTxIdTranspaHash")
                                   .u8(SIGHASH_ALL)
                                   .bytes(m_prevouts)
                                   .bytes(m_amounts)
                                   .bytes(m_scripts)
                                   .bytes(m_sequences)
                                   .bytes(m_outputs)
                                   .bytes(empty_digest("Zcash___TxInHash"))
                                   .finish();
    return finish(transparent);
}

Result<Hash32> SignatureHasher::transparent_digest(std::size_t input, std::uint8_t hash_type) const
{
    const Transaction& tx = *m_tx;
    // The checks run before any indexing. Refusing coinbase here also matters because its
    // spent-output list may be empty.
    if (!valid_hash_type(hash_type)) return fail("undefined signature hash type " + std::to_string(hash_type));
    if (tx.is_coinbase()) return fail("a coinbase input is not signed");
    if (input >= tx.inputs.size()) return fail("no transparent input " + std::to_string(input));
    const std::uint8_t base = hash_type & 0x1F;
    const bool anyone = (hash_type & SIGHASH_ANYONECANPAY) != 0;
    Hash32 outputs;
    if (base == SIGHASH_SINGLE) {
        // SINGLE covers the output with the same index as the input, so input 2 needs at least
        // three outputs.
        if (input >= tx.outputs.size()) return fail("SIGHASH_SINGLE without an output for input " + std::to_string(input));
        outputs = outputs_digest(std::span(tx.outputs).subspan(input, 1));
    } else if (base == SIGHASH_NONE) {
        outputs = empty_digest("ZTxIdOutputsHash");
    } else {
        outputs = m_outputs;
    }
    const auto& in = tx.inputs[input];
    const auto& spent = m_spent[input];
    // Describes the input being signed, with the value and script of the output it spends. Under
    // ANYONECANPAY this is the one place where an input is covered.
    const Hash32 txin = Hasher("Zcash___TxInHash")
                            .bytes(in.prevout.txid)
                            .u32(in.prevout.index)
                            .u64(spent.value)
                            .var_bytes(spent.script_pubkey)
                            .u32(in.sequence)
                            .finish();
    const Hash32 transparent = Hasher("ZTxIdTranspaHash")
                                   .u8(hash_type)
                                   .bytes(anyone ? empty_digest("ZTxIdPrevoutHash") : m_prevouts)
                                   .bytes(anyone ? empty_digest("ZTxTrAmountsHash") : m_amounts)
                                   .bytes(anyone ? empty_digest("ZTxTrScriptsHash") : m_scripts)
                                   .bytes(anyone ? empty_digest("ZTxIdSequencHash") : m_sequences)
                                   .bytes(outputs)
                                   .bytes(txin)
                                   .finish();
    return finish(transparent);
}

// Without an input this gives the digest for the shielded signatures. The hash type is a 32-bit
// word hashed in full, while its low five bits choose what is covered.
Result<Hash32> signature_digest_v4(const Transaction& tx, std::uint32_t hash_type,
                                   const std::optional<V4SignedInput>& input)
{
    if (tx.version != 4) return fail("signature digest of version " + std::to_string(tx.version) + " is not ZIP-243");
    if (input && input->index >= tx.inputs.size()) return fail("no transparent input " + std::to_string(input->index));
    const std::uint32_t base = hash_type & 0x1F;
    const bool anyone = (hash_type & SIGHASH_ANYONECANPAY) != 0;
    const Hash32 zero{};

    Hash32 prevouts = zero, sequences = zero, outputs = zero, joinsplits = zero, spends = zero, shielded_outputs = zero;
    if (!anyone) {
        Hasher h("ZcashPrevoutHash");
        for (const auto& in : tx.inputs) h.bytes(in.prevout.txid).u32(in.prevout.index);
        prevouts = h.finish();
    }
    // NONE and SINGLE also leave out the sequences, so those of other inputs may change. The
    // signed input's own sequence is still hashed at the end.
    if (!anyone && base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
        Hasher h("ZcashSequencHash");
        for (const auto& in : tx.inputs) h.u32(in.sequence);
        sequences = h.finish();
    }
    if (base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
        Hasher h("ZcashOutputsHash");
        for (const auto& out : tx.outputs) h.u64(out.value).var_bytes(out.script_pubkey);
        outputs = h.finish();
    } else if (base == SIGHASH_SINGLE && input && input->index < tx.outputs.size()) {
        const auto& out = tx.outputs[input->index];
        outputs = Hasher("ZcashOutputsHash").u64(out.value).var_bytes(out.script_pubkey).finish();
    }
    if (tx.joinsplit_count() > 0) {
        Hasher h("ZcashJSplitsHash");
        for (const auto& js : tx.sprout->joinsplits) {
            h.u64(js.vpub_old).u64(js.vpub_new).bytes(js.anchor);
            for (const auto& n : js.nullifiers) h.bytes(n);
            for (const auto& c : js.commitments) h.bytes(c);
            h.bytes(js.ephemeral_key).bytes(js.random_seed);
            for (const auto& m : js.macs) h.bytes(m);
            h.bytes(js.proof);
            for (const auto& c : js.ciphertexts) h.bytes(c);
        }
        // The key is shared by all joinsplits, so it is added once after the last of them.
        joinsplits = h.bytes(tx.sprout->pubkey).finish();
    }
    if (tx.sapling_spend_count() > 0) {
        Hasher h("ZcashSSpendsHash");
        // The proof is covered here, while version 5 leaves proofs to auth_digest. The spend
        // signature is left out, since it cannot sign itself.
        for (const auto& s : tx.sapling->spends) h.bytes(s.cv).bytes(s.anchor).bytes(s.nullifier).bytes(s.rk).bytes(s.proof);
        spends = h.finish();
    }
    if (tx.sapling_output_count() > 0) {
        Hasher h("ZcashSOutputHash");
        for (const auto& o : tx.sapling->outputs)
            h.bytes(o.cv).bytes(o.cmu).bytes(o.ephemeral_key).bytes(o.enc_ciphertext).bytes(o.out_ciphertext).bytes(o.proof);
        shielded_outputs = h.finish();
    }
    Hasher h("ZcashSigHash", tx.consensus_branch_id);
    // The order of these fields is fixed. Without a Sapling bundle its balance still takes eight
    // bytes, as zero.
    h.u32(tx.version | OVERWINTERED_FLAG)
        .u32(tx.version_group_id)
        .bytes(prevouts)
        .bytes(sequences)
        .bytes(outputs)
        .bytes(joinsplits)
        .bytes(spends)
        .bytes(shielded_outputs)
        .u32(tx.lock_time)
        .u32(tx.expiry_height)
        .i64(tx.sapling ? tx.sapling->value_balance : 0)
        .u32(hash_type);
    // The script code and value come from the caller, since the transaction does not hold them. A
    // wrong value gives a different digest, so the signature would not verify.
    if (input) {
        const auto& in = tx.inputs[input->index];
        h.bytes(in.prevout.txid).u32(in.prevout.index).var_bytes(input->script_code).u64(input->value).u32(in.sequence);
    }
    return h.finish();
}

}  // namespace protocol::tx
