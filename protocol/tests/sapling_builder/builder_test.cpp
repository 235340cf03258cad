// Whole shielded transactions from the Sapling builder: transparent in and
// Sapling out, Sapling in (notes of both scopes) and transparent plus Sapling
// out. Each is read back from its bytes alone and checked from the outside:
// ECDSA and RedJubjub signatures over the independently computed digests, the
// binding signature against the value commitments and the balance, every
// Groth16 proof under its verifying key (Output: the published parameters;
// Spend: parameters of our seeded test set-up, the published spend file not
// being at hand), and every output decrypting with the intended keys.

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <set>
#include <string>

#include "protocol/src/circuit/multipack.hpp"
#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/groth16/generator.hpp"
#include "protocol/src/groth16/prover.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "protocol/src/sapling/curve.hpp"
#include "protocol/src/sapling/note_encryption.hpp"
#include "protocol/src/sapling/redjubjub.hpp"
#include "protocol/src/sapling/zip32.hpp"
#include "protocol/src/sapling_builder/builder.hpp"
#include "protocol/src/script/script.hpp"
#include "protocol/src/transaction/digest.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;
using chain::ConsensusBranch;
namespace sb = protocol::sapling_builder;

std::span<const std::uint8_t> as_bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

const groth16::Parameters& published_output_params()
{
    static const groth16::Parameters params = [] {
        const std::string file = testsupport::read_testdata("sapling-params/sapling-output.params");
        auto read = groth16::read_parameters(as_bytes(file));
        EXPECT_TRUE(read) << read.error().message;
        return read ? std::move(*read) : groth16::Parameters{};
    }();
    return params;
}

// Without spends the spend parameters are never used: transactions that
// only shield get by with the published output file.
const sb::ProvingParameters& output_only()
{
    static const sb::ProvingParameters params{groth16::Parameters{}, published_output_params()};
    return params;
}

// Spend parameters from the test set-up and the published output file, both
// through the reader that checks their shapes (the set-up takes seconds).
const sb::ProvingParameters& with_spends()
{
    static const sb::ProvingParameters params = [] {
        circuit::SpendCircuit empty;
        const std::array<std::uint8_t, 7> seed{'b', 'u', 'i', 'l', 'd', 'e', 'r'};
        auto spend = groth16::generate_test_parameters(
            [&](groth16::ConstraintSystem& cs) { circuit::synthesize(cs, empty); }, seed);
        EXPECT_TRUE(spend) << spend.error().message;
        const std::string output_file = testsupport::read_testdata("sapling-params/sapling-output.params");
        auto read = sb::read_proving_parameters(groth16::write_parameters(*spend), as_bytes(output_file));
        EXPECT_TRUE(read) << read.error().message;
        return std::move(*read);
    }();
    return params;
}

sapling::ExtendedSpendingKey account(std::uint8_t tag)
{
    std::array<std::uint8_t, 32> seed{};
    seed.fill(tag);
    const std::uint32_t path[] = {32 | sapling::HARDENED, 133 | sapling::HARDENED, 0 | sapling::HARDENED};
    return sapling::ExtendedSpendingKey::master(seed).derive_path(path);
}

std::array<std::uint8_t, 32> secret_key(std::uint8_t v)
{
    std::array<std::uint8_t, 32> k{};
    k[31] = v;
    return k;
}

sapling::Memo memo_of(const std::string& text)
{
    sapling::Memo m{};
    std::copy(text.begin(), text.end(), m.begin());
    return m;
}

sapling::Memo empty_memo()
{
    sapling::Memo m{};
    m[0] = 0xF6;
    return m;
}

groth16::Proof proof_of(const tx::GrothProof& bytes)
{
    auto p = groth16::decode_proof(bytes);
    EXPECT_TRUE(p) << p.error().message;
    return *p;
}

