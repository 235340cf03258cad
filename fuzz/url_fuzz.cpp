// Node URLs typed by the user: a URL that parses serialises to a text that
// parses to the same URL and serialises the same (the standard's
// idempotence), and the node-URL rules give an answer for it.

#include "fuzz/fuzz_check.hpp"
#include "wallet/src/rpc/endpoint.hpp"
#include "wallet/src/rpc/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text_of(data, size);
    auto parsed = wallet::parse_url(text);
    if (parsed.url) {
        const std::string href = parsed.url->href();
        auto again = wallet::parse_url(href);
        FUZZ_CHECK(again.url.has_value());
        FUZZ_CHECK(again.url->href() == href);
        FUZZ_CHECK(again.url->host == parsed.url->host && again.url->port == parsed.url->port);
    }
    wallet::RpcConfig config;
    config.url = wallet::trim_custom_url(text);
    config.mode = wallet::RpcMode::Custom;
    (void)wallet::check_node_url(config);
    return 0;
}
