#pragma once
// The passphrase-encrypted wallet file: its pretty JSON form, the key
// derivation (Argon2id), the cipher (XChaCha20-Poly1305 with the header as
// associated data), the lock file beside it and the atomic save.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chain_protocol/src/value/network.hpp"
#include "platform/src/file_lock.hpp"
#include "platform/src/secret.hpp"
#include "wallet/src/error.hpp"
#include "wallet/src/json/reader.hpp"

namespace wallet {

inline constexpr std::string_view WALLET_FILE_FORMAT = "vorlane-wallet";
inline constexpr std::uint32_t WALLET_FILE_VERSION = 1;
inline constexpr std::string_view KDF_ALG = "argon2id";
inline constexpr std::uint32_t KDF_M_COST_KIB = 65536;
inline constexpr std::uint32_t KDF_T_COST = 3;
inline constexpr std::uint32_t FAST_KDF_M_COST_KIB = 8192;
inline constexpr std::uint32_t FAST_KDF_T_COST = 1;
inline constexpr std::uint32_t KDF_P_COST = 1;
inline constexpr std::size_t FILE_SALT_BYTES = 16;
inline constexpr std::size_t FILE_NONCE_BYTES = 24;
inline constexpr std::size_t FILE_KEY_BYTES = 32;
// Its presence (any value, even empty) lowers the key-derivation cost of saves.
inline constexpr const char* FAST_KDF_ENV = "VWALLET_TEST_FAST_KDF";

struct KdfParams {
    std::string alg;
    std::uint32_t m_cost_kib = 0;
    std::uint32_t t_cost = 0;
    std::uint32_t p_cost = 0;
    std::string salt;  // Base64

    bool operator==(const KdfParams&) const = default;
};

struct Header {
    std::string format;
    std::uint32_t version = 0;
    chain::Network network = chain::Network::Testnet;
    KdfParams kdf;
    std::string nonce;  // Base64

    bool operator==(const Header&) const = default;
};

struct FileRepr {
    Header header;
    std::string ciphertext;  // Base64 of the cipher output and its tag

    bool operator==(const FileRepr&) const = default;
};

struct LoadedWallet {
    chain::Network network;
    platform::SecretBytes plaintext;  // the caller wipes it after parsing (the destructor does)
};

// <roaming application data>/vorlane-wallet/<network>.wallet, or the same
// under "." when the folder is unknown.
std::filesystem::path default_wallet_path(chain::Network network);

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_now() noexcept;

// The lock file of a wallet file: its name with ".lock" appended.
std::filesystem::path wallet_lock_path(const std::filesystem::path& wallet_path);

// The wallet file a path names: absolute, with links and "." and ".."
// resolved (platform::real_file_path), so that every path to one file gives
// the same lock and a save replaces the file a link points to, not the link.
// A link that points nowhere stays the link. Failures are Io.
[[nodiscard]] std::expected<std::filesystem::path, WalletError> real_wallet_path(const std::filesystem::path& wallet_path);

// A held wallet lock and what it guards.
struct LockedWalletFile {
    platform::FileLock lock;
    std::filesystem::path file;   // the real file (real_wallet_path)
    std::filesystem::path asked;  // the path the caller gave, which errors name
};

// Takes the wallet's exclusive lock without waiting, on the lock file beside
// the real file, so that any path to the same file meets the same lock.
// WalletInUse (naming the path given) when another process, or another open
// in this one, holds it.
[[nodiscard]] std::expected<LockedWalletFile, WalletError> lock_wallet_file(const std::filesystem::path& wallet_path);

// Reads, checks and decrypts a wallet file. Only a regular file is read:
// anything else (a named pipe, whose reading would wait for ever, a device)
// is Io "not a regular file: " and the path, at once.
[[nodiscard]] std::expected<LoadedWallet, WalletError> load_wallet_file(const std::filesystem::path& wallet_path,
                                                                        std::string_view passphrase);

// The same for the file a held lock guards: that very file is read (a link
// put in its place since is refused), and errors name the path asked for.
[[nodiscard]] std::expected<LoadedWallet, WalletError> load_locked_wallet_file(const LockedWalletFile& locked,
                                                                               std::string_view passphrase);

// The checks and the decryption of a wallet file's text, as loading does
// them after reading the file.
[[nodiscard]] std::expected<LoadedWallet, WalletError> open_wallet_text(std::string_view text,
                                                                        std::string_view passphrase);

// Encrypts the plaintext under a fresh salt and nonce and replaces the file
// atomically; through a link, the file it points to (the link stays).
[[nodiscard]] std::expected<void, WalletError> save_wallet_file(const std::filesystem::path& wallet_path,
                                                                chain::Network network, std::string_view passphrase,
                                                                std::span<const std::uint8_t> plaintext);

// The checks of the key-derivation parameters, in order: the algorithm, a
// floor on the costs, the salt's Base64, the lanes against the memory, and
// the upper bounds (memory at most 320 MiB, five times a saved file's, and
// memory times passes at most 640 MiB). Returns the decoded salt; every
// refusal is CorruptWalletFile.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, WalletError> check_kdf_params(const KdfParams& kdf);

// Checks the parameters and runs Argon2id (version 19) over the passphrase's
// bytes as given. A cost whose memory this machine does not have fails as
// Internal with the library's message instead of attempting the allocation.
[[nodiscard]] std::expected<platform::SecretBytes, WalletError> derive_file_key(std::string_view passphrase,
                                                                                const KdfParams& kdf);

// The associated data: the compact JSON of the header, written anew from
// its values.
std::string header_aad(const Header& header);

// The atomic write (temporary file, flush, rename), failures as Io.
[[nodiscard]] std::expected<void, WalletError> write_file_atomic(const std::filesystem::path& target,
                                                                 std::span<const std::uint8_t> bytes);

// JSON of the file. read_file_repr parses a whole file text ("struct
// FileRepr"); read_header reads one header member's value (index in
// member order: format, version, network, kdf, nonce); read_kdf_params reads
// the kdf object or its five-element array; write_kdf_params writes the kdf
// object in the file's pretty form, at the indentation of a top-level member.
json::Result<FileRepr> read_file_repr(std::string_view text);
json::Result<void> read_header(json::Reader& reader, std::size_t member, Header& header);
json::Result<KdfParams> read_kdf_params(json::Reader& reader);
void write_kdf_params(std::string& out, const KdfParams& kdf);
// The whole file in its pretty form (no line break at the end).
std::string write_file_repr(const FileRepr& file);

// Whether saves use the lowered test cost (looked up on every call).
bool fast_kdf_enabled();

}  // namespace wallet
