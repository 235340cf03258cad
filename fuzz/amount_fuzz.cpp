// Amount texts typed by the user: an amount that parses is at most
// MAX_MONEY, and its own text form parses to the same amount.

#include "chain_protocol/src/value/amount.hpp"
#include "fuzz/fuzz_check.hpp"
#include "wallet/src/amount_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto zats = wallet::parse_amount(fuzz::text_of(data, size));
    if (!zats) {
        FUZZ_CHECK(zats.error().kind() == wallet::WalletErrorKind::InvalidAmount);
        return 0;
    }
    FUZZ_CHECK(*zats <= chain::MAX_MONEY);
    auto again = wallet::parse_amount(chain::format_amount(*zats));
    FUZZ_CHECK(again.has_value() && *again == *zats);
    return 0;
}
