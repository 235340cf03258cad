/*
 * Builds the transactions and blocks the node makes itself. Both coinbase makers start from
 * coinbase_shell and add their outputs, while make_foreign_outputs fills a transaction of its own.
 * All three end in finish, which serialises the transaction and computes its txid, so it must not
 * change after that. assemble_block takes such records in block order and sets them on the chain's
 * tip. It reads the chain but does not extend it: connecting the block is left to the caller.
 */
#include "tools/regtest_node/src/block_builder.hpp"

#include <algorithm>

#include "platform/src/random.hpp"
#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/groth16/prover.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/sapling/curve.hpp"
#include "protocol/src/sapling/note.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/redjubjub.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/block.hpp"
#include "protocol/src/transaction/bytes.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "tools/regtest_node/src/genesis.hpp"

namespace regtest {

using namespace protocol;

namespace {

constexpr std::size_t SOLUTION_SIZE = 36;

// A number pushed as the script interpreter reads it: OP_0, OP_1..OP_16, or
// the minimal little-endian bytes with room for the sign bit.
std::vector<std::uint8_t> push_number(std::uint32_t n)
{
    if (n == 0) return {0x00};
    // OP_1 to OP_16 are 0x51 to 0x60. A larger number takes a length byte and then its own bytes,
    // low byte first: 1000 (0x03E8) becomes 02 E8 03.
    if (n <= 16) return {static_cast<std::uint8_t>(0x50 + n)};
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t v = n; v; v >>= 8) bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    // A set top bit would make the number negative, so 128 becomes 02 80 00 and not 01 80.
    if (bytes.back() & 0x80) bytes.push_back(0x00);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(bytes.size())};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

tx::Transaction coinbase_shell(std::uint32_t height)
{
    tx::Transaction t;
    t.version = 5;
    t.version_group_id = tx::V5_VERSION_GROUP_ID;
    t.consensus_branch_id = chain::branch_id(chain::ConsensusBranch::Nu6);
    t.lock_time = 0;
    // The expiry height enters the version 5 txid, so coinbases of different heights get different
    // txids even when their outputs are equal.
    t.expiry_height = height;
    tx::TxIn in;
    in.prevout.txid = {};
    in.prevout.index = 0xFFFFFFFF;
    in.script_sig = push_number(height);
    // Eight random bytes, so that coinbases of competing blocks differ.
    std::array<std::uint8_t, 8> extra{};
    platform::random_bytes(extra);
    in.script_sig.push_back(static_cast<std::uint8_t>(extra.size()));
    in.script_sig.insert(in.script_sig.end(), extra.begin(), extra.end());
    in.sequence = 0xFFFFFFFF;
    t.inputs.push_back(std::move(in));
    return t;
}

std::expected<TxRecord, std::string> finish(tx::Transaction t)
{
    auto bytes = tx::write_transaction(t);
    if (!bytes) return std::unexpected(bytes.error().message);
    // The txid has to be taken before t is moved into the record.
    const Hash32 txid = tx::txid_v5(t);
    return TxRecord{std::move(t), txid, std::move(*bytes)};
}

// A random point of the prime-order subgroup.
sapling::Bytes32 random_point()
{
    return sapling::curve::encode(sapling::curve::mul_spend_auth_base(sapling::random_scalar()));
}

}  // namespace

std::vector<std::uint8_t> unowned_script()
{
    const std::array<std::uint8_t, 20> nobody{};
    return script::p2pkh_script(nobody);
}

std::expected<TxRecord, std::string> make_coinbase(std::uint32_t height, std::vector<tx::TxOut> outputs)
{
    tx::Transaction t = coinbase_shell(height);
    t.outputs = std::move(outputs);
    return finish(std::move(t));
}

