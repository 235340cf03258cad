#include "protocol/src/script/script.hpp"

#include <algorithm>

namespace protocol::script {

namespace {

constexpr std::uint8_t OP_DUP = 0x76;
constexpr std::uint8_t OP_HASH160 = 0xA9;
constexpr std::uint8_t OP_EQUALVERIFY = 0x88;
constexpr std::uint8_t OP_CHECKSIG = 0xAC;
constexpr std::uint8_t OP_EQUAL = 0x87;
constexpr std::uint8_t PUSH_20 = 0x14;
// Opcodes 0x01 to 0x4B push that many following bytes.
constexpr std::size_t MAX_DIRECT_PUSH = 0x4B;

}  // namespace

std::vector<std::uint8_t> p2pkh_script(std::span<const std::uint8_t, 20> pubkey_hash)
{
    std::vector<std::uint8_t> s{OP_DUP, OP_HASH160, PUSH_20};
    s.insert(s.end(), pubkey_hash.begin(), pubkey_hash.end());
    s.push_back(OP_EQUALVERIFY);
    s.push_back(OP_CHECKSIG);
    return s;
}

std::vector<std::uint8_t> p2sh_script(std::span<const std::uint8_t, 20> script_hash)
{
    std::vector<std::uint8_t> s{OP_HASH160, PUSH_20};
    s.insert(s.end(), script_hash.begin(), script_hash.end());
    s.push_back(OP_EQUAL);
    return s;
}

Result<std::vector<std::uint8_t>> p2pkh_script_sig(std::span<const std::uint8_t> signature,
                                                   std::span<const std::uint8_t> pubkey)
{
    if (signature.empty() || signature.size() > MAX_DIRECT_PUSH) return fail("signature does not fit a direct push");
    if (pubkey.empty() || pubkey.size() > MAX_DIRECT_PUSH) return fail("public key does not fit a direct push");
    std::vector<std::uint8_t> s;
    s.reserve(2 + signature.size() + pubkey.size());
    s.push_back(static_cast<std::uint8_t>(signature.size()));
    s.insert(s.end(), signature.begin(), signature.end());
    s.push_back(static_cast<std::uint8_t>(pubkey.size()));
    s.insert(s.end(), pubkey.begin(), pubkey.end());
    return s;
}

std::optional<ScriptAddress> script_address(std::span<const std::uint8_t> s)
{
    ScriptAddress out;
    if (s.size() == 25 && s[0] == OP_DUP && s[1] == OP_HASH160 && s[2] == PUSH_20 && s[23] == OP_EQUALVERIFY &&
        s[24] == OP_CHECKSIG) {
        out.kind = ScriptKind::P2pkh;
        std::copy_n(s.begin() + 3, 20, out.hash.begin());
        return out;
    }
    if (s.size() == 23 && s[0] == OP_HASH160 && s[1] == PUSH_20 && s[22] == OP_EQUAL) {
        out.kind = ScriptKind::P2sh;
        std::copy_n(s.begin() + 2, 20, out.hash.begin());
        return out;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> address_script(const ScriptAddress& address)
{
    return address.kind == ScriptKind::P2pkh ? p2pkh_script(address.hash) : p2sh_script(address.hash);
}

}  // namespace protocol::script
