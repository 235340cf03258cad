// Transparent send planning: the spendable list, the order, the send and
// sweep planners, the plan check and the confirmation re-checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wallet/src/tx/transparent_plan.hpp"

using namespace wallet;

namespace {

// The digits matter to the order tests: an outpoint key starts with the txid, so at equal value
// each output of TXID_A sorts before each one of TXID_B.
const std::string TXID_A(64, 'a');
const std::string TXID_B(64, 'b');

// With the defaults, two calls give the same outpoint whatever their values, so a list of several
// outputs has to pass a different vout or txid for each, unless a duplicate is what the test
// wants.
SpendableUtxo utxo(std::uint64_t value, std::uint32_t vout = 0, const std::string& txid = TXID_A)
{
    return SpendableUtxo{txid, "tmAddr", value, vout, 10};
}

// `count` outputs of the same value with distinct outpoints.
std::vector<SpendableUtxo> many(std::size_t count, std::uint64_t value)
{
    std::vector<SpendableUtxo> out;
    // The index becomes the vout, which keeps the keys distinct. The list is not in planning order
    // once it passes ten entries, because ":10" sorts before ":2" as text.
    for (std::size_t i = 0; i < count; ++i) out.push_back(utxo(value, static_cast<std::uint32_t>(i)));
    return out;
}

StoredUtxo stored(const std::string& txid, std::uint32_t index, std::uint64_t sats, std::uint32_t height,
                  bool coinbase)
{
    return StoredUtxo{NodeUtxo{"tmOwner", txid, index, "76a9", sats, height}, coinbase};
}

// Flattens either outcome into one string, so that a table can hold plans and errors side by side
// and compare them with a single EXPECT_EQ. The error's text follows the closing parenthesis and a
// space, which is why expected errors without a text end in a space.
std::string describe(const std::expected<TransparentPlan, WalletError>& r)
{
    if (!r) return std::string(r.error().name()) + "(" + std::to_string(r.error().first()) + "," +
                   std::to_string(r.error().second()) + ") " + r.error().text();
    return "plan in=" + std::to_string(r->inputs.size()) + " amount=" + std::to_string(r->amount) +
           " fee=" + std::to_string(r->fee) + " change=" + std::to_string(r->change) +
           " dust=" + std::to_string(r->dust);
}

}  // namespace

TEST(SpendableUtxos, PendingInputsAndCoinbaseMaturity)
{
    WalletData data;
    // Confirmations count from this height, with the output's own block included: 1000 - 901 + 1 =
    // 100 is enough for a coinbase, 1000 - 902 + 1 = 99 is not. The output at 1200 lies above it,
    // where a plain unsigned subtraction would wrap to a huge depth.
    data.transparent.height = 1000;
    data.transparent.utxos = {
        stored(TXID_A, 0, 500, 990, false),   // ordinary
        stored(TXID_A, 1, 600, 995, false),   // named by a pending transaction
        stored(TXID_B, 0, 700, 1000, true),   // coinbase at the tip: 1 confirmation
        stored(TXID_B, 1, 800, 901, true),    // coinbase 99 below the tip: 100 confirmations
        stored(TXID_B, 2, 900, 902, true),    // 99 confirmations
        stored(TXID_B, 3, 1000, 1200, true),  // above the stored height: 0 confirmations
        stored(TXID_A, 7, 50, 100, false),
    };
    PendingTx pending;
    // The first key hides a stored output. The second matches nothing in the wallet and must have
    // no effect on the list.
    pending.inputs = {TXID_A + ":1", "ffff:0"};
    data.pending.push_back(pending);

    // Keeps the order of the list, so the comparisons below also pin that spendable outputs come
    // back in stored order, not sorted by value.
    const auto keys = [](const std::vector<SpendableUtxo>& list) {
        std::vector<std::string> out;
        for (const auto& u : list) out.push_back(outpoint_key(u));
        return out;
    };
    // With false, coinbase outputs are left out whatever their depth, even the mature TXID_B:1;
    // with true, that one joins the list and the three immature ones stay out.
    EXPECT_EQ(keys(spendable_utxos(data, false)), (std::vector<std::string>{TXID_A + ":0", TXID_A + ":7"}));
    EXPECT_EQ(keys(spendable_utxos(data, true)),
              (std::vector<std::string>{TXID_A + ":0", TXID_B + ":1", TXID_A + ":7"}));

    const auto list = spendable_utxos(data, true);
    // Checks the whole record and not just its key: owner address, value, index and height must
    // all be carried over from the stored output.
    EXPECT_EQ(list[1], (SpendableUtxo{TXID_B, "tmOwner", 800, 1, 901}));

    // Once the pending transaction is gone its input is offered again.
    data.pending.clear();
    // The three are TXID_A's outputs 0, 1 and 7; the coinbases are still left out by the false
    // flag.
    EXPECT_EQ(spendable_utxos(data, false).size(), 3u);
}

