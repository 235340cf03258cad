#include "wallet/src/amount_text.hpp"

#include "chain_protocol/src/value/amount.hpp"

namespace wallet {

std::expected<std::uint64_t, WalletError> parse_amount(std::string_view text)
{
    auto zats = chain::parse_amount(text);
    if (!zats) return std::unexpected(WalletError::invalid_amount(std::move(zats.error().trimmed)));
    return *zats;
}

}  // namespace wallet
