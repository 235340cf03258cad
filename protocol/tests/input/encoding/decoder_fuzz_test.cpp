/*
 * Feeds random and nearly valid inputs to the text and address decoders and checks what they
 * accept. One test builds unified containers from the inside out, so that damage lies behind a
 * valid checksum; the other sends raw texts and bytes straight in. Both draw from a generator
 * whose seed is printed first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "protocol/src/encoding/base58.hpp"
#include "protocol/src/encoding/bech32.hpp"
#include "protocol/src/encoding/f4jumble.hpp"
#include "protocol/src/encoding/unified.hpp"

using namespace protocol::encoding;

namespace {

// The seed differs on each run, so the printed value is the only way to replay a failure: put it
// in place of the random_device call.
std::mt19937 seeded_rng(const char* what)
{
    const auto seed = std::random_device{}();
    std::printf("%s fuzz seed %u\n", what, seed);
    return std::mt19937(seed);
}

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n)
{
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

}  // namespace

TEST(DecoderFuzz, UnifiedContainerBehindAValidChecksum)
{
    // Random item bytes are jumbled, padded and given a valid Bech32m
    // checksum, so that the container reader itself sees them.
    auto rng = seeded_rng("unified container");
    const std::string hrp = "vutest";
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> raw;
        if (round % 2 == 0) {
            // Gives 22 to 141 bytes with no item structure.
            raw = random_bytes(rng, 22 + rng() % 120);
        } else {
            // Plausible items: small typecodes and lengths, sometimes wrong.
            for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
                // Four times in five the typecode is 0 to 3; otherwise it is a random byte.
                const std::uint8_t typecode = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : rng() % 4);
                const std::size_t len = rng() % 3 == 0 ? rng() % 64 : (typecode < 2 ? 20 : 43);
                raw.push_back(typecode);
                // A body has at most 63 bytes, so 0xFD never states its true length and the reader
                // has to cope with the mismatch.
                raw.push_back(static_cast<std::uint8_t>(rng() % 7 == 0 ? 0xFD : len));
                auto body = random_bytes(rng, len);
                raw.insert(raw.end(), body.begin(), body.end());
            }
        }
        auto padded = raw;
        // The padding is the prefix filled with zeros to 16 bytes, here six letters and ten zeros.
        for (std::size_t i = 0; i < 16; ++i) padded.push_back(i < hrp.size() ? static_cast<std::uint8_t>(hrp[i]) : 0);
        // Every fifth round spoils the last padding byte, which reaches the reader's padding check
        // with the checksum still valid.
        if (round % 5 == 0) padded.back() ^= 1;
        auto jumbled = f4jumble(padded);
        if (!jumbled) continue;
        const auto text = bech32_encode_bytes(hrp, *jumbled, Bech32Variant::Bech32m);
        auto items = decode_unified_address(text, hrp);
        if (items) {
            ASSERT_FALSE(items->empty());
            // Strictly rising typecodes also rule out duplicates.
            for (std::size_t i = 1; i < items->size(); ++i) EXPECT_LT((*items)[i - 1].typecode, (*items)[i].typecode);
        }
    }
}

TEST(DecoderFuzz, RandomTextsThroughEveryDecoder)
{
    auto rng = seeded_rng("text decoder");
    const std::string alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l1QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7LbiIoO";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t len = rng() % 150;
        // Every third round uses arbitrary bytes. The others draw from the Bech32 characters in
        // both cases, the separator and a few letters that Bech32 excludes.
        for (std::size_t i = 0; i < len; ++i)
            text.push_back(round % 3 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()]);
        (void)base58check_decode(text);
        auto bech = bech32_decode_bytes(text);
        if (bech) {
            // Only the lengths are compared, because Bech32 also accepts all-upper-case text and
            // the letters could then differ in case.
            EXPECT_EQ(bech32_encode_bytes(bech->hrp, bech->bytes, bech->variant).size(), text.size());
        }
        (void)decode_unified_address(text, "vutest");
        const auto bytes = random_bytes(rng, rng() % 200);
        auto unjumbled = f4jumble_inv(bytes);
        if (unjumbled) {
            // The dereference relies on f4jumble accepting every length that its inverse accepts.
            EXPECT_EQ(*f4jumble(*unjumbled), bytes);
        }
    }
}
