#include <gtest/gtest.h>

#include <string>

#include "wallet/src/keys/phrase.hpp"

using namespace wallet;

namespace {

std::string repeat(const std::string& word, int n, const std::string& sep = " ")
{
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? sep : "") + word;
    return out;
}

// The phrases of all-zero entropy.
const std::string PHRASE_12 = repeat("abandon", 11) + " about";
const std::string PHRASE_24 = repeat("abandon", 23) + " art";

}  // namespace

TEST(NormalizePhrase, AcceptedForms)
{
    struct Case {
        std::string input;
        std::string normalized;
    };
    const Case cases[] = {
        {PHRASE_24, PHRASE_24},
        {PHRASE_12, PHRASE_12},
        {"  ABANDON\t" + repeat("Abandon", 22, "  ") + " ART\r\n", PHRASE_24},
        // No-break space, ideographic space, line separator and next line.
        {repeat("abandon", 11, "\xC2\xA0") + "\xE3\x80\x80" "about\xE2\x80\xA8\xC2\x85", PHRASE_12},
    };
    for (const auto& c : cases) {
        auto got = normalize_phrase(c.input);
        ASSERT_TRUE(got) << c.input << ": " << got.error().display();
        EXPECT_EQ(got->view(), c.normalized);
    }
    // The seed does not depend on how the phrase was typed.
    auto typed = normalize_phrase("  ABANDON\t" + repeat("Abandon", 22, "  ") + " ART\r\n");
    auto plain = normalize_phrase(PHRASE_24);
    EXPECT_TRUE(seed_from_phrase(*typed).span().size() == SEED_SIZE);
    EXPECT_TRUE(platform::ct_equal(seed_from_phrase(*typed).span(), seed_from_phrase(*plain).span()));
}

TEST(NormalizePhrase, Refusals)
{
    struct Case {
        std::string input;
        std::string detail;
    };
    const std::string count = "expected 24 words (or 12/15/18/21), got ";
    const Case cases[] = {
        {PHRASE_12 + " abandon", count + "13"},
        {"", count + "0"},
        {" \t\n\xE3\x80\x80 ", count + "0"},
        {"abandon", count + "1"},
        {repeat("abandon", 13) + " zzzz", count + "14"},  // the count is checked before the words
        {repeat("abandon", 24), "mnemonic has an invalid checksum"},
        {repeat("abandon", 11) + " zoo", "mnemonic has an invalid checksum"},
        {repeat("abandon", 23) + " artt", "mnemonic contains an unknown word: artt"},
        {repeat("abandon", 5) + " ABANDN " + repeat("abandon", 17) + " art", "mnemonic contains an unknown word: abandn"},
        {"\xC3\x84" "BANDON " + repeat("abandon", 22) + " art", "mnemonic contains an unknown word: \xC3\xA4" "bandon"},
        {"abandonabandon " + repeat("abandon", 22) + " art", "mnemonic contains an unknown word: abandonabandon"},
        {repeat("abandon", 11) + " ab\x01out", "mnemonic contains an unknown word: ab\x01out"},
        // An invalid byte is shown as U+FFFD.
        {repeat("abandon", 11) + " ab\xFFout", "mnemonic contains an unknown word: ab\xEF\xBF\xBDout"},
        // The first unknown word is named, before any checksum failure.
        {"zzz " + repeat("abandon", 10) + " yyy", "mnemonic contains an unknown word: zzz"},
    };
    for (const auto& c : cases) {
        auto got = normalize_phrase(c.input);
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error().kind(), WalletErrorKind::InvalidSeedPhrase);
        EXPECT_EQ(got.error().text(), c.detail) << c.input;
        EXPECT_EQ(got.error().display(), "invalid seed phrase: " + c.detail);
    }
}

TEST(NormalizePhrase, FullLowerCasing)
{
    // Capital I with dot above lowers to i and a combining dot; a word-final
    // capital sigma to the final form.
    auto dotted = normalize_phrase("\xC4\xB0" "T " + repeat("abandon", 11));
    EXPECT_EQ(dotted.error().text(), "mnemonic contains an unknown word: i\xCC\x87t");
    // A capital sigma takes the final form only after a cased letter and
    // before none, looking past case-ignorable marks (here an apostrophe).
    struct Case {
        std::string word;
        std::string lowered;
    };
    const Case sigmas[] = {
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},                  // ΣΣ: σς
        {"\xCE\xA3", "\xCF\x83"},                                  // Σ: σ
        {"1\xCE\xA3", "1\xCF\x83"},                                // 1Σ: no cased letter before
        {"\xCE\x91\xCE\xA3" "1", "\xCE\xB1\xCF\x82" "1"},              // ΑΣ1: a digit after is not cased
        {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},                    // Α'Σ
        {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},      // ΑΣ'Α: a cased letter after
    };
    for (const auto& c : sigmas) {
        auto got = normalize_phrase(c.word + " " + repeat("abandon", 11));
        EXPECT_EQ(got.error().text(), "mnemonic contains an unknown word: " + c.lowered) << c.word;
    }
}
