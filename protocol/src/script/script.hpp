#pragma once
// The two standard transparent output scripts (P2PKH and P2SH), the P2PKH
// signature script, and the recognition of exactly those two output shapes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/error.hpp"

namespace protocol::script {

using Hash160 = std::array<std::uint8_t, 20>;

// OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG
std::vector<std::uint8_t> p2pkh_script(std::span<const std::uint8_t, 20> pubkey_hash);
// OP_HASH160 <20 bytes> OP_EQUAL
std::vector<std::uint8_t> p2sh_script(std::span<const std::uint8_t, 20> script_hash);

// <signature with its hash-type byte> <public key>: each a direct push.
// Fails for a signature or key longer than a direct push allows, or empty.
[[nodiscard]] Result<std::vector<std::uint8_t>> p2pkh_script_sig(std::span<const std::uint8_t> signature,
                                                                 std::span<const std::uint8_t> pubkey);

enum class ScriptKind : std::uint8_t { P2pkh, P2sh };

struct ScriptAddress {
    ScriptKind kind = ScriptKind::P2pkh;
    Hash160 hash{};
    bool operator==(const ScriptAddress&) const = default;
};

// The address an output script pays to, when it is exactly one of the two
// standard shapes above; none for every other script.
std::optional<ScriptAddress> script_address(std::span<const std::uint8_t> script);

// The output script of an address.
std::vector<std::uint8_t> address_script(const ScriptAddress& address);

}  // namespace protocol::script
