#include "app/src/state/state_records.hpp"

#include "platform/src/secret.hpp"

namespace app {

namespace {

void wipe_words(std::vector<std::string>& words) noexcept
{
    for (auto& word : words) {
        // Over the length, then over the whole capacity (spare bytes may
        // hold an earlier, longer text).
        platform::wipe(word.data(), word.size());
        word.resize(word.capacity());
        platform::wipe(word.data(), word.size());
        word.clear();
    }
    words.clear();
}

}  // namespace

OnboardingSetup& OnboardingSetup::operator=(OnboardingSetup&& other) noexcept
{
    if (this != &other) {
        wipe_words(words);
        words = std::move(other.words);
        other.words.clear();
        asked = std::move(other.asked);
        revealed = other.revealed;
        created_wallet = other.created_wallet;
        wallet_path = std::move(other.wallet_path);
    }
    return *this;
}

OnboardingSetup::~OnboardingSetup() { wipe_words(words); }

}  // namespace app
