// Addresses typed by the user, on each network: a transparent address that
// parses encodes back to its text (the input trimmed of white space), a
// refusal other than the wrong network starts with that text, and a Sapling
// address that parses gives the same address from its encoding.

#include "fuzz/fuzz_check.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text_of(data, size);
    const auto trimmed = platform::trim_unicode_whitespace(text);
    for (auto network : {chain::Network::Testnet, chain::Network::Regtest, chain::Network::Mainnet}) {
        auto transparent = wallet::parse_t_address(network, text);
        if (transparent) {
            FUZZ_CHECK(wallet::encode_transparent_address(network, *transparent) == trimmed);
        } else if (transparent.error().kind() != wallet::WalletErrorKind::WrongNetwork) {
            FUZZ_CHECK(transparent.error().text().starts_with(platform::utf8_lossy(trimmed)));
        }
        auto sapling = wallet::sapling_address_from_text(network, trimmed);
        if (sapling) {
            FUZZ_CHECK(wallet::is_shielded_or_unified_address(trimmed));
            const std::string encoded = wallet::sapling_address_text(network, *sapling);
            auto again = wallet::sapling_address_from_text(network, encoded);
            FUZZ_CHECK(again.has_value() && *again == *sapling);
        }
    }
    return 0;
}