// Checks every signature and proof of a transaction read back from bytes.
void check_authorisation(const tx::Transaction& t, const std::vector<tx::TxOut>& spent,
                         const sb::ProvingParameters& params)
{
    const groth16::PreparedVerifyingKey output_key(params.output.vk);
    const auto hasher = tx::SignatureHasher::create(t, spent);
    ASSERT_TRUE(hasher);
    const auto digest = hasher->shielded_digest();
    const auto& bundle = *t.sapling;

    // Transparent inputs: P2PKH script signatures over the ZIP-244 digest.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    for (std::size_t i = 0; i < t.inputs.size(); ++i) {
        const auto& s = t.inputs[i].script_sig;
        ASSERT_GT(s.size(), 2u);
        const std::size_t sig_len = s[0];
        ASSERT_EQ(s[sig_len], tx::SIGHASH_ALL);
        secp256k1_ecdsa_signature sig;
        ASSERT_TRUE(secp256k1_ecdsa_signature_parse_der(ctx, &sig, s.data() + 1, sig_len - 1));
        secp256k1_pubkey pub;
        ASSERT_TRUE(secp256k1_ec_pubkey_parse(ctx, &pub, s.data() + sig_len + 2, s[sig_len + 1]));
        const auto sighash = hasher->transparent_digest(i, tx::SIGHASH_ALL);
        ASSERT_TRUE(sighash);
        EXPECT_EQ(secp256k1_ecdsa_verify(ctx, &sig, sighash->data(), &pub), 1) << "input " << i;
    }
    secp256k1_context_destroy(ctx);

    // Spends: authorisation under rk, and the proof with its seven inputs.
    const auto spend_key = bundle.spends.empty() ? std::nullopt
                                                 : std::optional<groth16::PreparedVerifyingKey>(params.spend.vk);
    for (const auto& spend : bundle.spends) {
        EXPECT_TRUE(sapling::redjubjub::verify(sapling::redjubjub::Base::SpendAuth, spend.rk, digest,
                                               spend.spend_auth_sig));
        const auto rk = sapling::curve::decode(spend.rk)->to_affine();
        const auto cv = sapling::curve::decode(spend.cv)->to_affine();
        const auto nf = circuit::compute_multipacking(circuit::bytes_to_bits_le(spend.nullifier));
        const std::vector<Fr> inputs{rk.u, rk.v, cv.u, cv.v, *Fr::from_bytes_le(spend.anchor), nf[0], nf[1]};
        EXPECT_TRUE(spend_key->verify(proof_of(spend.proof), inputs));
    }
    // Outputs: the proof with cv, epk and cmu.
    for (const auto& output : bundle.outputs) {
        const auto cv = sapling::curve::decode(output.cv)->to_affine();
        const auto epk = sapling::curve::decode(output.ephemeral_key)->to_affine();
        const std::vector<Fr> inputs{cv.u, cv.v, epk.u, epk.v, *Fr::from_bytes_le(output.cmu)};
        EXPECT_TRUE(output_key.verify(proof_of(output.proof), inputs));
    }
    // Binding: bvk = sum cv(spends) - sum cv(outputs) - [balance] V.
    sapling::curve::Point bvk = -sapling::curve::mul_value_base(sapling::value_scalar(bundle.value_balance));
    for (const auto& s : bundle.spends) bvk = bvk + *sapling::curve::decode(s.cv);
    for (const auto& o : bundle.outputs) bvk = bvk - *sapling::curve::decode(o.cv);
    EXPECT_TRUE(sapling::redjubjub::verify(sapling::redjubjub::Base::Binding, sapling::curve::encode(bvk), digest,
                                           bundle.binding_sig));
    auto forged = bundle.binding_sig;
    forged[40] ^= 1;
    EXPECT_FALSE(sapling::redjubjub::verify(sapling::redjubjub::Base::Binding, sapling::curve::encode(bvk), digest,
                                            forged));
}

// The notes that an incoming viewing key finds among the outputs.
std::vector<sapling::DecryptedNote> found_by(const sapling::IncomingViewingKey& ivk, const tx::Transaction& t)
{
    const sapling::PreparedIncomingViewingKey prepared(ivk);
    std::vector<sapling::DecryptedNote> out;
    for (const auto& o : t.sapling->outputs) {
        if (auto d = sapling::try_note_decryption(prepared, sapling::output_view(o))) out.push_back(std::move(*d));
    }
    return out;
}

std::size_t recovered_by(const sapling::OutgoingViewingKey& ovk, const tx::Transaction& t)
{
    std::size_t n = 0;
    for (const auto& o : t.sapling->outputs) n += sapling::try_output_recovery(ovk, sapling::output_view(o)) ? 1 : 0;
    return n;
}

