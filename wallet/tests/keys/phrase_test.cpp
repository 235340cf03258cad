/*
 * Checks the BIP39 path from entropy to phrase to seed, and on to the BIP32 master key. The word
 * list is compared with its stored copy, and the conversions with stored vectors. Phrases from
 * phrase_from_entropy and generate_phrase are also passed through normalize_phrase, which must
 * accept them unchanged. The remaining tests cover how the seed depends on the passphrase and on
 * Unicode normalisation.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "protocol/src/encoding/base58.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/bip32.hpp"
#include "wallet/src/keys/bip39_english.hpp"
#include "wallet/src/keys/phrase.hpp"

using namespace wallet;
using testsupport::from_hex;
using testsupport::read_testdata;
using testsupport::to_hex;

namespace {

std::string hex_of(const platform::SecretBytes& b) { return to_hex(b.data(), b.size()); }

}  // namespace

TEST(Bip39WordList, MatchesThePublishedList)
{
    std::istringstream in(read_testdata("bip39/english.txt"));
    std::string line;
    std::size_t i = 0;
    while (std::getline(in, line)) {
        // Stops before a longer file could index past the end of the array. A shorter file is
        // caught by the final count.
        ASSERT_LT(i, BIP39_WORD_COUNT);
        // Order matters as much as spelling, because a word's position is the 11-bit value that it
        // encodes.
        EXPECT_EQ(BIP39_ENGLISH[i], line) << i;
        EXPECT_LE(line.size(), BIP39_MAX_WORD_LENGTH);
        ++i;
    }
    EXPECT_EQ(i, BIP39_WORD_COUNT);
}

TEST(Bip39, PublishedEnglishVectors)
{
    // Entropy, phrase, seed with the passphrase "TREZOR", master xprv.
    const auto vectors = nlohmann::json::parse(read_testdata("bip39/vectors.json"))["english"];
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        const auto entropy = from_hex(v[0].get<std::string>());
        const auto phrase = v[1].get<std::string>();
        EXPECT_EQ(phrase_from_entropy(entropy).view(), phrase);

        // The published phrase is already in normal form, so normalising must accept its checksum
        // and change nothing.
        auto normalized = normalize_phrase(phrase);
        ASSERT_TRUE(normalized) << phrase << ": " << normalized.error().display();
        EXPECT_EQ(normalized->view(), phrase);

        const auto seed = seed_from_phrase_with_passphrase(normalized->view(), "TREZOR");
        EXPECT_EQ(hex_of(seed), v[2].get<std::string>());

        // xprv: version 4, depth 1, fingerprint 4, child 4, chain code 32, 0x00 and key 32.
        auto xprv = protocol::encoding::base58check_decode(v[3].get<std::string>());
        ASSERT_TRUE(xprv);
        ASSERT_EQ(xprv->size(), 78u);
        auto master = bip32_master(seed.span());
        ASSERT_TRUE(master);
        // The chain code starts at 4 + 1 + 4 + 4 = 13, and the key at 13 + 32 + 1 = 46, past the
        // zero byte.
        EXPECT_EQ(to_hex(master->chain_code()), to_hex(xprv->data() + 13, 32));
        EXPECT_EQ(to_hex(master->key()), to_hex(xprv->data() + 46, 32));
    }
}

TEST(Bip39, WalletSeedUsesTheEmptyPassphrase)
{
    auto phrase = normalize_phrase("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                   "abandon abandon about");
    ASSERT_TRUE(phrase);
    // Pins the wallet's seed to a fixed 64-byte value. The check after it ties the two seed
    // functions to each other.
    EXPECT_EQ(hex_of(seed_from_phrase(*phrase)),
              "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
              "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");
    EXPECT_EQ(hex_of(seed_from_phrase(*phrase)), hex_of(seed_from_phrase_with_passphrase(phrase->view(), "")));
}

TEST(Bip39, SeedOfOtherLanguagesPhrasesIsOverTheirNfkdForm)
{
    // The other languages' vectors hold phrases that NFKD changes (Japanese
    // kana with voicing marks, words joined by U+3000 IDEOGRAPHIC SPACE).
    const auto all = nlohmann::json::parse(read_testdata("bip39/vectors.json"));
    int checked = 0;
    for (const auto& [language, vectors] : all.items()) {
        if (language == "english") continue;
        for (const auto& v : vectors) {
            const auto phrase = v[1].get<std::string>();
            // The phrase goes in as stored, without normalize_phrase, so the seed function itself
            // has to apply NFKD for these to match.
            EXPECT_EQ(hex_of(seed_from_phrase_with_passphrase(phrase, "TREZOR")), v[2].get<std::string>())
                << language << ": " << phrase;
            ++checked;
        }
    }
    // Guards against a file in which the loop finds few or no other languages.
    EXPECT_GT(checked, 24);
}

TEST(Bip39, PassphraseIsNfkdNormalised)
{
    // U+212B ANGSTROM SIGN and U+00C5 decompose to the same NFKD form.
    const std::string phrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                               "abandon about";
    // The byte strings are the UTF-8 forms of U+212B and U+00C5. Both become the letter A followed
    // by the combining ring U+030A, so the seeds must agree.
    EXPECT_EQ(hex_of(seed_from_phrase_with_passphrase(phrase, "\xE2\x84\xAB")),
              hex_of(seed_from_phrase_with_passphrase(phrase, "\xC3\x85")));
    // A plain A must give another seed, which shows that the combining ring is kept and not
    // stripped.
    EXPECT_NE(hex_of(seed_from_phrase_with_passphrase(phrase, "A")),
              hex_of(seed_from_phrase_with_passphrase(phrase, "\xC3\x85")));
}

TEST(Bip39, GeneratedPhrasesHave24WordsAndPassTheCheck)
{
    const auto a = generate_phrase();
    const auto b = generate_phrase();
    // 24 words carry 256 bits of entropy, so two equal phrases would in practice mean a generator
    // that repeats itself.
    EXPECT_NE(a.view(), b.view());
    for (const auto* p : {&a, &b}) {
        // 23 spaces separate 24 words. The two view() calls must refer to the same buffer, since
        // their iterators are used as one range.
        EXPECT_EQ(std::count(p->view().begin(), p->view().end(), ' '), 23);
        auto checked = normalize_phrase(p->view());
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->view(), p->view());
    }
}

TEST(Bip39, EveryWordCountRoundTrips)
{
    // The lengths are 16, 20, 24, 28 and 32 bytes, giving 12, 15, 18, 21 and 24 words.
    for (std::size_t bytes = 16; bytes <= 32; bytes += 4) {
        std::vector<std::uint8_t> entropy(bytes);
        // Gives varied bytes that are the same on every run: 0x5A, then 0x5A ^ 37 = 0x7F. The cast
        // keeps the low byte once i * 37 passes 255.
        for (std::size_t i = 0; i < bytes; ++i) entropy[i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
        const auto phrase = phrase_from_entropy(entropy);
        // Each 32 bits of entropy add one checksum bit, and a word holds 11 bits. For 16 bytes
        // that is (128 + 4) / 11 = 12 words, the same as 16 * 3 / 4.
        EXPECT_EQ(static_cast<std::size_t>(std::count(phrase.view().begin(), phrase.view().end(), ' ')) + 1,
                  bytes * 3 / 4);
        auto checked = normalize_phrase(phrase.view());
        ASSERT_TRUE(checked) << phrase.view();
        EXPECT_EQ(checked->view(), phrase.view());
    }
    // Unsupported lengths give an empty phrase, so callers have to check for that: 15 lies below
    // the range, and 36 is a multiple of 4 but above it.
    EXPECT_TRUE(phrase_from_entropy(std::vector<std::uint8_t>(15, 1)).empty());
    EXPECT_TRUE(phrase_from_entropy(std::vector<std::uint8_t>(36, 1)).empty());
}
