/*
 * Converts between address texts, output scripts and Sapling payment addresses for the
 * regression-test chain. transparent_address_script and script_address_text undo each other for
 * P2PKH and P2SH. The prefixes all come from one constant, PARAMS, so a text with another chain's
 * prefix gives nothing. The functions keep no state and report failure as an empty optional,
 * without a reason.
 */
#include "tools/regtest_node/src/addresses.hpp"

#include <algorithm>

#include "chain_protocol/src/value/network.hpp"
#include "protocol/src/encoding/base58.hpp"
#include "protocol/src/sapling/address_encoding.hpp"
#include "protocol/src/script/script.hpp"

namespace regtest {

namespace {

constexpr chain::NetworkParams PARAMS = chain::network_params(chain::Network::Regtest);

}  // namespace

std::optional<std::vector<std::uint8_t>> transparent_address_script(std::string_view text)
{
    auto payload = protocol::encoding::base58check_decode(text);
    // A payload is a 2-byte prefix and a 20-byte hash, 22 bytes together. The size check has to
    // come before the reads through p.
    if (!payload || payload->size() != 22) return std::nullopt;
    const std::uint8_t* p = payload->data();
    protocol::script::ScriptAddress address;
    if (std::equal(PARAMS.p2pkh_prefix.begin(), PARAMS.p2pkh_prefix.end(), p))
        address.kind = protocol::script::ScriptKind::P2pkh;
    else if (std::equal(PARAMS.p2sh_prefix.begin(), PARAMS.p2sh_prefix.end(), p))
        address.kind = protocol::script::ScriptKind::P2sh;
    else
        return std::nullopt;
    std::copy(p + 2, p + 22, address.hash.begin());
    return protocol::script::address_script(address);
}

std::optional<std::string> script_address_text(std::span<const std::uint8_t> script)
{
    const auto address = protocol::script::script_address(script);
    if (!address) return std::nullopt;
    // A kind other than P2pkh gets the P2SH prefix, so a new ScriptKind would need a case here.
    const auto& prefix = address->kind == protocol::script::ScriptKind::P2pkh ? PARAMS.p2pkh_prefix : PARAMS.p2sh_prefix;
    std::vector<std::uint8_t> payload(prefix.begin(), prefix.end());
    payload.insert(payload.end(), address->hash.begin(), address->hash.end());
    return protocol::encoding::base58check_encode(payload);
}

std::optional<protocol::sapling::PaymentAddress> sapling_address(std::string_view text)
{
    auto address = protocol::sapling::decode_payment_address(PARAMS.sapling_hrp, text);
    if (!address) return std::nullopt;
    return *address;
}

}  // namespace regtest
