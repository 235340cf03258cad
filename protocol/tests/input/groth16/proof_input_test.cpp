// Groth16 proofs as they arrive in transactions: 192 bytes that decode to a
// proof or give an error, never anything else. A real mainnet output proof,
// the identity, bad flags and seeded random mutations.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "protocol/src/groth16/prover.hpp"
#include "tests/support/testdata.hpp"

namespace {

using namespace protocol;

// The output proof of mainnet block 903001, transaction 4.
const char* REAL_PROOF =
    "abba0f67a4a3c0ff1df4e1528697e59cc53c3469c5efafa69435b4b448033577cdb1477c6c3c2d8e82f47e861580f338"
    "80b6dfa8c0a32b1aed391d5e5fd30f1dfd400580be0c64dc84e05f05358a779bed30c57ecacd8848b89438b70a23dde7"
    "017685cd034c4208439a6ca8d300a88ef00152d1f611dd18e113b20a1d49775522db37f6d78835ce54ac05813c6a39ef"
    "91f300666aac17539c55111784a333b82ec1f35d9713451e4ba0ca1c60bf8dfa4fb92366b296c58395bd1aa72699dd85";

std::array<std::uint8_t, groth16::PROOF_BYTES> real_proof()
{
    const auto bytes = testsupport::from_hex(REAL_PROOF);
    std::array<std::uint8_t, groth16::PROOF_BYTES> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(ProofInput, RealProofRoundTrips)
{
    const auto bytes = real_proof();
    const auto proof = groth16::decode_proof(bytes);
    ASSERT_TRUE(proof) << proof.error().message;
    EXPECT_EQ(groth16::encode_proof(*proof), bytes);
}

TEST(ProofInput, BadEncodingsAreRefused)
{
    // One point of the real proof rewritten: its bytes filled (or kept), then
    // its three flag bits set as given.
    struct Case {
        const char* name;
        std::size_t offset;  // 0: A, 48: B, 144: C
        std::optional<std::uint8_t> fill;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"A is the identity", 0, 0x00, 0xc0},
        {"B is the identity", 48, 0x00, 0xc0},
        {"C is the identity", 144, 0x00, 0xc0},
        {"A without the compression flag", 0, std::nullopt, 0x00},
        {"C with the infinity flag and coordinates", 144, std::nullopt, 0xc0},
        {"B beyond the field modulus", 48, 0xff, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = real_proof();
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(c.offset);
        if (c.fill) std::fill(first, first + (c.offset == 48 ? 96 : 48), *c.fill);
        bytes[c.offset] = static_cast<std::uint8_t>((bytes[c.offset] & 0x1f) | c.flags);
        EXPECT_FALSE(groth16::decode_proof(bytes));
    }
}

TEST(ProofInput, MutatedProofsGiveAValueOrAnError)
{
    const std::uint32_t seed = 0x67f1a2b3;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::size_t decoded = 0;
    for (int round = 0; round < 300; ++round) {
        auto bytes = real_proof();
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        const auto proof = groth16::decode_proof(bytes);
        if (proof) {
            ++decoded;
            EXPECT_EQ(groth16::encode_proof(*proof), bytes);
        } else {
            EXPECT_FALSE(proof.error().message.empty());
        }
    }
    // Most bit flips leave no valid point.
    EXPECT_LT(decoded, 300u);
}

}  // namespace
