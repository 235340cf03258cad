/*
 * Stores a wallet's plaintext as a JSON text whose ciphertext is sealed with XChaCha20-Poly1305
 * under a key that Argon2id derives from the passphrase. Saving builds a header with a fresh salt
 * and nonce, derives the key, seals the plaintext with the header as associated data and writes
 * the text to the resolved path. Opening runs the other way: parse, check the header, derive the
 * key, rebuild the same associated data and decrypt. Both directions share derive_file_key and
 * header_aad, so a change to either must keep existing files readable. Locking is a separate step
 * that also fixes which real file a later load reads.
 */
#include "wallet/src/storage/wallet_file.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/src/files.hpp"
#include "platform/src/folders.hpp"
#include "platform/src/process.hpp"
#include "platform/src/random.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/json/writer.hpp"
#include "wallet/src/storage/argon2id.hpp"
#include "wallet/src/storage/base64.hpp"

namespace wallet {

namespace {

// read_header casts the index of the matched name straight to chain::Network, so the order here
// must follow the enum's values. The assertions below stop the build when a name and its value
// drift apart.
constexpr std::array<std::string_view, 3> NETWORK_NAMES{"Testnet", "Regtest", "Mainnet"};
static_assert(NETWORK_NAMES[0] == chain::network_name(chain::Network::Testnet));
static_assert(NETWORK_NAMES[1] == chain::network_name(chain::Network::Regtest));
static_assert(NETWORK_NAMES[2] == chain::network_name(chain::Network::Mainnet));

constexpr std::uint32_t MAX_LANES = 16777215;
// The most a file may ask for: 320 MiB of memory, five times that of the
// files this program writes (64 MiB, 3 passes, one lane), and memory times
// passes of 640 MiB (64 MiB x 10 passes, 320 MiB x 2). The lanes run one
// after another, so the lane count changes little; the time follows the
// memory (taken, filled and wiped) more than the passes, and the portable
// code that computes several lanes is slower than the vector code that
// derives the files this program writes. Within these bounds a file costs at
// most about ten times the time and five times the memory of opening such a
// file; one beyond them is refused before any work.
constexpr std::uint64_t MAX_M_COST_KIB = 5ULL * KDF_M_COST_KIB;
constexpr std::uint64_t MAX_M_COST_KIB_PASSES = 10ULL * KDF_M_COST_KIB;

// The position of a member is its index in read_kdf_params: 0 and 4 are read as strings, 1 to 3 as
// numbers. Reordering the list means changing that switch too.
constexpr std::array<json::Member, 5> KDF_MEMBERS{{
    {"alg", json::Presence::Required},
    {"m_cost_kib", json::Presence::Required},
    {"t_cost", json::Presence::Required},
    {"p_cost", json::Presence::Required},
    {"salt", json::Presence::Required},
}};

// Indexes 0 to 4 go to read_header and 5 is the ciphertext, which read_file_repr tells apart with
// i < 5. A new header member has to move that limit and the indexes in FILE_MISSING_ORDER.
constexpr std::array<json::Member, 6> FILE_MEMBERS{{
    {"format", json::Presence::Required},
    {"version", json::Presence::Required},
    {"network", json::Presence::Required},
    {"kdf", json::Presence::Required},
    {"nonce", json::Presence::Required},
    {"ciphertext", json::Presence::Required},
}};
// The ciphertext is checked before the header members.
constexpr std::array<std::size_t, 6> FILE_MISSING_ORDER{5, 0, 1, 2, 3, 4};

// Pretty-form member writers: a member on its own line after the
// indentation, with ": " between name and value.
void pretty_name(std::string& out, int indent, std::string_view name)
{
    out.append(static_cast<std::size_t>(indent), ' ');
    json::append_escaped(out, name);
    out += ": ";
}

void pretty_string_member(std::string& out, int indent, std::string_view name, std::string_view value)
{
    pretty_name(out, indent, name);
    json::append_escaped(out, value);
}

void pretty_u32_member(std::string& out, int indent, std::string_view name, std::uint32_t value)
{
    pretty_name(out, indent, name);
    out += std::to_string(value);
}

}  // namespace

std::filesystem::path default_wallet_path(chain::Network network)
{
    // Without a roaming application data folder the path becomes relative to the current
    // directory.
    const auto base = platform::roaming_app_data_dir().value_or(std::filesystem::path("."));
    return base / "vorlane-wallet" / std::string(chain::network_params(network).wallet_file_name);
}

std::uint64_t unix_now() noexcept
{
    return platform::unix_seconds_now();
}

std::filesystem::path wallet_lock_path(const std::filesystem::path& wallet_path)
{
    auto lock = wallet_path;
    // += extends the file name itself, so "a.json" gives "a.json.lock" beside it; the / operator
    // would have named a child of the wallet file.
    lock += ".lock";
    return lock;
}

std::expected<std::filesystem::path, WalletError> real_wallet_path(const std::filesystem::path& wallet_path)
{
    auto real = platform::real_file_path(wallet_path);
    if (!real) return std::unexpected(WalletError::io(real.error().message));
    return std::move(*real);
}

// Resolves the path first and locks beside the real file, so different paths that lead to one
// wallet compete for one lock. The result owns the lock and keeps both paths: the real one for
// reading, the asked one for error messages.
std::expected<LockedWalletFile, WalletError> lock_wallet_file(const std::filesystem::path& wallet_path)
{
    auto real = real_wallet_path(wallet_path);
    if (!real) return std::unexpected(real.error());
    // The lock file lies in the wallet's own folder, which may not exist yet for a new wallet, so
    // the folder has to come before the lock.
    if (auto made = platform::create_parent_dirs(*real); !made)
        return std::unexpected(WalletError::io(made.error().message));
    auto lock = platform::try_lock_file(wallet_lock_path(*real));
    if (!lock) {
        // A refused lock is WalletInUse whatever the system's reason.
        if (lock.error().held_elsewhere) return std::unexpected(WalletError::wallet_in_use(wallet_path));
        return std::unexpected(WalletError::io(lock.error().message));
    }
    return LockedWalletFile{std::move(*lock), std::move(*real), wallet_path};
}

std::expected<void, WalletError> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes)
{
    if (auto written = platform::write_file_atomic(target, bytes); !written)
        return std::unexpected(WalletError::io(written.error().message));
    return {};
}