TEST(SaplingBuilder, TransparentInSaplingOut)
{
    const auto sender = account(1);
    const auto internal = sender.derive_internal();
    const auto recipient = account(2).to_diversifiable_full_viewing_key().default_address().second;
    const auto change_address = internal.to_diversifiable_full_viewing_key().default_address().second;

    const sapling::MerkleNode anchor = sapling::sapling_hashing().empty_root(sapling::SAPLING_TREE_DEPTH);
    sb::Builder builder(ConsensusBranch::Nu6, 100'000, 100'040, anchor);
    const auto key = secret_key(9);
    ASSERT_TRUE(builder.transparent().add_p2pkh_input(tx::OutPoint{tx::Hash32{0xAB}, 1}, 1'000'000, key));
    ASSERT_TRUE(builder.add_output(sender.expanded().ovk, recipient, 600'000, memo_of("for the bike")));
    ASSERT_TRUE(builder.add_output(internal.expanded().ovk, change_address, 385'000, empty_memo()));
    EXPECT_EQ(*builder.fee(), 15'000u);

    const auto built = builder.build(output_only());
    ASSERT_TRUE(built) << built.error().message;
    const auto read = tx::read_transaction(built->bytes, ConsensusBranch::Nu6);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->tx, built->tx);
    EXPECT_EQ(read->txid, built->txid);
    const tx::Transaction& t = read->tx;
    EXPECT_EQ(t.version, 5u);
    EXPECT_EQ(t.expiry_height, 100'040u);
    ASSERT_TRUE(t.sapling);
    EXPECT_TRUE(t.sapling->spends.empty());
    ASSERT_EQ(t.sapling->outputs.size(), 2u);
    EXPECT_EQ(t.sapling->value_balance, -985'000);
    EXPECT_TRUE(t.outputs.empty());

    const std::vector<tx::TxOut> spent{
        {1'000'000, script::p2pkh_script(hash::hash160(*secp256k1::compressed_pubkey(secp256k1::Context(), key)))}};
    check_authorisation(t, spent, output_only());

    const auto to_recipient = found_by(account(2).to_diversifiable_full_viewing_key().ivk(), t);
    ASSERT_EQ(to_recipient.size(), 1u);
    EXPECT_EQ(to_recipient[0].note.value(), 600'000u);
    EXPECT_EQ(to_recipient[0].note.recipient(), recipient);
    EXPECT_EQ(to_recipient[0].memo, memo_of("for the bike"));
    EXPECT_EQ(to_recipient[0].note.rseed().lead, sapling::LEAD_BYTE_RSEED);
    const auto change = found_by(internal.to_diversifiable_full_viewing_key().ivk(), t);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].note.value(), 385'000u);
    EXPECT_TRUE(found_by(sender.to_diversifiable_full_viewing_key().ivk(), t).empty());
    EXPECT_EQ(recovered_by(sender.expanded().ovk, t), 1u);
    EXPECT_EQ(recovered_by(internal.expanded().ovk, t), 1u);
}

TEST(SaplingBuilder, SaplingInTransparentAndSaplingOut)
{
    const auto owner = account(3);
    const auto internal = owner.derive_internal();
    const auto external_dfvk = owner.to_diversifiable_full_viewing_key();
    const auto internal_dfvk = internal.to_diversifiable_full_viewing_key();
    const auto recipient_key = account(4).to_diversifiable_full_viewing_key();

    // Two notes of the owner, one per scope, among other leaves of a tree.
    std::array<std::uint8_t, 32> r1{}, r2{};
    r1.fill(0x31);
    r2.fill(0x32);
    const auto note1 = *sapling::Note::from_parts(external_dfvk.default_address().second, 700'000,
                                                  sapling::Rseed(sapling::LEAD_BYTE_RSEED, r1));
    const auto note2 = *sapling::Note::from_parts(internal_dfvk.default_address().second, 300'000,
                                                  sapling::Rseed(sapling::LEAD_BYTE_RSEED, r2));
    sapling::CommitmentTree tree;
    sapling::MerkleNode filler{};
    for (std::uint8_t i = 0; i < 5; ++i) {
        filler[0] = i;
        ASSERT_TRUE(tree.append(filler));
    }
    ASSERT_TRUE(tree.append(note1.cmu()));
    auto witness1 = *sapling::IncrementalWitness::for_newest_leaf(tree);
    filler[0] = 9;
    ASSERT_TRUE(tree.append(filler));
    ASSERT_TRUE(witness1.append(filler));
    ASSERT_TRUE(tree.append(note2.cmu()));
    ASSERT_TRUE(witness1.append(note2.cmu()));
    auto witness2 = *sapling::IncrementalWitness::for_newest_leaf(tree);
    const sapling::MerkleNode anchor = tree.root();
    ASSERT_EQ(witness1.root(), anchor);

    sb::Builder builder(ConsensusBranch::Nu6, 200'000, 200'040, anchor);
    // A path to another root is refused at once.
    auto stale = witness1.path();
    stale.position ^= 1;
    const auto refused = builder.add_spend(owner.expanded(), note1, stale);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "note's path does not lead to the anchor");

    ASSERT_TRUE(builder.add_spend(owner.expanded(), note1, witness1.path()));
    ASSERT_TRUE(builder.add_spend(internal.expanded(), note2, witness2.path()));
    const std::array<std::uint8_t, 20> t_hash{0x42};
    ASSERT_TRUE(builder.transparent().add_output(script::p2pkh_script(t_hash), 400'000));
    const auto recipient = recipient_key.default_address().second;
    ASSERT_TRUE(builder.add_output(owner.expanded().ovk, recipient, 500'000, memo_of("rent")));
    EXPECT_EQ(*builder.fee(), 15'000u);  // 1 transparent output + max(2 spends, 2 outputs)

    // Without the change output the fee would be 100,000, not 15,000: refused before any proof.
    const auto unbalanced = builder.build(output_only());
    ASSERT_FALSE(unbalanced);
    EXPECT_NE(unbalanced.error().message.find("fee 15000"), std::string::npos) << unbalanced.error().message;

    const auto change_address = internal_dfvk.default_address().second;
    ASSERT_TRUE(builder.add_output(internal.expanded().ovk, change_address, 85'000, empty_memo()));
    const auto built = builder.build(with_spends());
    ASSERT_TRUE(built) << built.error().message;
    const auto read = tx::read_transaction(built->bytes, ConsensusBranch::Nu6);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->tx, built->tx);
    const tx::Transaction& t = read->tx;
    ASSERT_TRUE(t.sapling);
    ASSERT_EQ(t.sapling->spends.size(), 2u);
    ASSERT_EQ(t.sapling->outputs.size(), 2u);
    EXPECT_EQ(t.sapling->value_balance, 1'000'000 - 585'000);
    ASSERT_EQ(t.outputs.size(), 1u);
    EXPECT_EQ(t.outputs[0].value, 400'000u);
    // Both notes' nullifiers, in the random order the builder chose.
    const std::set<sapling::Bytes32> nullifiers{t.sapling->spends[0].nullifier, t.sapling->spends[1].nullifier};
    EXPECT_EQ(nullifiers, (std::set<sapling::Bytes32>{note1.nullifier(external_dfvk.fvk(), witness1.position()),
                                                      note2.nullifier(internal_dfvk.fvk(), witness2.position())}));
    EXPECT_EQ(t.sapling->spends[0].anchor, anchor);
    check_authorisation(t, {}, with_spends());

    const auto paid = found_by(recipient_key.ivk(), t);
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].note.value(), 500'000u);
    EXPECT_EQ(paid[0].memo, memo_of("rent"));
    const auto change = found_by(internal_dfvk.ivk(), t);
    ASSERT_EQ(change.size(), 1u);
    EXPECT_EQ(change[0].note.value(), 85'000u);
}

TEST(SaplingBuilder, OneShieldedOutputIsPaddedToTwo)
{
    const auto owner = account(5);
    const auto internal = owner.derive_internal();
    sb::Builder builder(ConsensusBranch::Nu6, 300'000, 300'040,
                        sapling::sapling_hashing().empty_root(sapling::SAPLING_TREE_DEPTH));
    ASSERT_TRUE(builder.transparent().add_p2pkh_input(tx::OutPoint{tx::Hash32{0x01}, 0}, 115'000, secret_key(3)));
    const auto address = internal.to_diversifiable_full_viewing_key().default_address().second;
    ASSERT_TRUE(builder.add_output(internal.expanded().ovk, address, 100'000, empty_memo()));
    EXPECT_EQ(builder.shape().sapling_outputs, 2u);
    EXPECT_EQ(*builder.fee(), 15'000u);  // shielding one UTXO

    const auto built = builder.build(output_only());
    ASSERT_TRUE(built) << built.error().message;
    const tx::Transaction& t = built->tx;
    ASSERT_EQ(t.sapling->outputs.size(), 2u);
    const std::vector<tx::TxOut> spent{
        {115'000,
         script::p2pkh_script(hash::hash160(*secp256k1::compressed_pubkey(secp256k1::Context(), secret_key(3))))}};
    check_authorisation(t, spent, output_only());
    // The padding output is recoverable by nobody and pays nothing the wallet sees.
    EXPECT_EQ(found_by(internal.to_diversifiable_full_viewing_key().ivk(), t).size(), 1u);
    EXPECT_EQ(recovered_by(internal.expanded().ovk, t), 1u);
}

TEST(SaplingBuilder, ParametersMustFitTheirCircuits)
{
    const std::string output_file = testsupport::read_testdata("sapling-params/sapling-output.params");
    const auto output = as_bytes(output_file);
    const auto swapped = sb::read_proving_parameters(output, output);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().message, "spend parameters do not fit the circuit");
    const auto truncated = sb::read_proving_parameters(output.first(output.size() / 2), output);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().message.rfind("spend parameters: ", 0), 0u) << truncated.error().message;
}

TEST(SaplingBuilder, NoteFormFollowsTheTargetHeight)
{
    EXPECT_EQ(sb::zip212_at(0), sapling::Zip212::Off);
    EXPECT_EQ(sb::zip212_at(1), sapling::Zip212::Grace);
    EXPECT_EQ(sb::zip212_at(32'256), sapling::Zip212::Grace);
    EXPECT_EQ(sb::zip212_at(32'257), sapling::Zip212::Enforced);
}

}  // namespace
