/*
 * Turns the node settings into a JSON object and back, and reads the two enumerations that JSON
 * holds as names. Reading runs through a table of members whose row number picks the field to
 * fill, and hands the reader's error up unchanged. Writing can fail half-way.
 */
#include "wallet/src/records/rpc_config.hpp"

#include "platform/src/text.hpp"
#include "wallet/src/records/members.hpp"

namespace wallet {

namespace {

// read_network casts the position found here to chain::Network, so the order must follow the
// enumerator values: "Regtest" is index 1 and becomes value 1.
constexpr std::array<std::string_view, 3> NETWORK_NAMES{"Testnet", "Regtest", "Mainnet"};

// The row number is the case number in read_rpc_config, so a row and its case must move together.
constexpr std::array<json::Member, 4> MEMBERS{{
    {"url", json::Presence::Required},
    {"cookie_path", json::Presence::Optional},
    {"timeout_secs", json::Presence::Default},
    {"mode", json::Presence::Default},
}};
constexpr json::RecordShape SHAPE{"struct RpcConfig", "struct RpcConfig with 4 elements", MEMBERS};

}  // namespace

json::Result<RpcMode> read_rpc_mode(json::Reader& r)
{
    auto v = r.read_variant(RPC_MODE_NAMES);
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<RpcMode>(*v);
}

json::Result<chain::Network> read_network(json::Reader& r)
{
    auto v = r.read_variant(NETWORK_NAMES);
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<chain::Network>(*v);
}

std::expected<void, WalletError> write_rpc_config(json::Writer& w, const RpcConfig& c)
{
    w.begin_object();
    records::write_string_member(w, "url", c.url);
    w.name("cookie_path");
    if (c.cookie_path) {
        const std::string& native = c.cookie_path->native();
        // JSON text must be UTF-8, while a native path is bare bytes. Failing here leaves the
        // object open after a name without a value, so the caller has to drop the writer, as
        // write_wallet_data does.
        if (!platform::is_valid_utf8(native))
            return std::unexpected(WalletError::internal("path contains invalid UTF-8 characters"));
        w.string(native);
    } else {
        w.null();
    }
    records::write_u64_member(w, "timeout_secs", c.timeout_secs);
    w.name("mode");
    w.string(RPC_MODE_NAMES[static_cast<std::size_t>(c.mode)]);
    w.end_object();
    return {};
}

json::Result<RpcConfig> read_rpc_config(json::Reader& r)
{
    // The initialisers stand for members that are not read: 15 seconds and OwnNode.
    RpcConfig c;
    auto read = json::read_record(r, SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: return records::assign(r.read_string(), c.url);
        case 1:
            return records::assign_optional(r, c.cookie_path, [&]() -> json::Result<std::filesystem::path> {
                auto s = r.read_string("path string");
                if (!s) return std::unexpected(std::move(s.error()));
                return std::filesystem::path(std::move(*s));
            });
        case 2: return records::assign(r.read_u64(), c.timeout_secs);
        default: return records::assign(read_rpc_mode(r), c.mode);
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return c;
}

}  // namespace wallet
