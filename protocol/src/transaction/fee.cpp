/*
 * Turns a transaction's element counts into a number of logical actions, then multiplies that
 * number, raised to the grace minimum, by the marginal fee. Both steps bound their operands first,
 * so an oversized shape gives an error instead of a wrapped result.
 */
#include "protocol/src/transaction/fee.hpp"

#include <algorithm>

#include "chain_protocol/src/value/amount.hpp"

namespace protocol::tx {

namespace {

// Everything is kept below 2^62 so no step can wrap.
constexpr std::uint64_t LIMIT = std::uint64_t{1} << 62;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

Result<std::uint64_t> logical_actions(const TxShape& s)
{
    // Half of LIMIT over the larger element size, so each byte product stays within 2^61 and the
    // later sum stays far below 2^64.
    const std::uint64_t most = LIMIT / (2 * P2PKH_STANDARD_INPUT_SIZE);
    if (s.transparent_inputs > most || s.transparent_outputs > most || s.sapling_spends > most ||
        s.sapling_outputs > most || s.joinsplits > most || s.orchard_actions > most)
        return fail("fee out of range");
    const std::uint64_t in_bytes = s.transparent_inputs * P2PKH_STANDARD_INPUT_SIZE;
    const std::uint64_t out_bytes = s.transparent_outputs * P2PKH_STANDARD_OUTPUT_SIZE;
    const std::uint64_t transparent =
        std::max(ceil_div(in_bytes, P2PKH_STANDARD_INPUT_SIZE), ceil_div(out_bytes, P2PKH_STANDARD_OUTPUT_SIZE));
    return transparent + 2 * std::uint64_t{s.joinsplits} +
           std::max<std::uint64_t>(s.sapling_spends, s.sapling_outputs) + s.orchard_actions;
}

Result<std::uint64_t> conventional_fee(const TxShape& shape)
{
    auto actions = logical_actions(shape);
    if (!actions) return actions;
    const std::uint64_t counted = std::max(GRACE_ACTIONS, *actions);
    // Dividing the limit avoids a product that could overflow before it is compared.
    if (counted > chain::MAX_MONEY / MARGINAL_FEE) return fail("fee out of range");
    return MARGINAL_FEE * counted;
}

}  // namespace protocol::tx
