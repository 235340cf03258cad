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

// Full lower-casing of one code point of a word: the simple mapping, plus
// the two context-free or word-final special cases of Unicode's
// SpecialCasing (dotted capital I, final sigma).
void append_lower(platform::SecretString& out, char32_t cp, bool word_start, bool word_end)
{
    if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        append_code_point(out, 0x0069);
        append_code_point(out, 0x0307);
        return;
    }
    if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA
        append_code_point(out, (word_end && !word_start) ? 0x03C2 : 0x03C3);
        return;
    }
    append_code_point(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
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
    std::size_t pos = 0;
    bool in_word = false;
    while (pos < text.size()) {
        const auto cp = platform::next_code_point(text, pos);
        if (cp && platform::is_unicode_whitespace(*cp)) {
            in_word = false;
            continue;
        }
        if (!in_word) {
            if (count > 0) joined.append(" ");
            ++count;
            in_word = true;
        }
        const bool word_start = joined.size() == 0 || joined.view().back() == ' ';
        // Where the word ends: at the end of the text or before white space.
        std::size_t next = pos;
        bool word_end = next >= text.size();
        if (!word_end) {
            const auto following = platform::next_code_point(text, next);
            word_end = following && platform::is_unicode_whitespace(*following);
        }
        append_lower(joined, cp ? *cp : U'\uFFFD', word_start, word_end);
    }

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
