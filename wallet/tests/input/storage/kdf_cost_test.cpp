// Wallet files whose header asks for a costly key derivation. The key is
// derived before the authentication tag is checked, so a header alone sets
// the cost of an unlock: every such header must end quickly, refused before
// any work or derived within ten times the memory of a file this program
// writes. Each open runs in a child process, so that a hang is stopped and
// the memory the derivation took can be read on its own.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bounded_child.hpp"
#include "wallet/src/storage/wallet_file.hpp"

using wallet::WalletErrorKind;

namespace {

// Processor time, which a busy machine does not stretch: far above the few
// seconds the costliest of these headers takes, far below what the
// thread-per-lane derivation took. The wall-clock limit only stops a child
// that waits on something.
constexpr rlim_t MUST_END_WITHIN_CPU_SECONDS = 20;
constexpr auto WALL_CLOCK_LIMIT = std::chrono::minutes(5);
constexpr std::uint64_t SAVED_FILE_MEMORY_KIB = wallet::KDF_M_COST_KIB;

// A file of a header only: an empty ciphertext, which opens to
// WrongPassphrase once the key is derived.
std::string header_only_file(std::uint32_t m_cost_kib, std::uint32_t t_cost, std::uint32_t p_cost)
{
    wallet::FileRepr file;
    file.header.format = wallet::WALLET_FILE_FORMAT;
    file.header.version = wallet::WALLET_FILE_VERSION;
    file.header.network = chain::Network::Testnet;
    file.header.kdf = {"argon2id", m_cost_kib, t_cost, p_cost, "AAECAwQFBgcICQoLDA0ODw=="};
    file.header.nonce = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
    return wallet::write_file_repr(file);
}

// This process's peak resident memory so far, in KiB (a fork starts its
// own count from the memory it inherits).
std::uint64_t peak_resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

struct OpenOutcome {
    WalletErrorKind kind = WalletErrorKind::Internal;
    std::string text;
    std::uint64_t added_peak_kib = 0;  // peak memory above the memory before the open
};

// Opens `text` in a child process; none when it did not end in time.
std::optional<OpenOutcome> open_in_child(const std::string& text)
{
    const auto answer = testsupport::answer_from_child(
        [&]() -> std::string {
            const rlimit cpu{MUST_END_WITHIN_CPU_SECONDS, MUST_END_WITHIN_CPU_SECONDS};
            if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return {};
            const std::uint64_t before = peak_resident_kib();
            auto opened = wallet::open_wallet_text(text, "a passphrase");
            const std::uint64_t after = peak_resident_kib();
            // An open cannot succeed on an empty ciphertext; it reports an
            // index that no variant has.
            std::string report =
                std::to_string(opened ? wallet::WALLET_ERROR_VARIANT_COUNT : opened.error().index());
            report += '\n' + std::to_string(after - before) + '\n' + (opened ? "" : opened.error().text());
            return report;
        },
        WALL_CLOCK_LIMIT);
    if (!answer) return std::nullopt;
    const std::string& report = *answer;
    const auto first = report.find('\n');
    const auto second = report.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    OpenOutcome outcome;
    outcome.kind = static_cast<WalletErrorKind>(std::stoul(report.substr(0, first)));
    outcome.added_peak_kib = std::stoull(report.substr(first + 1, second - first - 1));
    outcome.text = report.substr(second + 1);
    return outcome;
}

}  // namespace

TEST(WalletFileKdfCost, CostlyHeadersEndRefusedOrDerivedWithinTenSavesOfMemory)
{
    struct Case {
        std::uint32_t m_cost_kib;
        std::uint32_t t_cost;
        std::uint32_t p_cost;
        const char* refusal;  // empty: derived, then the empty ciphertext gives WrongPassphrase
    };
    const std::vector<Case> cases = {
        // The costs this program writes, normally and in fast-test mode.
        {wallet::KDF_M_COST_KIB, wallet::KDF_T_COST, wallet::KDF_P_COST, ""},
        {wallet::FAST_KDF_M_COST_KIB, wallet::FAST_KDF_T_COST, wallet::KDF_P_COST, ""},
        // A thousand lanes of 8 KiB each: once a thread per lane for every
        // slice of every pass.
        {8192, 8, 1024, ""},
        {8192, 2, 1024, ""},
        // The same lanes with 512 passes: within memory, too much work.
        {8192, 512, 1024, "too many passes"},
        // 4 GiB of memory in one pass.
        {4194304, 1, 1, "memory cost is too large"},
        // The costliest header accepted: all the memory, all the passes it
        // allows, and the most lanes that memory holds.
        {327680, 2, 40960, ""},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.m_cost_kib) + " KiB x " + std::to_string(c.t_cost) + " passes x " +
                                 std::to_string(c.p_cost) + " lanes";
        const auto outcome = open_in_child(header_only_file(c.m_cost_kib, c.t_cost, c.p_cost));
        if (!outcome) {
            ADD_FAILURE() << what << ": the open did not end";
            continue;
        }
        if (*c.refusal == '\0') {
            EXPECT_EQ(outcome->kind, WalletErrorKind::WrongPassphrase) << what << ": " << outcome->text;
            EXPECT_LE(outcome->added_peak_kib, 10 * SAVED_FILE_MEMORY_KIB) << what;
        } else {
            EXPECT_EQ(outcome->kind, WalletErrorKind::CorruptWalletFile) << what;
            EXPECT_EQ(outcome->text, c.refusal) << what;
            // Refused before any memory was taken for the derivation.
            EXPECT_LT(outcome->added_peak_kib, c.m_cost_kib) << what;
        }
    }
}
