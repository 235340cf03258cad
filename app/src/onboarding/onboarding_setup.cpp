#include "app/src/onboarding/onboarding_setup.hpp"

#include <algorithm>

#include "platform/src/secret.hpp"

namespace app {

OnboardingSetup setup_from_phrase(std::string_view phrase, bool created_wallet)
{
    OnboardingSetup setup;
    setup.created_wallet = created_wallet;
    // Room for every word up front: a growing list would leave unwiped
    // copies of the words it moved behind.
    setup.words.reserve(static_cast<std::size_t>(std::ranges::count(phrase, ' ')) + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = phrase.find(' ', start);
        setup.words.emplace_back(phrase.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return setup;
}

bool phrase_matches_wallet(const OnboardingSetup& setup, const wallet::Wallet& wallet)
{
    platform::SecretString joined;
    for (std::size_t i = 0; i < setup.words.size(); ++i) {
        if (i > 0) joined.append(" ");
        joined.append(setup.words[i]);
    }
    return wallet::phrase_matches(wallet, joined.view());
}

}  // namespace app