// One rcv serves the value commitment, the circuit and the binding signature, and one esk serves
// both the encryption and the circuit. If either differed between its uses, the proof or the
// signature would not match the output.
std::expected<TxRecord, std::string> make_shielded_coinbase(std::uint32_t height,
                                                            const groth16::Parameters& output_params,
                                                            const sapling::PaymentAddress& to, std::uint64_t value,
                                                            const sapling::Memo& memo)
{
    tx::Transaction t = coinbase_shell(height);

    sapling::Bytes32 rseed{};
    platform::random_bytes(rseed);
    const bool zip212 = sapling_builder::zip212_at(height) != sapling::Zip212::Off;
    std::optional<sapling::Note> note;
    if (zip212) {
        note = sapling::Note::from_parts(to, value, sapling::Rseed(sapling::LEAD_BYTE_RSEED, rseed));
    } else {
        note = sapling::Note::from_parts(to, value,
                                         sapling::Rseed(sapling::LEAD_BYTE_RCM, sapling::random_scalar().to_bytes_le()));
    }
    if (!note) return std::unexpected("cannot make the note");
    // Under ZIP 212 esk follows from the note's rseed, and a receiver recomputes it to check the
    // ephemeral key, so a fresh random key would get the note rejected. Older notes have no such
    // link and take a random key.
    const Fs esk = note->esk().value_or(sapling::random_scalar());
    const Fs rcv = sapling::random_scalar();
    const sapling::Bytes32 cv =
        sapling::curve::encode(sapling::value_commitment(static_cast<std::int64_t>(value), rcv));
    const sapling::OutgoingViewingKey zero_ovk{};
    const sapling::EncryptedOutput sealed = sapling::encrypt_note(*note, memo, cv, esk, zero_ovk);

    circuit::OutputCircuit c;
    c.value_commitment = circuit::ValueCommitmentOpening{value, rcv};
    c.g_d = to.g_d().to_affine();
    c.pk_d = to.pk_d().to_affine();
    c.rcm = note->rcm();
    c.esk = esk;
    auto assignment = circuit::assign(c);
    if (!assignment) return std::unexpected("output: " + assignment.error().message);
    auto proof = groth16::create_random_proof(output_params, std::move(*assignment));
    if (!proof) return std::unexpected("output proof: " + proof.error().message);

    tx::SaplingOutput out;
    out.cv = cv;
    out.cmu = note->cmu();
    out.ephemeral_key = sealed.epk;
    out.enc_ciphertext = sealed.enc_ciphertext;
    out.out_ciphertext = sealed.out_ciphertext;
    out.proof = groth16::encode_proof(*proof);
    tx::SaplingBundle bundle;
    bundle.outputs.push_back(out);
    // The balance is spends minus outputs. One output of 625000000 and no spends gives -625000000,
    // meaning that value enters the Sapling pool.
    bundle.value_balance = -static_cast<std::int64_t>(value);
    // The hasher below reads the bundle from t, so all of it but the signature must be in place
    // first.
    t.sapling = std::move(bundle);

    // bsk = -rcv: the binding key of one output and no spends.
    const auto hasher = tx::SignatureHasher::create(t, {});
    if (!hasher) return std::unexpected(hasher.error().message);
    t.sapling->binding_sig =
        sapling::redjubjub::sign(sapling::redjubjub::Base::Binding, Fs::zero() - rcv, hasher->shielded_digest());
    return finish(std::move(t));
}

std::expected<TxRecord, std::string> make_foreign_outputs(std::size_t count)
{
    tx::Transaction t;
    t.version = 5;
    t.version_group_id = tx::V5_VERSION_GROUP_ID;
    t.consensus_branch_id = chain::branch_id(chain::ConsensusBranch::Nu6);
    tx::SaplingBundle bundle;
    bundle.outputs.resize(count);
    for (auto& o : bundle.outputs) {
        o.cv = random_point();
        o.ephemeral_key = random_point();
        platform::random_bytes(o.cmu);
        // Byte 31 is the highest, as the encoding is little-endian. Masked it is at most 0x3F,
        // while the modulus has 0x73 there.
        o.cmu[31] &= 0x3F;  // below the field's modulus
        platform::random_bytes(o.enc_ciphertext);
        platform::random_bytes(o.out_ciphertext);
        platform::random_bytes(o.proof);
    }
    platform::random_bytes(bundle.binding_sig);
    t.sapling = std::move(bundle);
    return finish(std::move(t));
}

std::expected<BlockRecord, std::string> assemble_block(const Chain& chain, std::vector<TxRecord> txs,
                                                       std::uint32_t now, bool load)
{
    // A copy of the tree at the tip takes the commitments in transaction and output order.
    // Chain::apply uses the same order, so the root written in the header equals the one the chain
    // gets on connecting the block.
    sapling::CommitmentTree tree = chain.tree_at(chain.tip_height());
    std::vector<Hash32> txids;
    for (const auto& r : txs) {
        txids.push_back(r.txid);
        if (r.tx.sapling)
            for (const auto& o : r.tx.sapling->outputs)
                if (!tree.append(o.cmu)) return std::unexpected("note-commitment tree is full");
    }

    tx::ByteWriter w;
    w.u32(4);
    w.write(chain.tip().hash);
    w.write(tx::merkle_root(txids));
    w.write(tree.root());
    w.u32(std::max(chain.tip().time + 1, now));
    w.u32(REGTEST_BITS);
    // The random nonce gives two blocks with the same contents different hashes.
    std::array<std::uint8_t, 32> nonce{};
    platform::random_bytes(nonce);
    w.write(nonce);
    w.compact_size(SOLUTION_SIZE);
    const std::array<std::uint8_t, SOLUTION_SIZE> solution{};
    w.write(solution);
    // The block hash covers the header alone, so its length is taken before the transaction count
    // is written: 140 bytes of fixed fields, 1 for the solution size and 36 of solution, 177
    // together.
    const std::size_t header_size = w.bytes().size();
    w.compact_size(txs.size());
    for (const auto& r : txs) w.write(r.bytes);

    BlockRecord block;
    block.bytes = w.take();
    block.hash = hash::sha256d(std::span<const std::uint8_t>(block.bytes.data(), header_size));
    block.prev_hash = chain.tip().hash;
    // Must equal the time written to the header above. With the tip at 1000 and now at 990, both
    // are 1001.
    block.time = std::max(chain.tip().time + 1, now);
    block.txs = std::move(txs);
    block.load = load;
    return block;
}

}  // namespace regtest
