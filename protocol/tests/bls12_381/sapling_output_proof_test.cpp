// The pairing on real data: every Sapling output proof in three mainnet
// blocks verifies under the verifying key of the published sapling-output.params
// (blocks from zebra's test vectors, parameters as published; see the test data
// README), and a changed public input makes each one fail.

#include <gtest/gtest.h>

#include <string>

#include "protocol/src/bls12_381/pairing.hpp"
#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/jubjub/point.hpp"
#include "protocol/src/transaction/block.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;
using namespace protocol::bls12_381;

// Groth16 verification: e(A, B) = e(alpha, beta) e(acc, gamma) e(C, delta) with
// acc = ic_0 + sum x_i ic_i, checked as one product of four pairings.
bool verify(const groth16::VerifyingKey& vk, const tx::GrothProof& proof, std::span<const Fr> inputs)
{
    auto a = g1_from_compressed(std::span<const std::uint8_t, 48>(proof.data(), 48));
    auto b = g2_from_compressed(std::span<const std::uint8_t, 96>(proof.data() + 48, 96));
    auto c = g1_from_compressed(std::span<const std::uint8_t, 48>(proof.data() + 144, 48));
    if (!a || !b || !c || inputs.size() + 1 != vk.ic.size()) return false;
    G1Projective acc(vk.ic[0]);
    for (std::size_t i = 0; i < inputs.size(); ++i) acc += G1Projective(vk.ic[i + 1]).mul_var(inputs[i]);
    G1Affine acc_affine = (-acc).to_affine();
    G1Affine neg_alpha = -vk.alpha_g1;
    G1Affine neg_c = -*c;
    G2Prepared pb(*b), beta(vk.beta_g2), gamma(vk.gamma_g2), delta(vk.delta_g2);
    std::array<PairingTerm, 4> terms{{{&*a, &pb}, {&neg_alpha, &beta}, {&acc_affine, &gamma}, {&neg_c, &delta}}};
    return pairing_product_is_one(terms);
}

// The public inputs of the output circuit: cv (u, v), epk (u, v), cmu.
std::vector<Fr> output_inputs(const tx::SaplingOutput& out)
{
    auto cv = jubjub::Point::from_bytes(out.cv);
    auto epk = jubjub::Point::from_bytes(out.ephemeral_key);
    auto cmu = Fr::from_bytes_le(out.cmu);
    EXPECT_TRUE(cv && epk && cmu);
    auto cva = cv->to_affine();
    auto epka = epk->to_affine();
    return {cva.u, cva.v, epka.u, epka.v, *cmu};
}

TEST(SaplingOutputProofs, MainnetProofsVerifyUnderThePublishedKey)
{
    std::string params = testsupport::read_testdata("sapling-params/sapling-output.params");
    auto vk = groth16::read_verifying_key(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(params.data()), params.size()));
    ASSERT_TRUE(vk.has_value()) << vk.error().message;
    ASSERT_EQ(vk->ic.size(), 6u);

    std::size_t verified = 0;
    for (const char* name : {"block-main-0-653-601.txt", "block-main-0-949-496.txt", "block-main-0-975-066.txt"}) {
        SCOPED_TRACE(name);
        std::string hex = testsupport::read_testdata(std::string("chain/blocks/") + name);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        auto bytes = testsupport::from_hex(hex);
        auto block = tx::read_block(bytes, chain::ConsensusBranch::Heartwood);
        ASSERT_TRUE(block.has_value()) << block.error().message;
        for (const auto& t : block->transactions) {
            if (!t.tx.sapling) continue;
            for (const auto& out : t.tx.sapling->outputs) {
                auto inputs = output_inputs(out);
                EXPECT_TRUE(verify(*vk, out.proof, inputs));
                inputs[4] = inputs[4] + Fr::one();  // another note commitment
                EXPECT_FALSE(verify(*vk, out.proof, inputs));
                ++verified;
            }
        }
    }
    // 9 + 1 + 5 outputs, as the blocks' manifest counts them.
    EXPECT_EQ(verified, 15u);
}

}  // namespace
