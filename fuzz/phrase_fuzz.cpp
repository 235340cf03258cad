// Recovery phrases typed by the user: a phrase that is accepted is accepted
// again in its normal form, unchanged.

#include "fuzz/fuzz_check.hpp"
#include "wallet/src/keys/phrase.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto phrase = wallet::normalize_phrase(fuzz::text_of(data, size));
    if (!phrase) {
        FUZZ_CHECK(phrase.error().kind() == wallet::WalletErrorKind::InvalidSeedPhrase);
        return 0;
    }
    auto again = wallet::normalize_phrase(phrase->view());
    FUZZ_CHECK(again.has_value() && again->view() == phrase->view());
    return 0;
}