bool fast_kdf_enabled()
{
    // Only the presence of the variable counts; a value of "0" turns the fast cost on as well.
    return std::getenv(FAST_KDF_ENV) != nullptr;
}

// Checks JSON types and the 32-bit range only. Whether the algorithm and costs are acceptable is
// decided later by check_kdf_params, before any key is derived.
json::Result<KdfParams> read_kdf_params(json::Reader& r)
{
    static constexpr json::RecordShape SHAPE{"struct KdfParams", "struct KdfParams with 5 elements", KDF_MEMBERS};
    KdfParams kdf;
    auto read = json::read_record(r, SHAPE, [&](std::size_t i) -> json::Result<void> {
        switch (i) {
        case 0: {
            auto v = r.read_string();
            if (!v) return std::unexpected(std::move(v.error()));
            kdf.alg = std::move(*v);
            return {};
        }
        case 4: {
            auto v = r.read_string();
            if (!v) return std::unexpected(std::move(v.error()));
            kdf.salt = std::move(*v);
            return {};
        }
        default: {
            auto v = r.read_u32();
            if (!v) return std::unexpected(std::move(v.error()));
            (i == 1 ? kdf.m_cost_kib : i == 2 ? kdf.t_cost : kdf.p_cost) = *v;
            return {};
        }
        }
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return kdf;
}

// `member` is an index into FILE_MEMBERS and must be below 5: the default case takes whatever is
// left as the nonce.
json::Result<void> read_header(json::Reader& r, std::size_t member, Header& header)
{
    switch (member) {
    case 0: {
        auto v = r.read_string();
        if (!v) return std::unexpected(std::move(v.error()));
        header.format = std::move(*v);
        return {};
    }
    case 1: {
        auto v = r.read_u32();
        if (!v) return std::unexpected(std::move(v.error()));
        header.version = *v;
        return {};
    }
    case 2: {
        auto v = r.read_variant(NETWORK_NAMES);
        if (!v) return std::unexpected(std::move(v.error()));
        header.network = static_cast<chain::Network>(*v);
        return {};
    }
    case 3: {
        auto v = read_kdf_params(r);
        if (!v) return std::unexpected(std::move(v.error()));
        header.kdf = std::move(*v);
        return {};
    }
    default: {
        auto v = r.read_string();
        if (!v) return std::unexpected(std::move(v.error()));
        header.nonce = std::move(*v);
        return {};
    }
    }
}

json::Result<FileRepr> read_file_repr(std::string_view text)
{
    static constexpr json::RecordShape SHAPE{"struct FileRepr", "", FILE_MEMBERS, FILE_MISSING_ORDER};
    return json::read_document<FileRepr>(text, [](json::Reader& r) -> json::Result<FileRepr> {
        FileRepr file;
        auto read = json::read_record(r, SHAPE, [&](std::size_t i) -> json::Result<void> {
            if (i < 5) return read_header(r, i, file.header);
            auto v = r.read_string();
            if (!v) return std::unexpected(std::move(v.error()));
            file.ciphertext = std::move(*v);
            return {};
        });
        if (!read) return std::unexpected(std::move(read.error()));
        return file;
    });
}

// Writes the nested object without a comma or line break after it; the caller adds the separator.
// Its members are indented by 4 and the closing brace by 2, in line with the "kdf" name.
void write_kdf_params(std::string& out, const KdfParams& kdf)
{
    pretty_name(out, 2, "kdf");
    out += "{\n";
    pretty_string_member(out, 4, "alg", kdf.alg);
    out += ",\n";
    pretty_u32_member(out, 4, "m_cost_kib", kdf.m_cost_kib);
    out += ",\n";
    pretty_u32_member(out, 4, "t_cost", kdf.t_cost);
    out += ",\n";
    pretty_u32_member(out, 4, "p_cost", kdf.p_cost);
    out += ",\n";
    pretty_string_member(out, 4, "salt", kdf.salt);
    out += "\n  }";
}

std::string write_file_repr(const FileRepr& file)
{
    const Header& h = file.header;
    std::string out;
    // The extra 256 bytes are an estimate for the header around the ciphertext; a longer header
    // merely makes the string grow.
    out.reserve(file.ciphertext.size() + 256);
    out += "{\n";
    pretty_string_member(out, 2, "format", h.format);
    out += ",\n";
    pretty_u32_member(out, 2, "version", h.version);
    out += ",\n";
    pretty_string_member(out, 2, "network", chain::network_name(h.network));
    out += ",\n";
    write_kdf_params(out, h.kdf);
    out += ",\n";
    pretty_string_member(out, 2, "nonce", h.nonce);
    out += ",\n";
    pretty_string_member(out, 2, "ciphertext", file.ciphertext);
    out += "\n}";
    return out;
}

// Builds the associated data that the cipher authenticates along with the ciphertext. It is made
// from the header's values rather than the file's own bytes, so the file's indentation has no part
// in it. Names, their order and the Base64 text of salt and nonce do: changing any of them here
// makes existing files fail to open as if the passphrase were wrong.
std::string header_aad(const Header& h)
{
    json::Writer w(256);
    w.begin_object();
    w.name("format");
    w.string(h.format);
    w.name("version");
    w.u64(h.version);
    w.name("network");
    w.string(chain::network_name(h.network));
    w.name("kdf");
    w.begin_object();
    w.name("alg");
    w.string(h.kdf.alg);
    w.name("m_cost_kib");
    w.u64(h.kdf.m_cost_kib);
    w.name("t_cost");
    w.u64(h.kdf.t_cost);
    w.name("p_cost");
    w.u64(h.kdf.p_cost);
    w.name("salt");
    w.string(h.kdf.salt);
    w.end_object();
    w.name("nonce");
    w.string(h.nonce);
    w.end_object();
    return w.take();
}

// Returns the decoded salt once the costs are within bounds. The order of the checks decides which
// message a file with several bad values gets.
std::expected<std::vector<std::uint8_t>, WalletError> check_kdf_params(const KdfParams& kdf)
{
    if (kdf.alg != KDF_ALG) return std::unexpected(WalletError::corrupt_wallet_file("unknown kdf " + kdf.alg));
    // The floor is the fast memory cost, not the normal one, so the memory cost save_wallet_file
    // picks in fast mode passes here whether or not the variable is still set.
    if (kdf.m_cost_kib < FAST_KDF_M_COST_KIB || kdf.t_cost == 0)
        return std::unexpected(WalletError::corrupt_wallet_file("kdf parameters too weak"));
    auto salt = base64_decode(kdf.salt);
    if (!salt) return std::unexpected(WalletError::corrupt_wallet_file("bad salt"));
    // Argon2 needs at least 8 KiB per lane. The product is taken in 64 bits because 536870912
    // lanes times 8 would wrap to 0 in 32 bits. Zero lanes pass this test and are caught by the
    // next one.
    if (static_cast<std::uint64_t>(kdf.m_cost_kib) < 8ULL * kdf.p_cost)
        return std::unexpected(WalletError::corrupt_wallet_file("memory cost is too small"));
    if (kdf.p_cost == 0) return std::unexpected(WalletError::corrupt_wallet_file("not enough threads"));
    if (kdf.p_cost > MAX_LANES) return std::unexpected(WalletError::corrupt_wallet_file("too many threads"));
    if (kdf.m_cost_kib > MAX_M_COST_KIB)
        return std::unexpected(WalletError::corrupt_wallet_file("memory cost is too large"));
    // Bounds the total work, as memory alone does not. At 327680 KiB, 2 passes give exactly 655360
    // and are accepted; 3 give 983040 and are refused.
    if (static_cast<std::uint64_t>(kdf.m_cost_kib) * kdf.t_cost > MAX_M_COST_KIB_PASSES)
        return std::unexpected(WalletError::corrupt_wallet_file("too many passes"));
    return std::move(*salt);
}

std::expected<platform::SecretBytes, WalletError> derive_file_key(std::string_view passphrase, const KdfParams& kdf)
{
    auto salt = check_kdf_params(kdf);
    if (!salt) return std::unexpected(std::move(salt.error()));

    platform::SecretBytes key(FILE_KEY_BYTES);
    // An Argon2 failure is reported as Internal, not as a corrupt file, since costs within the
    // bounds can still fail on this machine, for instance for lack of memory.
    auto derived = argon2id(key.span(), passphrase, *salt, {kdf.m_cost_kib, kdf.t_cost, kdf.p_cost});
    if (!derived) return std::unexpected(WalletError::internal(std::move(derived.error())));
    return key;
}

namespace {

// Reads the real file `file` (a link in its place is refused) and names
// `asked` in errors.
std::expected<LoadedWallet, WalletError> load_real_wallet_file(const std::filesystem::path& file,
                                                               const std::filesystem::path& asked,
                                                               std::string_view passphrase)
{
    auto bytes = platform::read_regular_file(file, SIZE_MAX, platform::FinalLink::Refuse);
    if (!bytes) {
        if (bytes.error().not_found) return std::unexpected(WalletError::file_not_found(asked));
        // A folder keeps the system's own text, as before.
        if (bytes.error().not_regular && bytes.error().message == platform::NOT_REGULAR_TEXT)
            return std::unexpected(WalletError::io(std::string(platform::NOT_REGULAR_TEXT) + ": " +
                                                   platform::utf8_lossy(asked.native())));
        return std::unexpected(WalletError::io(bytes.error().message));
    }
    return open_wallet_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                            passphrase);
}

}  // namespace

std::expected<LoadedWallet, WalletError> load_wallet_file(const std::filesystem::path& wallet_path,
                                                          std::string_view passphrase)
{
    auto real = real_wallet_path(wallet_path);
    if (!real) return std::unexpected(real.error());
    return load_real_wallet_file(*real, wallet_path, passphrase);
}

// Reads the path resolved when the lock was taken instead of resolving again, so a link changed in
// between cannot lead to a file other than the locked one.
std::expected<LoadedWallet, WalletError> load_locked_wallet_file(const LockedWalletFile& locked,
                                                                 std::string_view passphrase)
{
    return load_real_wallet_file(locked.file, locked.asked, passphrase);
}

// Checks format, version, nonce and ciphertext encoding before deriving the key, so a malformed
// file fails without the cost of Argon2id.
std::expected<LoadedWallet, WalletError> open_wallet_text(std::string_view text, std::string_view passphrase)
{
    auto file = read_file_repr(text);
    if (!file) return std::unexpected(WalletError::corrupt_wallet_file(file.error().text()));
    const Header& header = file->header;
    if (header.format != WALLET_FILE_FORMAT)
        return std::unexpected(WalletError::corrupt_wallet_file("not a vorlane-wallet file"));
    if (header.version != WALLET_FILE_VERSION)
        return std::unexpected(WalletError::unsupported_wallet_version(header.version));
    auto nonce = base64_decode(header.nonce);
    if (!nonce || nonce->size() != FILE_NONCE_BYTES)
        return std::unexpected(WalletError::corrupt_wallet_file("bad nonce"));
    auto sealed = base64_decode(file->ciphertext);
    if (!sealed) return std::unexpected(WalletError::corrupt_wallet_file("bad ciphertext"));
    auto key = derive_file_key(passphrase, header.kdf);
    if (!key) return std::unexpected(std::move(key.error()));
    const std::string aad = header_aad(header);
    // Keeps the subtraction below from wrapping: the tag takes 16 bytes, so 10 sealed bytes would
    // otherwise ask for a huge buffer. The error is the one a failed tag gives.
    if (sealed->size() < crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::unexpected(WalletError::wrong_passphrase());
    platform::SecretBytes plaintext(sealed->size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long plaintext_size = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plaintext.data(), &plaintext_size, nullptr, sealed->data(), sealed->size(),
        reinterpret_cast<const unsigned char*>(aad.data()), aad.size(), nonce->data(), key->data());
    // The tag covers ciphertext and header alike, so a wrong passphrase and an altered file cannot
    // be told apart here. The network is returned only after this check has passed.
    if (rc != 0) return std::unexpected(WalletError::wrong_passphrase());
    return LoadedWallet{header.network, std::move(plaintext)};
}

// Takes no lock itself. Each call draws a new salt and nonce, so saving the same plaintext twice
// gives unrelated keys and ciphertexts.
std::expected<void, WalletError> save_wallet_file(const std::filesystem::path& wallet_path, chain::Network network,
                                                  std::string_view passphrase,
                                                  std::span<const std::uint8_t> plaintext)
{
    std::array<std::uint8_t, FILE_SALT_BYTES> salt{};
    std::array<std::uint8_t, FILE_NONCE_BYTES> nonce{};
    platform::random_bytes(salt);
    platform::random_bytes(nonce);
    // Read once, so that memory and passes come from the same setting.
    const bool fast = fast_kdf_enabled();

    FileRepr file;
    Header& h = file.header;
    h.format = WALLET_FILE_FORMAT;
    h.version = WALLET_FILE_VERSION;
    h.network = network;
    h.kdf.alg = KDF_ALG;
    h.kdf.m_cost_kib = fast ? FAST_KDF_M_COST_KIB : KDF_M_COST_KIB;
    h.kdf.t_cost = fast ? FAST_KDF_T_COST : KDF_T_COST;
    h.kdf.p_cost = KDF_P_COST;
    h.kdf.salt = base64_encode(salt);
    h.nonce = base64_encode(nonce);

    // Goes through the same checks as opening, so costs that a later load would refuse fail here
    // before anything is written.
    auto key = derive_file_key(passphrase, h.kdf);
    if (!key) return std::unexpected(std::move(key.error()));
    // The header must be complete by now: a field changed after this line would be written to the
    // file but not match the sealed data.
    const std::string aad = header_aad(h);
    std::vector<std::uint8_t> sealed(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long sealed_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_size, plaintext.data(), plaintext.size(),
                                                   reinterpret_cast<const unsigned char*>(aad.data()), aad.size(),
                                                   nullptr, nonce.data(), key->data()) != 0)
        return std::unexpected(WalletError::internal("encryption failed"));
    key->clear();
    sealed.resize(sealed_size);
    file.ciphertext = base64_encode(sealed);
    const std::string text = write_file_repr(file);
    auto real = real_wallet_path(wallet_path);
    if (!real) return std::unexpected(real.error());
    return write_file_atomic(*real, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace wallet
