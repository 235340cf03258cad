#include "wallet/src/amount_text.hpp"

#include "chain_protocol/src/value/amount.hpp"
#include "platform/src/text.hpp"

namespace wallet {

std::expected<std::uint64_t, WalletError> parse_amount(std::string_view text)
{
    auto zats = chain::parse_amount(text);
    // Error texts travel on as UTF-8 (into JSON for the pages), whatever bytes were typed.
    if (!zats) return std::unexpected(WalletError::invalid_amount(platform::utf8_lossy(zats.error().trimmed)));
    return *zats;
}

}  // namespace wallet
