#pragma once
// The network selector and the per-network constants of this chain. These are
// Vorlane's own values: they differ from Zcash's.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace chain {

enum class Network : std::uint8_t { Testnet = 0, Regtest = 1, Mainnet = 2 };

inline constexpr std::array<Network, 3> ALL_NETWORKS{Network::Testnet, Network::Regtest, Network::Mainnet};

// The variant name, as displayed and as written in JSON.
constexpr std::string_view network_name(Network n) noexcept
{
    switch (n) {
    case Network::Testnet: return "Testnet";
    case Network::Regtest: return "Regtest";
    case Network::Mainnet: return "Mainnet";
    }
    return "Testnet";
}

// Exact, case-sensitive match of a variant name.
constexpr std::optional<Network> network_from_name(std::string_view name) noexcept
{
    for (Network n : ALL_NETWORKS)
        if (network_name(n) == name) return n;
    return std::nullopt;
}

// The protocol library's own network kind, ordered main 0, test 1, regtest 2.
enum class ProtocolNetwork : std::uint8_t { Main = 0, Test = 1, Regtest = 2 };

constexpr ProtocolNetwork protocol_network(Network n) noexcept
{
    switch (n) {
    case Network::Testnet: return ProtocolNetwork::Test;
    case Network::Regtest: return ProtocolNetwork::Regtest;
    case Network::Mainnet: return ProtocolNetwork::Main;
    }
    return ProtocolNetwork::Test;
}

struct NetworkParams {
    std::string_view wallet_file_name;
    std::array<std::uint8_t, 2> p2pkh_prefix;
    std::array<std::uint8_t, 2> p2sh_prefix;
    std::uint8_t wif_version;
    std::string_view sapling_hrp;
    std::string_view unified_hrp;
    std::string_view tex_hrp;
    std::uint32_t coin_type;  // ZIP-32 and BIP-44
    std::uint16_t own_node_port;
};

constexpr NetworkParams network_params(Network n) noexcept
{
    switch (n) {
    case Network::Testnet:
        return {"testnet.wallet", {0x19, 0xC4}, {0x19, 0x59}, 0xEF, "vtestsapling", "vutest", "vtextest", 1, 18732};
    case Network::Regtest:
        return {"regtest.wallet", {0x19, 0xC4}, {0x19, 0x59}, 0xEF, "vregtestsapling", "vuregtest", "vtexregtest", 1, 18732};
    case Network::Mainnet:
        return {"mainnet.wallet", {0x0B, 0xD3}, {0x0B, 0xD8}, 0x80, "vs", "vu", "vtex", 8733, 8732};
    }
    return network_params(Network::Testnet);
}

}  // namespace chain
