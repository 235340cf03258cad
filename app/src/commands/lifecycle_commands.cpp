#include "app/src/commands/lifecycle_commands.hpp"

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "app/src/commands/wallet_operation.hpp"
#include "app/src/onboarding/onboarding_setup.hpp"
#include "app/src/settings/node_endpoints.hpp"
#include "app/src/worker/sync_worker.hpp"
#include "platform/src/io_error.hpp"
#include "platform/src/text.hpp"
#include "wallet/src/keys/phrase.hpp"

namespace app {

namespace {

constexpr std::size_t MIN_PASSPHRASE_CHARS = 10;
constexpr std::string_view PASSPHRASES_DIFFER_SENTENCE = "The two passphrases don\u2019t match.";
constexpr std::string_view WALLET_EXISTS_SENTENCE = "A wallet already exists for this network.";
constexpr std::string_view NOT_A_BLOCK_NUMBER_SENTENCE = "The birthday height must be a block number, like 12000.";
constexpr std::string_view BIRTHDAY_TOO_LARGE_SENTENCE = "That birthday height is too large.";
constexpr std::string_view BIRTHDAY_ZERO_SENTENCE = "The birthday height starts at 1.";
constexpr std::string_view PHRASE_MISMATCH_SENTENCE =
    "Internal error: the new wallet did not match its phrase. Nothing was kept.";
constexpr std::string_view REMOVE_FAILED_PREFIX = "Could not remove the unfinished wallet file: ";

std::unexpected<std::string> refuse(std::string_view sentence)
{
    return std::unexpected(std::string(sentence));
}

// The file system reports metadata for the path; any error counts as absent.
bool wallet_file_exists(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

// Unicode scalar values; an invalid byte counts as one.
std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) (void)platform::next_code_point(text, pos);
    return count;
}

CommandResult<void> check_passphrases(std::string_view passphrase, std::string_view confirm)
{
    if (character_count(passphrase) < MIN_PASSPHRASE_CHARS)
        return std::unexpected("Use a passphrase of at least " + std::to_string(MIN_PASSPHRASE_CHARS) + " characters.");
    if (passphrase != confirm) return refuse(PASSPHRASES_DIFFER_SENTENCE);
    return {};
}

CommandResult<std::optional<std::uint32_t>> check_birthday(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    const std::string_view trimmed = platform::trim_unicode_whitespace(*text);
    if (trimmed.empty()) return std::nullopt;
    std::uint64_t value = 0;
    bool any_digit = false;
    bool too_large = false;
    for (const char c : trimmed) {
        if (c == ',') continue;
        if (c < '0' || c > '9') return refuse(NOT_A_BLOCK_NUMBER_SENTENCE);
        any_digit = true;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            too_large = true;
            value = std::numeric_limits<std::uint32_t>::max();  // keeps checking the rest
        }
    }
    if (!any_digit) return refuse(NOT_A_BLOCK_NUMBER_SENTENCE);
    if (too_large) return refuse(BIRTHDAY_TOO_LARGE_SENTENCE);
    if (value == 0) return refuse(BIRTHDAY_ZERO_SENTENCE);
    return static_cast<std::uint32_t>(value);
}

// The wallet file of the settings' network, that network and the node
// settings a new wallet records, all from one look at the settings.
struct WalletTarget {
    std::filesystem::path path;
    chain::Network network;
    wallet::RpcConfig rpc;
};

WalletTarget wallet_target(AppState& app)
{
    const auto settings = app.settings.lock();
    return WalletTarget{wallet_path_for(settings->network), settings->network, node_endpoint(*settings)};
}

// The target of a new wallet; the sentence when its file exists already.
CommandResult<WalletTarget> new_wallet_target(AppState& app)
{
    WalletTarget target = wallet_target(app);
    if (wallet_file_exists(target.path)) return refuse(WALLET_EXISTS_SENTENCE);
    return target;
}

// Closes a wallet that must not be kept and deletes its file; a failure to
// delete is ignored.
void abandon_new_wallet(std::optional<wallet::Wallet>& opened, const std::filesystem::path& path)
{
    opened.reset();
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Adds or removes the path in the verified list and writes the settings file.
CommandResult<void> save_verified(AppState& app, const std::filesystem::path& path, bool verified)
{
    const auto settings = app.settings.lock();
    set_verified(settings->verified, path, verified);
    return save_settings(*settings, app.settings_dir);
}

}  // namespace

// One look at the settings: the wallet file, its backup state and the
// network all belong to the same network, whatever switch comes meanwhile.
CommandResult<AppStateView> app_state(AppState& app)
{
    const auto settings = app.settings.lock();
    const std::filesystem::path path = wallet_path_for(settings->network);
    AppStateView view;
    view.has_wallet = wallet_file_exists(path);
    view.unlocked = app.unlocked.load();
    const bool setup_in_progress = app.onboarding.lock()->has_value();
    view.needs_backup = setup_in_progress || (wallet_file_exists(path) && !is_verified(settings->verified, path));
    view.network = settings->network;
    return view;
}

