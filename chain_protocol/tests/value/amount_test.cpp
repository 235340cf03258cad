#include <gtest/gtest.h>

#include "chain_protocol/src/value/amount.hpp"
#include "chain_protocol/src/value/consensus.hpp"
#include "chain_protocol/src/value/network.hpp"
#include "chain_protocol/src/value/txid.hpp"

using namespace chain;

TEST(FormatAmount, Examples)
{
    EXPECT_EQ(format_amount(MAX_MONEY), "21000000.00000000");
    EXPECT_EQ(format_amount(12345), "0.00012345");
    EXPECT_EQ(format_amount(0), "0.00000000");
    EXPECT_EQ(format_amount(1), "0.00000001");
    EXPECT_EQ(format_amount(150'000'000), "1.50000000");
    EXPECT_EQ(format_amount(UINT64_MAX), "184467440737.09551615");
}

TEST(Amount, Bounds)
{
    EXPECT_EQ(MAX_MONEY, 0x775F05A074000ull);
    EXPECT_EQ(Amount::from_u64(MAX_MONEY)->zats(), MAX_MONEY);
    EXPECT_EQ(Amount::from_u64(MAX_MONEY + 1).error(), AmountError::Overflow);
    EXPECT_EQ(Amount::from_i64(-1).error(), AmountError::Underflow);
    EXPECT_EQ(SignedAmount::from_i64(-static_cast<std::int64_t>(MAX_MONEY))->zats(), -static_cast<std::int64_t>(MAX_MONEY));
    EXPECT_EQ(SignedAmount::from_i64(-static_cast<std::int64_t>(MAX_MONEY) - 1).error(), AmountError::Underflow);
    EXPECT_EQ(SignedAmount::from_i64(static_cast<std::int64_t>(MAX_MONEY) + 1).error(), AmountError::Overflow);
}

TEST(Amount, CheckedArithmetic)
{
    auto half = *Amount::from_u64(MAX_MONEY / 2);
    EXPECT_EQ(half.checked_add(half)->zats(), MAX_MONEY);
    EXPECT_FALSE(half.checked_add(*Amount::from_u64(MAX_MONEY / 2 + 1)).has_value());
    EXPECT_EQ(Amount::from_u64(5)->checked_mul(3)->zats(), 15u);
    EXPECT_FALSE(Amount::from_u64(2)->checked_mul(UINT64_MAX).has_value());
    auto max = *SignedAmount::from_i64(static_cast<std::int64_t>(MAX_MONEY));
    auto one = *SignedAmount::from_i64(1);
    EXPECT_FALSE(max.checked_add(one).has_value());
    EXPECT_EQ(max.checked_sub(one)->zats(), static_cast<std::int64_t>(MAX_MONEY) - 1);
    auto min = *SignedAmount::from_i64(-static_cast<std::int64_t>(MAX_MONEY));
    EXPECT_FALSE(min.checked_sub(one).has_value());
}

TEST(TxIdHex, ReversedLowercase)
{
    Hash32 bytes;
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    const auto text = txid_hex(bytes);
    EXPECT_EQ(text.substr(0, 6), "1f1e1d");
    EXPECT_EQ(text.substr(58), "020100");
    EXPECT_EQ(txid_from_hex(text), bytes);
    EXPECT_EQ(TxId{bytes}.debug(), "TxId(\"" + text + "\")");
    EXPECT_FALSE(txid_from_hex(text.substr(1)).has_value());
    EXPECT_FALSE(txid_from_hex(std::string(63, '0') + "g").has_value());
}

TEST(Consensus, BranchRule)
{
    EXPECT_EQ(branch_for_height(0), ConsensusBranch::Sprout);
    EXPECT_EQ(branch_for_height(1), ConsensusBranch::Nu6);
    EXPECT_EQ(branch_for_height(3'000'000), ConsensusBranch::Nu6);
    EXPECT_EQ(branch_id(ConsensusBranch::Nu6), 0x01524D5Au);
    EXPECT_EQ(branch_id(ConsensusBranch::Nu6_3), 0x37A5165Bu);
    EXPECT_EQ(branch_from_id(0xC2D6D0B4), ConsensusBranch::Nu5);
    EXPECT_EQ(zip212_for_height(0), Zip212::Off);
    EXPECT_EQ(zip212_for_height(32256), Zip212::GracePeriod);
    EXPECT_EQ(zip212_for_height(32257), Zip212::Enforced);
}

TEST(NetworkConstants, Table)
{
    EXPECT_EQ(network_name(Network::Regtest), "Regtest");
    EXPECT_EQ(network_from_name("Mainnet"), Network::Mainnet);
    EXPECT_FALSE(network_from_name("mainnet").has_value());
    EXPECT_EQ(static_cast<int>(protocol_network(Network::Testnet)), 1);
    EXPECT_EQ(static_cast<int>(protocol_network(Network::Mainnet)), 0);
    const auto test = network_params(Network::Testnet);
    EXPECT_EQ(test.p2pkh_prefix, (std::array<std::uint8_t, 2>{0x19, 0xC4}));
    EXPECT_EQ(test.wif_version, 0xEF);
    EXPECT_EQ(test.coin_type, 1u);
    EXPECT_EQ(network_params(Network::Regtest).sapling_hrp, "vregtestsapling");
    const auto main = network_params(Network::Mainnet);
    EXPECT_EQ(main.p2sh_prefix, (std::array<std::uint8_t, 2>{0x0B, 0xD8}));
    EXPECT_EQ(main.coin_type, 8733u);
    EXPECT_EQ(main.own_node_port, 8732);
    EXPECT_EQ(main.tex_hrp, "vtex");
}
