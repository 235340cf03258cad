#include "wallet/src/keys/phrase.hpp"

#include <openssl/evp.h>
#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/src/random.hpp"
#include "platform/src/text.hpp"
#include "protocol/src/hash/sha2.hpp"
#include "wallet/src/keys/bip39_english.hpp"

namespace wallet {

namespace {

constexpr int PBKDF2_ROUNDS = 2048;

bool valid_word_count(std::size_t n) { return n == 12 || n == 15 || n == 18 || n == 21 || n == 24; }

void append_code_point(platform::SecretString& out, char32_t cp)
{
    std::array<utf8proc_uint8_t, 4> buf{};
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf.data());
    out.append(std::string_view(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n)));
    platform::wipe(buf.data(), buf.size());
}

// Unicode's Case_Ignorable: the categories Mn, Me, Cf, Lm and Sk, and the
// Word_Break classes MidLetter, MidNumLet and Single_Quote.
bool case_ignorable(char32_t cp)
{
    switch (cp) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F: case 0x05F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A: return true;
    default: break;
    }
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: return false;
    }
}

// Cased: an upper-, lower- or title-case letter, or any code point with a
// case mapping (circled letters, Roman numerals).
bool cased(char32_t cp)
{
    const auto c = static_cast<utf8proc_int32_t>(cp);
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT: return true;
    default: return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
    }
}

// Unicode's Final_Sigma condition for the capital sigma at word[i]: a cased
// letter before it and none after it, skipping case-ignorable code points
// on both sides.
bool final_sigma(std::span<const char32_t> word, std::size_t i)
{
    bool before = false;
    for (std::size_t j = i; j-- > 0;) {
        if (case_ignorable(word[j])) continue;
        before = cased(word[j]);
        break;
    }
    bool after = false;
    for (std::size_t j = i + 1; j < word.size(); ++j) {
        if (case_ignorable(word[j])) continue;
        after = cased(word[j]);
        break;
    }
    return before && !after;
}

// Full lower-casing of a word: the simple mapping, plus the two
// language-independent special cases of Unicode's SpecialCasing (capital I
// with dot above, final sigma).
void append_lower(platform::SecretString& out, std::span<const char32_t> word)
{
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char32_t cp = word[i];
        if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
            append_code_point(out, 0x0069);
            append_code_point(out, 0x0307);
        } else if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA
            append_code_point(out, final_sigma(word, i) ? 0x03C2 : 0x03C3);
        } else {
            append_code_point(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        }
    }
}

// Index of word in the English list, comparing against every entry in the
// same way whatever the word is. -1 when unknown.
int word_index(std::string_view word)
{
    if (word.size() > BIP39_MAX_WORD_LENGTH) return -1;
    std::array<unsigned char, BIP39_MAX_WORD_LENGTH> padded{};
    for (std::size_t i = 0; i < word.size(); ++i) padded[i] = static_cast<unsigned char>(word[i]);
    int found = -1;
    for (std::size_t w = 0; w < BIP39_WORD_COUNT; ++w) {
        const std::string_view entry = BIP39_ENGLISH[w];
        unsigned diff = static_cast<unsigned>(entry.size() ^ word.size());
        for (std::size_t i = 0; i < BIP39_MAX_WORD_LENGTH; ++i) {
            const unsigned char e = i < entry.size() ? static_cast<unsigned char>(entry[i]) : 0;
            diff |= static_cast<unsigned>(e ^ padded[i]);
        }
        const int mask = -static_cast<int>(((diff - 1u) >> 8) & 1u);  // all ones when equal
        found = (found & ~mask) | (static_cast<int>(w) & mask);
    }
    platform::wipe(padded.data(), padded.size());
    return found;
}

// Packs 11-bit word indexes into bytes, most significant bit first.
void pack_indexes(std::span<const std::uint16_t> indexes, std::span<std::uint8_t> out)
{
    for (auto& b : out) b = 0;
    std::size_t bit = 0;
    for (auto index : indexes) {
        for (int k = 10; k >= 0; --k, ++bit) {
            if (bit / 8 >= out.size()) return;
            const unsigned v = (index >> k) & 1u;
            out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (v << (7 - bit % 8)));
        }
    }
}

