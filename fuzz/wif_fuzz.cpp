// WIF private keys typed by the user, on each network: a key that imports is
// 32 bytes and has an address.

#include "fuzz/fuzz_check.hpp"
#include "wallet/src/keys/transparent.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text_of(data, size);
    for (auto network : {chain::Network::Testnet, chain::Network::Mainnet}) {
        auto secret = wallet::import_wif(network, text);
        if (!secret) continue;
        FUZZ_CHECK(secret->size() == 32);
        auto address = wallet::secret_key_address(network, secret->span());
        FUZZ_CHECK(address.has_value());
        FUZZ_CHECK(wallet::parse_t_address(network, *address).has_value());
    }
    return 0;
}