TEST(UtxoOrder, LargerFirstThenOutpointBytes)
{
    EXPECT_EQ(outpoint_key(utxo(1, 10)), TXID_A + ":10");
    // ":10" sorts before ":9" in byte order.
    std::vector<SpendableUtxo> list{utxo(100, 9), utxo(100, 10), utxo(500, 3, TXID_B), utxo(100, 1, TXID_B)};
    // Value decides first, so the 500 leads although its txid sorts last. The three of value 100
    // then follow by key: a…:10, a…:9, b…:1.
    std::stable_sort(list.begin(), list.end(), utxo_order);
    EXPECT_EQ(list, (std::vector<SpendableUtxo>{utxo(500, 3, TXID_B), utxo(100, 10), utxo(100, 9),
                                                utxo(100, 1, TXID_B)}));
    // A key that is a prefix of the other comes first.
    EXPECT_TRUE(utxo_order(utxo(5, 1), utxo(5, 12)));
    EXPECT_FALSE(utxo_order(utxo(5, 12), utxo(5, 1)));
    // An output must not sort before itself: the standard sort algorithms require a strict
    // ordering, and their behaviour is undefined without one.
    EXPECT_FALSE(utxo_order(utxo(5, 1), utxo(5, 1)));

    // The send takes the first in that order.
    const std::vector<SpendableUtxo> two{utxo(20'000, 9), utxo(20'000, 10)};
    // The send needs 1,000 plus a fee of 10,000, so either output of 20,000 covers it alone. The
    // values tie, and the key ending in ":10" wins over ":9".
    auto plan = plan_send(two, 1000);
    ASSERT_TRUE(plan) << describe(plan);
    EXPECT_EQ(plan->inputs, (std::vector<SpendableUtxo>{utxo(20'000, 10)}));
}

TEST(PlanSend, Cases)
{
    constexpr std::uint64_t A = 100'000;
    struct Case {
        const char* name;
        std::vector<SpendableUtxo> utxos;
        std::uint64_t amount;
        std::string want;
    };
    // The fee is 5,000 per input with a floor of 10,000, so one and two inputs cost the same. For
    // 100,000 from a single output of 110,053, the 53 left over is below the dust limit of 54 and
    // goes into the fee (10,053); with 54 left over it is change. At 150 inputs the fee is
    // 750,000, hence a need of 950,000 for 200,000.
    const std::vector<Case> cases = {
        {"amount 53 is dust", {utxo(1'000'000)}, 53, "AmountBelowDust(53,54) "},
        {"amount 0 is dust", {}, 0, "AmountBelowDust(0,54) "},
        {"amount 54 accepted", {utxo(10'054)}, 54, "plan in=1 amount=54 fee=10000 change=0 dust=0"},
        {"change of exactly 54", {utxo(A + 10'054)}, A, "plan in=1 amount=100000 fee=10000 change=54 dust=0"},
        {"remainder 53 becomes dust", {utxo(A + 10'053)}, A, "plan in=1 amount=100000 fee=10053 change=0 dust=53"},
        {"exact cover", {utxo(A + 10'000)}, A, "plan in=1 amount=100000 fee=10000 change=0 dust=0"},
        {"two inputs cost 10000", {utxo(60'000, 0), utxo(60'000, 1)}, A,
         "plan in=2 amount=100000 fee=10000 change=10000 dust=0"},
        {"three inputs cost 15000", many(3, 40'000), A, "plan in=3 amount=100000 fee=15000 change=5000 dust=0"},
        {"four inputs cost 20000", many(4, 31'000), A, "plan in=4 amount=100000 fee=20000 change=4000 dust=0"},
        {"stops once covered", many(10, 60'000), A, "plan in=2 amount=100000 fee=10000 change=10000 dust=0"},
        {"no outputs", {}, A, "InsufficientFunds(110000,0) "},
        {"one short", {utxo(A + 9'999)}, A, "InsufficientFunds(110000,109999) "},
        {"150 too small", many(150, 1000), 200'000, "InsufficientFunds(950000,150000) "},
        {"151 too small", many(151, 1000), 200'000, "TooManyInputs(150,0) "},
        {"151 but the largest cover", many(151, 100'000), A, "plan in=2 amount=100000 fee=10000 change=90000 dust=0"},
        {"150 inputs used", many(150, 6'000), 150'000, "plan in=150 amount=150000 fee=750000 change=0 dust=0"},
        {"huge amount", {utxo(1000)}, UINT64_MAX, "Internal(0,0) overflow"},
        {"values overflow", {utxo(UINT64_MAX, 0), utxo(UINT64_MAX, 1)}, UINT64_MAX - 5000, "Internal(0,0) overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(plan_send(c.utxos, c.amount)), c.want);
    }
}

TEST(PlanSend, TooManyInputsCarriesTheCap)
{
    // Even the 150 largest outputs bring in only 150, far below 1,000 plus the fee, and more
    // outputs remain beyond the cap. That remainder is what makes this too many inputs and not
    // insufficient funds.
    const auto r = plan_send(many(200, 1), 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), WalletError::too_many_inputs(150));
}

TEST(PlanSweep, Cases)
{
    struct Case {
        const char* name;
        std::vector<SpendableUtxo> utxos;
        std::string want;
    };
    // A sweep has no change: the amount is the sum of the inputs less the fee. It needs at least
    // 54 after the fee, so one or two inputs must hold 10,054, and 150 inputs must hold 750,054.
    // Three of 10,000 give 30,000 - 15,000 = 15,000.
    const std::vector<Case> cases = {
        {"nothing to sweep", {}, "InsufficientFunds(10054,0) "},
        {"exactly 10054 in one", {utxo(10'054)}, "plan in=1 amount=54 fee=10000 change=0 dust=0"},
        {"exactly 10054 in two", {utxo(10'000, 0), utxo(54, 1)}, "plan in=2 amount=54 fee=10000 change=0 dust=0"},
        {"10053 is too little", {utxo(10'053)}, "InsufficientFunds(10054,10053) "},
        {"three inputs", many(3, 10'000), "plan in=3 amount=15000 fee=15000 change=0 dust=0"},
        {"151 keeps the largest 150", [] {
             auto l = many(150, 10'000);
             l.push_back(utxo(1, 0, TXID_B));
             return l;
         }(),
         "plan in=150 amount=750000 fee=750000 change=0 dust=0"},
        {"150 too small", many(150, 5'000), "InsufficientFunds(750054,750000) "},
        {"values overflow", {utxo(UINT64_MAX, 0), utxo(1, 1)}, "Internal(0,0) overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(plan_sweep(c.utxos)), c.want);
    }
    // The smallest output is the one left behind.
    auto l = many(150, 10'000);
    // Here the small output stands first, while the table case has it last. A planner that simply
    // took the first 150 entries would pass there and fail here.
    l.insert(l.begin(), utxo(1, 0, TXID_B));
    const auto plan = plan_sweep(l);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(std::ranges::none_of(plan->inputs, [](const SpendableUtxo& u) { return u.value == 1; }));
}

TEST(ValidatePlan, FirstFailureInOrder)
{
    // Fills in the numbers without the planners, so a plan can break one rule at a time. The dust
    // field keeps its default.
    const auto plan = [](std::vector<SpendableUtxo> in, std::uint64_t amount, std::uint64_t fee, std::uint64_t change) {
        TransparentPlan p;
        p.inputs = std::move(in);
        p.amount = amount;
        p.fee = fee;
        p.change = change;
        return p;
    };
    struct Case {
        const char* name;
        TransparentPlan plan;
        std::optional<WalletError> want;
    };
    // Each faulty plan keeps the rules checked before the one it breaks, or the earlier error
    // would be reported. The 151 inputs of 10,000 balance at 760,000 + 750,000, so only their
    // count is wrong. In the wrapping case UINT64_MAX + 11 comes to 10 in 64 bits, equal to the
    // input, so a sum without an overflow check would accept it.
    const std::vector<Case> cases = {
        {"sound plan", plan({utxo(20'000)}, 10'000, 10'000, 0), std::nullopt},
        {"sound with change", plan({utxo(20'108)}, 54, 10'000, 10'054), std::nullopt},
        {"no inputs", plan({}, 0, 0, 0), WalletError::internal("bad input count")},
        {"151 inputs", plan(many(151, 10'000), 760'000, 750'000, 0), WalletError::internal("bad input count")},
        {"does not balance", plan({utxo(20'000)}, 10'000, 10'001, 0), WalletError::internal("plan does not balance")},
        {"sums wrap", plan({utxo(10)}, UINT64_MAX, 11, 0), WalletError::internal("plan does not balance")},
        {"fee below two actions", plan({utxo(20'000)}, 10'001, 9'999, 0), WalletError::internal("fee below ZIP-317")},
        {"fee below three inputs", plan(many(3, 10'000), 16'000, 14'000, 0), WalletError::internal("fee below ZIP-317")},
        {"fee cap", plan({utxo(2'000'000)}, 999'999, 1'000'001, 0), WalletError::fee_cap_exceeded(1'000'001, 1'000'000)},
        {"fee at the cap", plan({utxo(2'000'000)}, 1'000'000, 1'000'000, 0), std::nullopt},
        {"amount 53", plan({utxo(10'053)}, 53, 10'000, 0), WalletError::amount_below_dust(53, 54)},
        {"change 20", plan({utxo(20'020)}, 10'000, 10'000, 20), WalletError::amount_below_dust(20, 54)},
        {"change 53", plan({utxo(20'053)}, 10'000, 10'000, 53), WalletError::amount_below_dust(53, 54)},
        {"duplicate input", plan({utxo(10'000, 4), utxo(10'000, 4)}, 10'000, 10'000, 0),
         WalletError::internal("duplicate input")},
        // The order of the checks: an unbalanced plan with a dust amount
        // reports the balance.
        {"balance before dust", plan({utxo(5)}, 3, 10'000, 0), WalletError::internal("plan does not balance")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = validate_plan(c.plan);
        // finish_plan must agree with validate_plan on every case: the same error for a faulty
        // plan, and for a sound one the plan itself, unchanged.
        const auto f = finish_plan(c.plan);
        if (!c.want) {
            EXPECT_TRUE(r) << r.error().display();
            ASSERT_TRUE(f);
            EXPECT_EQ(*f, c.plan);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.want) << r.error().display();
            ASSERT_FALSE(f);
            EXPECT_EQ(f.error(), *c.want);
        }
    }
}

TEST(ConfirmationChecks, OutpointSets)
{
    const std::vector<SpendableUtxo> spendable{utxo(1, 0), utxo(2, 1), utxo(3, 0, TXID_B)};
    const auto set = collect_spendable_outpoints(spendable);
    EXPECT_EQ(set, (std::set<std::string>{TXID_A + ":0", TXID_A + ":1", TXID_B + ":0"}));
    // The coinbase is in the expected set too: collecting stored outpoints takes no account of
    // maturity or of the coinbase flag.
    const std::vector<StoredUtxo> stored_list{stored(TXID_A, 0, 1, 1, false), stored(TXID_B, 12, 1, 1, true)};
    EXPECT_EQ(collect_stored_outpoints(stored_list), (std::set<std::string>{TXID_A + ":0", TXID_B + ":12"}));

    const std::vector<SpendableUtxo> none;
    const std::vector<SpendableUtxo> two{utxo(9, 0), utxo(9, 1)};
    const std::vector<SpendableUtxo> gone{utxo(9, 0), utxo(9, 5)};
    // A plan without inputs passes these set checks even against an empty set; refusing it is left
    // to validate_plan's input count.
    EXPECT_TRUE(inputs_still_spendable(none, {}));
    EXPECT_TRUE(inputs_still_spendable(two, set));
    EXPECT_FALSE(inputs_still_spendable(gone, set));

    EXPECT_TRUE(inputs_spendable_not_excluded(none, {}, {}));
    // An exclusion counts only if the plan uses that outpoint. TXID_B:0 is not among the inputs,
    // so it does no harm, while excluding TXID_A:1 below fails the plan although that output is
    // still spendable.
    EXPECT_TRUE(inputs_spendable_not_excluded(two, set, {TXID_B + ":0"}));
    EXPECT_FALSE(inputs_spendable_not_excluded(two, set, {TXID_A + ":1"}));
    EXPECT_FALSE(inputs_spendable_not_excluded(gone, set, {}));

    EXPECT_TRUE(inputs_are_distinct(none));
    EXPECT_TRUE(inputs_are_distinct(two));
    // The values differ but the outpoint is the same, and the outpoint alone decides what is a
    // duplicate.
    EXPECT_FALSE(inputs_are_distinct(std::vector<SpendableUtxo>{utxo(1, 3), utxo(2, 3)}));
}

TEST(ConfirmationChecks, NotesStillUnspent)
{
    std::vector<NoteRec> current(2);
    current[0].nullifier = std::string(64, '1');
    current[1].nullifier = std::string(64, '2');
    const std::vector<std::string> none;
    EXPECT_TRUE(notes_still_unspent(none, current));
    EXPECT_TRUE(notes_still_unspent(std::vector<std::string>{std::string(64, '2')}, current));
    // One nullifier missing from the current notes is enough to fail the check, even when the
    // others are found.
    EXPECT_FALSE(notes_still_unspent(std::vector<std::string>{std::string(64, '1'), std::string(64, '3')}, current));
    EXPECT_FALSE(notes_still_unspent(std::vector<std::string>{std::string(64, '1')}, {}));
}

// Seeded random UTXO sets: every plan balances and keeps to the limits; every
// failure is one of the planner's own.
TEST(PlanProperties, RandomSetsBalanceAndKeepLimits)
{
    // The seed differs on each run, so it is both printed and added to failure messages. To repeat
    // a failing run, put the reported number here.
    const std::uint32_t seed = std::random_device{}();
    std::printf("plan property seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);

    // A failed ASSERT inside this lambda returns from the lambda only, so the rest of the round
    // and the later rounds still run.
    const auto check = [](const TransparentPlan& p) {
        std::uint64_t in = 0;
        for (const auto& u : p.inputs) in += u.value;
        // Dust is left out of the sum because the fee already contains it; adding it would count
        // it twice.
        ASSERT_EQ(in, p.amount + p.fee + p.change);
        ASSERT_GE(p.inputs.size(), 1u);
        ASSERT_LE(p.inputs.size(), MAX_TRANSPARENT_INPUTS);
        // This is a lower bound and not an equality, since a send may add up to 53 of dust to the
        // fee.
        ASSERT_GE(p.fee, zip317_fee(std::max<std::size_t>(p.inputs.size(), p.change ? 2 : 1)));
        ASSERT_LE(p.fee, FEE_CAP);
        ASSERT_GE(p.amount, DUST_THRESHOLD);
        ASSERT_TRUE(p.change == 0 || p.change >= DUST_THRESHOLD);
        ASSERT_LT(p.dust, DUST_THRESHOLD);
        ASSERT_TRUE(p.dust == 0 || p.change == 0);
        ASSERT_TRUE(inputs_are_distinct(p.inputs));
        ASSERT_TRUE(std::is_sorted(p.inputs.begin(), p.inputs.end(), utxo_order));
    };

    for (int round = 0; round < 400; ++round) {
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 220 : 30)(rng);
        const std::uint64_t scale = std::uint64_t{1} << std::uniform_int_distribution<int>(4, 40)(rng);
        std::vector<SpendableUtxo> list;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string txid = rng() % 2 ? TXID_A : TXID_B;
            list.push_back(utxo(std::uniform_int_distribution<std::uint64_t>(1, scale)(rng),
                                static_cast<std::uint32_t>(rng() % 40), txid));
        }
        // Outpoints of a wallet are distinct.
        std::set<std::string> seen;
        // insert reports false for a key already seen, which leaves one output per outpoint.
        // Without this the planners could pick the same outpoint twice and the distinctness check
        // would fail.
        std::erase_if(list, [&](const SpendableUtxo& u) { return !seen.insert(outpoint_key(u)).second; });

        const std::uint64_t amount = std::uniform_int_distribution<std::uint64_t>(0, scale * 4)(rng);
        const auto send = plan_send(list, amount);
        if (send) {
            check(*send);
            EXPECT_EQ(send->amount, amount);
            // The largest outputs first, and no more of them than needed.
            auto sorted = list;
            // Sorts a copy, because plan_sweep below still takes the list in its random order.
            std::stable_sort(sorted.begin(), sorted.end(), utxo_order);
            // Compares only as many entries as the plan has inputs, so the inputs must be exactly
            // the front part of the sorted list.
            EXPECT_TRUE(std::equal(send->inputs.begin(), send->inputs.end(), sorted.begin()));
            std::uint64_t before_last = 0;
            for (std::size_t i = 0; i + 1 < send->inputs.size(); ++i) before_last += send->inputs[i].value;
            // Without its last input the plan must fall short, even at the lower fee of one input
            // fewer. With two inputs of 60,000 for an amount of 100,000, the first alone gives
            // 60,000, less than 110,000.
            EXPECT_LT(before_last, amount + zip317_fee(send->inputs.size() - 1));
        } else {
            const auto k = send.error().kind();
            // An internal error is not accepted here: values stay within 2^40 and amounts within
            // 2^42, so no sum comes near the 64-bit limit.
            EXPECT_TRUE(k == WalletErrorKind::AmountBelowDust || k == WalletErrorKind::InsufficientFunds ||
                        k == WalletErrorKind::TooManyInputs)
                << send.error().display();
            if (k == WalletErrorKind::TooManyInputs) {
                EXPECT_GT(list.size(), MAX_TRANSPARENT_INPUTS);
            }
        }
        const auto sweep = plan_sweep(list);
        if (sweep) {
            check(*sweep);
            EXPECT_EQ(sweep->change, 0u);
            // A sweep takes everything up to the cap, even outputs worth less than the 5,000 they
            // add to the fee.
            EXPECT_EQ(sweep->inputs.size(), std::min(list.size(), MAX_TRANSPARENT_INPUTS));
        } else {
            // The sweep has no amount to refuse, and outputs beyond the cap are left behind
            // without an error, so too little value is the one failure expected. An empty list
            // ends here too.
            EXPECT_EQ(sweep.error().kind(), WalletErrorKind::InsufficientFunds) << sweep.error().display();
        }
    }
}