// The phrase's BIP-39 check: every word known, checksum right. The words
// are the single-space-separated lower-case words.
std::expected<void, WalletError> check_words(std::string_view joined, std::size_t count)
{
    std::vector<std::uint16_t> indexes;
    indexes.reserve(count);
    std::size_t pos = 0;
    while (pos <= joined.size()) {
        std::size_t end = joined.find(' ', pos);
        if (end == std::string_view::npos) end = joined.size();
        const auto word = joined.substr(pos, end - pos);
        const int index = word_index(word);
        if (index < 0) {
            platform::wipe(indexes);
            return std::unexpected(
                WalletError::invalid_seed_phrase("mnemonic contains an unknown word: " + std::string(word)));
        }
        indexes.push_back(static_cast<std::uint16_t>(index));
        pos = end + 1;
    }

    // count * 11 bits: entropy of count * 32 / 3 bits, then count / 3
    // checksum bits.
    const std::size_t entropy_bytes = count * 4 / 3;
    const std::size_t checksum_bits = count / 3;
    platform::SecretBytes packed(entropy_bytes + 1);
    pack_indexes(indexes, packed.span());
    auto digest = protocol::hash::sha256(packed.span().first(entropy_bytes));
    const unsigned mask = 0xFFu << (8 - checksum_bits);
    const unsigned diff = (digest[0] ^ packed[entropy_bytes]) & mask;
    platform::wipe(digest.data(), digest.size());
    platform::wipe(indexes);
    if (diff != 0) return std::unexpected(WalletError::invalid_seed_phrase("mnemonic has an invalid checksum"));
    return {};
}

// NFKD of a text; invalid UTF-8 (which a checked phrase never holds) is
// passed through unchanged.
platform::SecretString nfkd(std::string_view text)
{
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STABLE);
    const auto* in = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto len = static_cast<utf8proc_ssize_t>(text.size());
    const auto needed = utf8proc_decompose_custom(in, len, nullptr, 0, options, nullptr, nullptr);
    if (needed < 0) return platform::SecretString(text);
    std::vector<utf8proc_int32_t> points(static_cast<std::size_t>(needed) + 1);
    const auto written =
        utf8proc_decompose_custom(in, len, points.data(), needed, options, nullptr, nullptr);
    platform::SecretString out;
    if (written >= 0 && written <= needed) {
        for (utf8proc_ssize_t i = 0; i < written; ++i) append_code_point(out, static_cast<char32_t>(points[i]));
    } else {
        out = platform::SecretString(text);
    }
    platform::wipe(points);
    return out;
}

}  // namespace

std::expected<platform::SecretString, WalletError> normalize_phrase(std::string_view text)
{
    platform::SecretString joined;
    std::size_t count = 0;
    // The code points of the current word. Reserved once, so that it never
    // moves and leaves a copy behind; wiped after each word.
    std::vector<char32_t> word;
    word.reserve(text.size());
    auto end_word = [&] {
        if (word.empty()) return;
        if (count > 0) joined.append(" ");
        ++count;
        append_lower(joined, word);
        platform::wipe(word);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = platform::next_code_point(text, pos);
        if (cp && platform::is_unicode_whitespace(*cp)) {
            end_word();
            continue;
        }
        word.push_back(cp ? *cp : U'\uFFFD');
    }
    end_word();

    if (!valid_word_count(count))
        return std::unexpected(
            WalletError::invalid_seed_phrase("expected 24 words (or 12/15/18/21), got " + std::to_string(count)));
    if (auto checked = check_words(joined.view(), count); !checked) return std::unexpected(checked.error());
    return joined;
}

platform::SecretBytes seed_from_phrase(const platform::SecretString& phrase)
{
    return seed_from_phrase_with_passphrase(phrase.view(), "");
}

platform::SecretBytes seed_from_phrase_with_passphrase(std::string_view phrase, std::string_view passphrase)
{
    const auto password = nfkd(phrase);
    platform::SecretString salt(std::string_view("mnemonic"));
    salt.append(nfkd(passphrase).view());
    platform::SecretBytes seed(SEED_SIZE);
    // Fails only when OpenSSL cannot allocate; there is no seed to give then.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.bytes().data(),
                          static_cast<int>(salt.size()), PBKDF2_ROUNDS, EVP_sha512(), static_cast<int>(SEED_SIZE),
                          seed.data()) != 1)
        std::abort();
    return seed;
}

platform::SecretString phrase_from_entropy(std::span<const std::uint8_t> entropy)
{
    const std::size_t n = entropy.size();
    if (n < 16 || n > 32 || n % 4 != 0) return {};
    const std::size_t count = n * 3 / 4;
    platform::SecretBytes bits(n + 1);
    for (std::size_t i = 0; i < n; ++i) bits[i] = entropy[i];
    auto digest = protocol::hash::sha256(entropy);
    bits[n] = digest[0];
    platform::wipe(digest.data(), digest.size());

    platform::SecretString phrase;
    for (std::size_t w = 0; w < count; ++w) {
        unsigned index = 0;
        for (std::size_t k = 0; k < 11; ++k) {
            const std::size_t bit = w * 11 + k;
            index = (index << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        if (w > 0) phrase.append(" ");
        phrase.append(BIP39_ENGLISH[index]);
        index = 0;
    }
    return phrase;
}

platform::SecretString generate_phrase()
{
    platform::SecretBytes entropy(NEW_PHRASE_ENTROPY);
    platform::random_bytes(entropy.span());
    return phrase_from_entropy(entropy.span());
}

}  // namespace wallet
