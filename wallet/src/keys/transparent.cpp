/*
 * Derives secp256k1 secrets from a seed and converts between public keys, key hashes, output
 * scripts and address texts. The outward path runs from secret to compressed public key to 20-byte
 * hash, and then to an address text or a script. The inward path starts from an address text, a
 * script or a WIF text and checks length and fixed bytes before taking out the hash or secret. The
 * functions keep no state between calls. Prefixes, version bytes and coin types come from the
 * network parameters, so the same hash gives a text that depends on the network passed in.
 */
#include "wallet/src/keys/transparent.hpp"

#include <secp256k1.h>
#include <algorithm>

#include "platform/src/text.hpp"
#include "protocol/src/encoding/base58.hpp"
#include "protocol/src/encoding/bech32.hpp"
#include "protocol/src/encoding/unified.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "wallet/src/keys/bip32.hpp"

namespace wallet {

namespace {

constexpr std::size_t SECRET_SIZE = 32;
constexpr std::size_t SAPLING_ADDRESS_SIZE = 43;
constexpr std::size_t TEX_PAYLOAD_SIZE = 20;
// Last byte of a WIF payload whose key is to be used with a compressed public key.
constexpr std::uint8_t COMPRESSED_MARKER = 0x01;

using chain::Network;

// Two prefix bytes and a 20-byte hash make 22 bytes, the one payload length parse_t_address
// accepts.
std::array<std::uint8_t, 22> with_prefix(const std::array<std::uint8_t, 2>& prefix, const PubkeyHash& hash)
{
    std::array<std::uint8_t, 22> payload{};
    payload[0] = prefix[0];
    payload[1] = prefix[1];
    std::copy(hash.begin(), hash.end(), payload.begin() + 2);
    return payload;
}

// The size test comes first so that a payload of zero or one byte is never indexed.
bool starts_with(std::span<const std::uint8_t> payload, const std::array<std::uint8_t, 2>& prefix)
{
    return payload.size() >= 2 && payload[0] == prefix[0] && payload[1] == prefix[1];
}

}  // namespace

std::expected<platform::SecretBytes, WalletError> transparent_key_for_coin(std::uint32_t coin_type,
                                                                           std::span<const std::uint8_t> seed,
                                                                           std::uint32_t chain, std::int32_t index)
{
    // The cast below would turn -1 into 0xFFFFFFFF, which has the hardened bit set and so names a
    // different kind of child key.
    if (index < 0) return std::unexpected(WalletError::internal("address index out of range"));
    // Only the external and internal chains exist; any other value would
    // silently derive keys nobody looks for.
    if (chain > INTERNAL_CHAIN) return std::unexpected(WalletError::internal("address chain out of range"));
    // The first three levels are hardened and the last two are not. Coin type 1, chain 0 and index
    // 5 give m/44'/1'/0'/0/5.
    const std::array<std::uint32_t, 5> path{44 | BIP32_HARDENED, coin_type | BIP32_HARDENED, 0 | BIP32_HARDENED,
                                            chain, static_cast<std::uint32_t>(index)};
    auto key = bip32_derive(seed, path);
    if (!key) return std::unexpected(key.error());
    return platform::SecretBytes(key->key());
}

std::expected<platform::SecretBytes, WalletError> transparent_key(Network network, std::span<const std::uint8_t> seed,
                                                                  std::uint32_t chain, std::int32_t index)
{
    // The coin type is the only thing the network contributes, so two networks sharing a coin type
    // would derive the same secrets.
    return transparent_key_for_coin(chain::network_params(network).coin_type, seed, chain, index);
}

std::string transparent_path(Network network, std::uint32_t chain, std::int32_t index)
{
    // This text is built apart from the numeric path in transparent_key_for_coin, so a change to
    // the levels has to be made in both places. It only formats; the range checks are made there.
    return "m/44'/" + std::to_string(chain::network_params(network).coin_type) + "'/0'/" + std::to_string(chain) +
           "/" + std::to_string(index);
}

std::expected<PublicKey, WalletError> public_key_of(std::span<const std::uint8_t> secret)
{
    const Secp256k1Context ctx;
    return compressed_public_key(ctx, secret);
}

std::expected<std::string, WalletError> secret_key_address(Network network, std::span<const std::uint8_t> secret)
{
    auto pub = public_key_of(secret);
    if (!pub) return std::unexpected(pub.error());
    return encode_t_address(network, pubkey_hash(*pub));
}

// The fixed extent of 33 stops a 65-byte uncompressed key array from being passed, which would
// hash to a different address.
PubkeyHash pubkey_hash(std::span<const std::uint8_t, 33> public_key) { return protocol::hash::hash160(public_key); }

std::string encode_t_address(Network network, const PubkeyHash& hash)
{
    return encode_transparent_address(network, {TransparentKind::P2pkh, hash});
}

std::string encode_transparent_address(Network network, const TransparentAddress& address)
{
    const auto& params = chain::network_params(network);
    // Any kind other than P2pkh takes the P2SH prefix, so a new kind needs its own case here.
    const auto payload =
        with_prefix(address.kind == TransparentKind::P2pkh ? params.p2pkh_prefix : params.p2sh_prefix, address.hash);
    return protocol::encoding::base58check_encode(payload);
}

bool is_shielded_or_unified_address(std::string_view text)
{
    namespace enc = protocol::encoding;
    // The text is decoded once, and the result is then compared with the parameters of every
    // network, so an address of another network is recognised too.
    auto decoded = enc::bech32_decode_bytes(text);
    if (!decoded) return false;
    for (Network n : chain::ALL_NETWORKS) {
        const auto& params = chain::network_params(n);
        // Variant, human-readable part and length must all agree. The right prefix with 42 bytes
        // instead of 43 is not a match.
        if (decoded->variant == enc::Bech32Variant::Bech32 && decoded->hrp == params.sapling_hrp &&
            decoded->bytes.size() == SAPLING_ADDRESS_SIZE)
            return true;
        if (decoded->variant == enc::Bech32Variant::Bech32m && decoded->hrp == params.tex_hrp &&
            decoded->bytes.size() == TEX_PAYLOAD_SIZE)
            return true;
        // No single length is tested for a unified address, so the full decoder decides. It runs
        // last, after the cheaper variant and prefix tests have passed.
        if (decoded->variant == enc::Bech32Variant::Bech32m && decoded->hrp == params.unified_hrp &&
            enc::decode_unified_address(text, params.unified_hrp))
            return true;
    }
    return false;
}

std::expected<TransparentAddress, WalletError> parse_t_address(Network network, std::string_view text)
{
    const std::string_view trimmed = platform::trim_unicode_whitespace(text);
    // Error texts are UTF-8 whatever bytes were given; valid text is kept as it is.
    auto shown = [&] { return platform::utf8_lossy(trimmed); };
    // Base58Check is tried first. The shielded test below runs only when this fails, and only to
    // choose which error is returned.
    auto payload = protocol::encoding::base58check_decode(trimmed);
    if (!payload) {
        if (is_shielded_or_unified_address(trimmed))
            return std::unexpected(WalletError::shielded_not_supported(shown()));
        return std::unexpected(WalletError::invalid_address(shown()));
    }
    const auto& params = chain::network_params(network);
    const auto bytes = payload->span();
    // A payload with a good checksum but another length skips this block and ends in the final
    // error.
    if (bytes.size() == 22) {
        // The hash sits at bytes 2 to 21 for both kinds, so it is copied before the prefix is
        // known. The kind starts as P2pkh and changes only on a P2SH match.
        TransparentAddress address{TransparentKind::P2pkh, {}};
        std::copy(bytes.begin() + 2, bytes.end(), address.hash.begin());
        // The wallet's own prefixes are tested before the other network's, so a prefix shared by
        // both would be accepted, not reported as the wrong network.
        if (starts_with(bytes, params.p2pkh_prefix)) return address;
        if (starts_with(bytes, params.p2sh_prefix)) {
            address.kind = TransparentKind::P2sh;
            return address;
        }
        // For any network except Mainnet, the other network is taken to be Mainnet.
        const bool wallet_is_main = network == Network::Mainnet;
        const auto& other = chain::network_params(wallet_is_main ? Network::Testnet : Network::Mainnet);
        if (starts_with(bytes, other.p2pkh_prefix) || starts_with(bytes, other.p2sh_prefix))
            return std::unexpected(WalletError::wrong_network(wallet_is_main ? "Testnet" : "Mainnet", network));
    }
    return std::unexpected(WalletError::invalid_address(
        shown() + " is not a Vorlane " + std::string(chain::network_name(network)) +
        " transparent address (Zcash t-addresses are not valid here)"));
}

std::optional<std::string> script_address(Network network, std::span<const std::uint8_t> script)
{
    TransparentAddress address{TransparentKind::P2pkh, {}};
    // The length test guards the fixed indexes after it. Three opcode bytes and a 20-byte hash end
    // at index 22, which puts the two closing opcodes at 23 and 24.
    if (script.size() == 25 && script[0] == 0x76 && script[1] == 0xA9 && script[2] == 0x14 && script[23] == 0x88 &&
        script[24] == 0xAC) {
        std::copy_n(script.begin() + 3, 20, address.hash.begin());
        return encode_transparent_address(network, address);
    }
    // Two leading bytes and the hash end at index 21, so the closing opcode is at 22 and the
    // length is 23.
    if (script.size() == 23 && script[0] == 0xA9 && script[1] == 0x14 && script[22] == 0x87) {
        address.kind = TransparentKind::P2sh;
        std::copy_n(script.begin() + 2, 20, address.hash.begin());
        return encode_transparent_address(network, address);
    }
    return std::nullopt;
}

std::array<std::uint8_t, 25> p2pkh_script(const PubkeyHash& hash)
{
    // The braces set the first three bytes and zero the rest. The hash then fills 3 to 22, the
    // layout script_address reads back.
    std::array<std::uint8_t, 25> script{0x76, 0xA9, 0x14};
    std::copy(hash.begin(), hash.end(), script.begin() + 3);
    script[23] = 0x88;
    script[24] = 0xAC;
    return script;
}

std::array<std::uint8_t, 23> p2sh_script(const PubkeyHash& hash)
{
    std::array<std::uint8_t, 23> script{0xA9, 0x14};
    std::copy(hash.begin(), hash.end(), script.begin() + 2);
    script[22] = 0x87;
    return script;
}

std::expected<platform::SecretBytes, WalletError> import_wif(Network network, std::string_view text)
{
    const std::string_view trimmed = platform::trim_unicode_whitespace(text);
    // payload is SecretBytes: wiped when it goes out of scope on every path.
    auto payload = protocol::encoding::base58check_decode(trimmed);
    if (!payload) return std::unexpected(WalletError::invalid_key("not a Base58Check WIF key"));
    const auto bytes = payload->span();
    // A version byte and 32 secret bytes with no marker make 33 bytes, the uncompressed form. It
    // is caught before the general length test so that the user gets a specific message.
    if (bytes.size() == 1 + SECRET_SIZE)
        return std::unexpected(WalletError::invalid_key(
            "uncompressed WIF keys are not supported (vorlane-keygen emits compressed keys)"));
    // The full form is 1 + 32 + 1 = 34 bytes. The length is tested first, so back() is not reached
    // for an empty payload.
    if (bytes.size() != 2 + SECRET_SIZE || bytes.back() != COMPRESSED_MARKER)
        return std::unexpected(WalletError::invalid_key("unexpected WIF length/format"));

    // The version is looked at only once the form is right, so a malformed key of another network
    // gives a format error.
    const std::uint8_t version = bytes[0];
    if (version != chain::network_params(network).wif_version) {
        std::string owner = "an unknown network";
        if (version == chain::network_params(Network::Testnet).wif_version) owner = "Testnet";
        if (version == chain::network_params(Network::Mainnet).wif_version) owner = "Mainnet";
        return std::unexpected(WalletError::wrong_network(std::move(owner), network));
    }
    // Skips the version byte and leaves out the trailing marker.
    platform::SecretBytes secret(bytes.subspan(1, SECRET_SIZE));
    // A secp256k1 secret must be from 1 to the group order minus 1, so zero is refused here. The
    // check needs no signing context, and the library's static one is enough.
    if (!secp256k1_ec_seckey_verify(secp256k1_context_static, secret.data()))
        return std::unexpected(WalletError::invalid_key("secret out of range"));
    return secret;
}

}  // namespace wallet
