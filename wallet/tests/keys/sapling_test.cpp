/*
 * Checks how the wallet turns a seed into Sapling account keys, diversifier indexes into
 * addresses, and an outgoing viewing key into the outputs it can open. Keys come from fixed seeds
 * or published vectors, and the wallet's results are held against the protocol library's own
 * derivation, the vectors' raw addresses or the value balance of real transactions. Results that
 * may fail are asserted before they are read, because the following lines dereference them. The
 * loops over test data also count what they compared, so a data file in which no row qualifies
 * fails the test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/transaction/transaction.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/sapling.hpp"

using namespace wallet;
namespace ps = protocol::sapling;
using testsupport::from_hex;
using testsupport::read_testdata;

namespace {

// Counts upwards from the fill value over 64 bytes: fill 7 gives 7, 8, up to 70. Different fills
// therefore give different seeds, and the same fill gives the same account on each run.
std::vector<std::uint8_t> test_seed(std::uint8_t fill)
{
    std::vector<std::uint8_t> seed(64);
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(fill + i);
    return seed;
}

}  // namespace

TEST(SaplingAccount, CoinTypeSeparatesMainnetFromTheTestNetworks)
{
    const auto seed = test_seed(0);
    const auto main = sapling_account_key(chain::Network::Mainnet, seed);
    const auto test = sapling_account_key(chain::Network::Testnet, seed);
    const auto reg = sapling_account_key(chain::Network::Regtest, seed);
    EXPECT_NE(main.viewing_key, test.viewing_key);
    // Testnet and Regtest share one coin type, so one seed gives one account on both. Only the
    // text form of an address tells the two networks apart.
    EXPECT_EQ(test.viewing_key, reg.viewing_key);
    EXPECT_EQ(test.spending_key.to_bytes(), reg.spending_key.to_bytes());

    // The path is purpose 32, coin type 8733 and account 0, all hardened. The last element is the
    // bare flag because 0 | HARDENED equals HARDENED.
    const std::uint32_t path[] = {32 | ps::HARDENED, 8733 | ps::HARDENED, ps::HARDENED};
    const auto expected = ps::ExtendedSpendingKey::master(seed).derive_path(path);
    EXPECT_EQ(main.spending_key.to_bytes(), expected.to_bytes());
    // The internal key branches off the finished account key. It is not a fourth path element, so
    // the depth checked below stays at 3.
    EXPECT_EQ(main.internal_spending_key.to_bytes(), expected.derive_internal().to_bytes());
    EXPECT_EQ(main.diversifier_key, expected.diversifier_key());
    EXPECT_EQ(main.spending_key.depth(), 3);

    const auto a_test = sapling_address_at(test, 0);
    const auto a_main = sapling_address_at(main, 0);
    ASSERT_TRUE(a_test && a_main);
    EXPECT_NE(a_test->address, a_main->address);
    const auto text_test = sapling_address_text(chain::Network::Testnet, a_test->address);
    // The Testnet address bytes are encoded again for Regtest. Only the prefix and the checksum
    // change, which is why both texts decode to the same address below.
    const auto text_reg = sapling_address_text(chain::Network::Regtest, a_test->address);
    EXPECT_TRUE(text_test.starts_with("vtestsapling1"));
    EXPECT_TRUE(text_reg.starts_with("vregtestsapling1"));
    EXPECT_TRUE(sapling_address_text(chain::Network::Mainnet, a_main->address).starts_with("vs1"));
    EXPECT_EQ(sapling_address_from_text(chain::Network::Testnet, text_test), a_test->address);
    EXPECT_EQ(sapling_address_from_text(chain::Network::Regtest, text_reg), a_test->address);
    // The prefix binds a text to its network: a well-formed Testnet address read as Mainnet is an
    // InvalidAddress error, not an address on the wrong chain.
    const auto wrong = sapling_address_from_text(chain::Network::Mainnet, text_test);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), WalletErrorKind::InvalidAddress);
}

TEST(SaplingAccount, AddressesByIndex)
{
    const auto keys = sapling_account_key(chain::Network::Testnet, test_seed(7));
    // Not every index has a valid diversifier, so the lookup searches upwards from the index it is
    // given and reports the one it found. The index in the result can be greater than 0 here.
    const auto first = sapling_address_at(keys, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address, keys.viewing_key.default_address().second);
    // Asking at an index that is already valid must return that same index. Code that stores
    // first->index can rely on getting the same address back.
    const auto again = sapling_address_at(keys, first->index);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->index, first->index);
    EXPECT_EQ(again->address, first->address);
    // The next address is found by starting one past the last result. Starting at first->index
    // itself would return the first address again.
    const auto next = sapling_address_at(keys, first->index + 1);
    ASSERT_TRUE(next);
    EXPECT_GT(next->index, first->index);
    EXPECT_NE(next->address, first->address);

    // DIVERSIFIER_INDEX_END is exclusive. The error text matters because both failures in this
    // test have the kind Internal: this one means the input is out of range, the one further down
    // that the search ran out.
    const auto too_far = sapling_address_at(keys, ps::DIVERSIFIER_INDEX_END);
    ASSERT_FALSE(too_far);
    EXPECT_EQ(too_far.error().kind(), WalletErrorKind::Internal);
    EXPECT_EQ(too_far.error().text(), "diversifier index");
    // The last index passes the range check; it then depends on its diversifier.
    const auto last = sapling_address_at(keys, ps::DIVERSIFIER_INDEX_END - 1);
    // The key itself is asked whether the last index is valid, since that depends on the key. If
    // it is not, no higher index is left to try and the search must fail instead of wrapping round
    // to 0.
    if (keys.viewing_key.diversifier(ps::DIVERSIFIER_INDEX_END - 1)) {
        ASSERT_TRUE(last);
        EXPECT_EQ(last->index, ps::DIVERSIFIER_INDEX_END - 1);
    } else {
        ASSERT_FALSE(last);
        EXPECT_EQ(last.error().kind(), WalletErrorKind::Internal);
        EXPECT_EQ(last.error().text(), "no diversifier found");
    }
}

// The published unified-address vectors give, for a seed, an account and a
// diversifier index with a valid Sapling diversifier, the raw Sapling
// address. Their coin type is Zcash's (133), so the account keys are made
// here on that path in the shape the wallet keeps them.
TEST(SaplingAccount, AddressesMatchThePublishedVectors)
{
    const auto doc = nlohmann::json::parse(read_testdata("zcash-test-vectors/unified_address.json"));
    std::size_t checked = 0;
    // The first two elements of the document are passed over; vectors are read from the third on.
    for (std::size_t r = 2; r < doc.size(); ++r) {
        const auto& row = doc[r];  // p2pkh, p2sh, sapling, orchard, unknown type, unknown, ua, seed, account, index
        // A null in this column means the vector has no Sapling address to compare with.
        if (row[2].is_null()) continue;
        const auto seed = from_hex(row[7].get<std::string>());
        const std::uint32_t path[] = {32 | ps::HARDENED, 133 | ps::HARDENED, row[8].get<std::uint32_t>() | ps::HARDENED};
        const auto account = ps::ExtendedSpendingKey::master(seed).derive_path(path);
        // Aggregate initialisation goes by position: spending key, internal spending key, viewing
        // key, diversifier key. Reordering the struct's fields would need a change here too.
        const SaplingAccountKeys keys{account, account.derive_internal(), account.to_diversifiable_full_viewing_key(),
                                      account.diversifier_key()};
        const auto index = row[9].get<std::uint64_t>();
        const auto found = sapling_address_at(keys, index);
        ASSERT_TRUE(found) << "row " << r;
        // The vector's index is already valid, so the search must stop where it began. A lookup
        // that skipped ahead would return a different index and fail here before the addresses are
        // compared.
        EXPECT_EQ(found->index, DiversifierIndex{index}) << "row " << r;
        const auto raw = found->address.to_bytes();
        EXPECT_EQ(testsupport::to_hex(raw.data(), raw.size()), row[2].get<std::string>()) << "row " << r;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

TEST(SaplingAccount, ScopesAndOutputRecovery)
{
    const auto keys = sapling_account_key(chain::Network::Testnet, test_seed(3));
    const auto external = viewing_key_for_scope(keys, Scope::External);
    const auto internal = viewing_key_for_scope(keys, Scope::Internal);
    EXPECT_EQ(external, keys.viewing_key);
    // The internal viewing key is reached in two ways, from the external viewing key alone and
    // from the internal spending key. Both must agree, or a wallet that scans with viewing keys
    // would miss change that its spending key controls.
    EXPECT_EQ(internal, keys.viewing_key.derive_internal());
    EXPECT_EQ(internal, keys.internal_spending_key.to_diversifiable_full_viewing_key());
    EXPECT_EQ(scope_keys(keys, Scope::Internal).outgoing_viewing_key, internal.ovk());
    EXPECT_EQ(scope_keys(keys, Scope::External).full_viewing_key, external.fvk());
    EXPECT_NE(internal.ovk(), external.ovk());

    // Two outputs: one made with the external ovk, one with the internal ovk.
    const auto other = sapling_account_key(chain::Network::Testnet, test_seed(9));
    const auto to = sapling_address_at(other, 0)->address;
    struct Made {
        ps::Bytes32 cv, cmu;
        ps::EncryptedOutput sealed;
    };
    std::vector<Made> made;
    ps::Memo memo{};
    memo[0] = 'h';
    memo[1] = 'i';
    // made.size() is 0 and then 1, so the notes are worth 70,000 and 70,001 and their seeds begin
    // with 1 and 2. The differing values show below which output was opened.
    for (const auto& ovk : {external.ovk(), internal.ovk()}) {
        ps::Rseed rseed;
        rseed.bytes[0] = static_cast<std::uint8_t>(made.size() + 1);
        const auto note = *ps::Note::from_parts(to, 70'000 + made.size(), rseed);
        const ps::Bytes32 cv = ps::curve::encode(ps::value_commitment(70'000, ps::random_scalar()));
        // The cv given to the encryption must be the one stored in the output, because the key
        // that seals the outgoing ciphertext is derived from it as well as from the ovk.
        made.push_back({cv, note.cmu(), *ps::encrypt_note(note, memo, cv, ovk)});
    }
    protocol::tx::Transaction tx;
    // The Sapling part is optional and has to exist before outputs can be added to it.
    tx.sapling.emplace();
    for (const auto& m : made) {
        protocol::tx::SaplingOutput o;
        o.cv = m.cv;
        o.cmu = m.cmu;
        o.ephemeral_key = m.sealed.epk;
        o.enc_ciphertext = m.sealed.enc_ciphertext;
        o.out_ciphertext = m.sealed.out_ciphertext;
        tx.sapling->outputs.push_back(o);
    }

    // The result lines up with the transaction's outputs by position. An output that the key
    // cannot open leaves an empty entry instead of being dropped, so index 1 still means the
    // second output.
    const auto recovered = collect_sapling_outputs(tx, external.ovk());
    ASSERT_EQ(recovered.size(), 2u);
    ASSERT_TRUE(recovered[0]);
    EXPECT_EQ(recovered[0]->recipient, to);
    EXPECT_EQ(recovered[0]->note.value(), 70'000u);
    EXPECT_EQ(recovered[0]->memo, memo);
    EXPECT_FALSE(recovered[1]);
    const auto by_internal = collect_sapling_outputs(tx, internal.ovk());
    EXPECT_FALSE(by_internal[0]);
    ASSERT_TRUE(by_internal[1]);
    EXPECT_EQ(by_internal[1]->note.value(), 70'001u);
    EXPECT_TRUE(collect_sapling_outputs(protocol::tx::Transaction{}, external.ovk()).empty());
}

// Real transactions: one entry per Sapling output, none without a Sapling
// part. The shielded coinbase outputs here predate ZIP-212: the all-zero
// outgoing viewing key of coinbase opens them only when the old note form is
// still allowed, so with enforcement on they are reported as nothing.
TEST(SaplingAccount, OutputRecoveryOnRealTransactions)
{
    const auto txs = nlohmann::json::parse(read_testdata("chain/transactions.json")).at("transactions");
    const ps::OutgoingViewingKey zero_ovk{};
    std::size_t coinbase_checked = 0;
    for (const auto& row : txs) {
        const auto what = row.at("description").get<std::string>();
        const auto raw = from_hex(row.at("raw_hex").get<std::string>());
        const auto read = protocol::tx::read_transaction(raw, chain::ConsensusBranch::Nu6);
        ASSERT_TRUE(read) << what;
        const auto outputs = row.at("sapling_outputs").get<std::size_t>();
        const auto recovered = collect_sapling_outputs(read->tx, zero_ovk);
        ASSERT_EQ(recovered.size(), outputs) << what;
        for (const auto& r : recovered) EXPECT_FALSE(r) << what;

        // With a single output the transaction's value balance can be compared with that one note.
        // With more outputs it would be their sum.
        if (row.at("is_coinbase").get<bool>() && outputs == 1) {
            const auto opened = ps::try_output_recovery(zero_ovk, ps::output_view(read->tx.sapling->outputs[0]),
                                                        ps::Zip212::Grace);
            ASSERT_TRUE(opened) << what;
            // The balance is the value spent minus the value created. A coinbase has no shielded
            // spends, so an output of 250 gives a balance of -250, and negating it gives the
            // note's value.
            EXPECT_EQ(static_cast<std::int64_t>(opened->note.value()), -row.at("sapling_value_balance").get<std::int64_t>())
                << what;
            ++coinbase_checked;
        }
    }
    EXPECT_GT(coinbase_checked, 0u);
}
