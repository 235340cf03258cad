// The node's Sapling checks on real chain data, not on our own output: over
// the real blocks of the test data, every Output proof verifies under the
// published sapling-output.params, and every spend-authorisation and binding
// signature whose digest needs no previous outputs (all of version 4, and
// those of version 5 without transparent inputs) verifies; each fails with
// one changed bit. Spend proofs are left out: their published key is not
// at hand.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/src/transaction/block.hpp"
#include "tests/support/testdata.hpp"
#include "tools/regtest_node/src/sapling_checks.hpp"
#include "tools/regtest_node/src/parameters.hpp"
#include "tools/regtest_node/testing/regtest_testing.hpp"

namespace regtest::test {
namespace {

using chain::ConsensusBranch;

// The branch of each block's height (the networks' activation heights:
// mainnet Sapling 419200, Blossom 653600, Heartwood 903000, NU5 1687104;
// testnet Sapling 280000, Heartwood 903800, NU5 1842420).
struct RealBlock {
    const char* file;
    ConsensusBranch branch;
};
constexpr RealBlock BLOCKS[] = {
    {"block-main-0-419-200.txt", ConsensusBranch::Sapling},   {"block-main-0-419-201.txt", ConsensusBranch::Sapling},
    {"block-main-0-419-202.txt", ConsensusBranch::Sapling},   {"block-main-0-653-601.txt", ConsensusBranch::Blossom},
    {"block-main-0-949-496.txt", ConsensusBranch::Heartwood}, {"block-main-0-975-066.txt", ConsensusBranch::Heartwood},
    {"block-main-1-687-106.txt", ConsensusBranch::Nu5},       {"block-main-1-687-107.txt", ConsensusBranch::Nu5},
    {"block-main-1-687-108.txt", ConsensusBranch::Nu5},       {"block-main-1-687-113.txt", ConsensusBranch::Nu5},
    {"block-test-0-280-000.txt", ConsensusBranch::Sapling},   {"block-test-0-914-678.txt", ConsensusBranch::Heartwood},
    {"block-test-0-925-483.txt", ConsensusBranch::Heartwood}, {"block-test-1-842-421.txt", ConsensusBranch::Nu5},
    {"block-test-1-842-432.txt", ConsensusBranch::Nu5},
};

SaplingVerifier published_output_verifier()
{
    auto key = output_verifying_key(testing::output_params_file());
    EXPECT_TRUE(key) << key.error();
    return SaplingVerifier(*key, std::nullopt);
}

TEST(RegtestRealChainChecks, EveryCheckableProofAndSignatureVerifiesAndFailsWhenChanged)
{
    const SaplingVerifier verifier = published_output_verifier();
    std::size_t outputs = 0, spend_auths = 0, bindings = 0, digests_needing_previous_outputs = 0;
    for (const auto& b : BLOCKS) {
        SCOPED_TRACE(b.file);
        std::string hex = testsupport::read_testdata(std::string("chain/blocks/") + b.file);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        const auto bytes = testsupport::from_hex(hex);
        const auto block = protocol::tx::read_block(bytes, b.branch);
        ASSERT_TRUE(block) << block.error().message;
        for (const auto& read : block->transactions) {
            const auto& t = read.tx;
            if (!t.sapling) continue;
            for (const auto& output : t.sapling->outputs) {
                EXPECT_TRUE(verifier.output_proof(output));
                auto changed = output;
                changed.cmu[0] ^= 0x01;
                EXPECT_FALSE(verifier.output_proof(changed));
                ++outputs;
            }
            const auto sighash = shielded_sighash(t, {});
            if (!sighash) {
                ++digests_needing_previous_outputs;
                continue;
            }
            auto changed_digest = *sighash;
            changed_digest[17] ^= 0x20;
            for (const auto& spend : t.sapling->spends) {
                EXPECT_TRUE(SaplingVerifier::spend_authorisation(spend, *sighash));
                EXPECT_FALSE(SaplingVerifier::spend_authorisation(spend, changed_digest));
                ++spend_auths;
            }
            EXPECT_TRUE(SaplingVerifier::binding_signature(*t.sapling, *sighash));
            EXPECT_FALSE(SaplingVerifier::binding_signature(*t.sapling, changed_digest));
            auto changed_balance = *t.sapling;
            changed_balance.value_balance ^= 1;
            EXPECT_FALSE(SaplingVerifier::binding_signature(changed_balance, *sighash));
            ++bindings;
        }
    }
    // As the blocks' manifest counts them.
    EXPECT_EQ(outputs, 43u);
    EXPECT_EQ(spend_auths, 29u);
    EXPECT_EQ(bindings, 31u);
    EXPECT_EQ(digests_needing_previous_outputs, 3u);
}

}  // namespace
}  // namespace regtest::test