CommandResult<bool> unlock_body(const std::shared_ptr<AppState>& app, platform::SecretString passphrase)
{
    const WalletTarget target = wallet_target(*app);
    auto opened = wallet::open_wallet(target.path, passphrase.view());
    if (!opened) return std::unexpected(user_message(opened.error()));
    if (auto applied = apply_coinbase_setting(*app, *opened); !applied)
        return std::unexpected(std::move(applied.error()));

    const bool verified = is_verified(app->settings.lock()->verified, target.path);
    std::optional<OnboardingSetup> setup;
    if (!verified) {
        const auto phrase = wallet::phrase_for_passphrase(*opened, passphrase.view());
        if (!phrase) return std::unexpected(user_message(phrase.error()));
        setup = setup_from_phrase(phrase->view(), false);
        setup->wallet_path = target.path;
    }
    if (auto installed = install_opened_wallet(app, {std::move(*opened), target.network, std::move(setup)});
        !installed)
        return std::unexpected(std::move(installed.error()));
    return !verified;
}

CommandResult<void> lock_wallet_body(const std::shared_ptr<AppState>& app)
{
    app->previews.lock()->clear();
    app->onboarding.lock()->reset();
    return install_wallet(app, std::nullopt);
}

CommandResult<void> onboard_new_body(const std::shared_ptr<AppState>& app, platform::SecretString passphrase,
                                     platform::SecretString confirm)
{
    {
        const platform::SecretString checked_confirm = std::move(confirm);  // wiped here, never passed on
        if (auto checked = check_passphrases(passphrase.view(), checked_confirm.view()); !checked) return checked;
    }
    auto target = new_wallet_target(*app);
    if (!target) return std::unexpected(std::move(target.error()));

    auto created = wallet::create_wallet(target->path, passphrase.view(), target->network, target->rpc);
    if (!created) return std::unexpected(user_message(created.error()));
    std::optional<wallet::Wallet> opened(std::move(created->wallet));
    // The file stays on disk when the permission cannot be set.
    if (auto applied = apply_coinbase_setting(*app, *opened); !applied)
        return std::unexpected(std::move(applied.error()));

    OnboardingSetup setup = setup_from_phrase(created->phrase.view(), true);
    setup.wallet_path = target->path;
    created->phrase = platform::SecretString();  // wipes the phrase
    if (!phrase_matches_wallet(setup, *opened)) {
        abandon_new_wallet(opened, target->path);
        return refuse(PHRASE_MISMATCH_SENTENCE);
    }

    // A stale entry for the same path must not let the unchecked wallet count
    // as backed up after a restart: the list is written at once, and a wallet
    // whose entry could not be removed on disk is not kept.
    if (auto saved = save_verified(*app, target->path, false); !saved) {
        abandon_new_wallet(opened, target->path);
        return std::unexpected(std::move(saved.error()));
    }

    return install_opened_wallet(app, {std::move(*opened), target->network, std::move(setup)});
}

CommandResult<void> onboard_discard_body(const std::shared_ptr<AppState>& app)
{
    std::optional<OnboardingSetup> setup;
    app->onboarding.lock()->swap(setup);
    if (!setup) return {};
    if (auto removed = install_wallet(app, std::nullopt); !removed) return removed;

    if (setup->created_wallet) {
        const std::filesystem::path& path = setup->wallet_path;
        const bool verified = is_verified(app->settings.lock()->verified, path);
        if (!verified) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            if (ec) return std::unexpected(std::string(REMOVE_FAILED_PREFIX) + platform::errno_text(ec.value()));
        }
    }
    return {};
}

CommandResult<void> restore_wallet_body(const std::shared_ptr<AppState>& app, platform::SecretString phrase,
                                        platform::SecretString passphrase, platform::SecretString confirm,
                                        std::optional<std::string> birthday)
{
    if (auto normal = wallet::normalize_phrase(phrase.view()); !normal)
        return std::unexpected(user_message(normal.error()));
    {
        const platform::SecretString checked_confirm = std::move(confirm);  // wiped here, never passed on
        if (auto checked = check_passphrases(passphrase.view(), checked_confirm.view()); !checked) return checked;
    }
    const auto height = check_birthday(birthday);
    if (!height) return std::unexpected(std::move(height.error()));

    auto target = new_wallet_target(*app);
    if (!target) return std::unexpected(std::move(target.error()));
    auto restored = wallet::restore_from_phrase(target->path, passphrase.view(), phrase.view(), target->network,
                                                target->rpc, *height);
    if (!restored) return std::unexpected(user_message(restored.error()));
    if (auto applied = apply_coinbase_setting(*app, *restored); !applied)
        return std::unexpected(std::move(applied.error()));

    // A restored wallet counts as backed up. When the list cannot be written
    // the wallet is closed; its file and the entry in memory stay.
    if (auto saved = save_verified(*app, target->path, true); !saved) return saved;
    return install_opened_wallet(app, {std::move(*restored), target->network, std::nullopt});
}

CommandResult<void> restore_check_birthday(std::optional<std::string> birthday)
{
    if (auto height = check_birthday(birthday); !height) return std::unexpected(std::move(height.error()));
    return {};
}

}  // namespace app
