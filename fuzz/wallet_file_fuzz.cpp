// The wallet file's text. A text that reads writes back to a text that reads
// to the same record; its key-derivation costs are either refused or within
// the bounds, and a file cheap enough to derive is opened in full (the seeds
// written by this program use the passphrase below).

#include "fuzz/fuzz_check.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace {

// Derive only at the fast-test cost or below, so that the run stays quick.
constexpr std::uint64_t DERIVE_AT_MOST_KIB_PASSES = 2ULL * wallet::FAST_KDF_M_COST_KIB;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = fuzz::text_of(data, size);
    auto file = wallet::read_file_repr(text);
    if (!file) {
        auto opened = wallet::open_wallet_text(text, "fuzz passphrase");
        FUZZ_CHECK(!opened && opened.error().kind() == wallet::WalletErrorKind::CorruptWalletFile);
        return 0;
    }
    const std::string written = wallet::write_file_repr(*file);
    auto again = wallet::read_file_repr(written);
    FUZZ_CHECK(again.has_value() && *again == *file);

    const auto& kdf = file->header.kdf;
    auto checked = wallet::check_kdf_params(kdf);
    if (checked) {
        // At most five times the memory of a file this program writes, and
        // memory times passes at most ten times that memory.
        FUZZ_CHECK(kdf.m_cost_kib <= 5ULL * wallet::KDF_M_COST_KIB);
        FUZZ_CHECK(std::uint64_t{kdf.m_cost_kib} * kdf.t_cost <= 10ULL * wallet::KDF_M_COST_KIB);
        if (std::uint64_t{kdf.m_cost_kib} * kdf.t_cost > DERIVE_AT_MOST_KIB_PASSES) return 0;
    }
    auto opened = wallet::open_wallet_text(text, "fuzz passphrase");
    if (opened) FUZZ_CHECK(opened->network == file->header.network);
    return 0;
}
