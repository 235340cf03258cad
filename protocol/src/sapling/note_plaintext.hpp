#pragma once
// Sapling note and outgoing plaintexts, and the AEAD that seals them
// (ChaCha20-Poly1305, IETF form, all-zero nonce, no associated data: every
// key is used once).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol::sapling {

inline constexpr std::size_t NOTE_PLAINTEXT_SIZE = 564;
inline constexpr std::size_t ENC_CIPHERTEXT_SIZE = NOTE_PLAINTEXT_SIZE + 16;  // 580
inline constexpr std::size_t OUT_PLAINTEXT_SIZE = 64;
inline constexpr std::size_t OUT_CIPHERTEXT_SIZE = OUT_PLAINTEXT_SIZE + 16;  // 80
inline constexpr std::size_t MEMO_SIZE = 512;

using Diversifier = std::array<std::uint8_t, 11>;
using Memo = std::array<std::uint8_t, MEMO_SIZE>;

// Which note plaintexts are accepted (ZIP-212): before Canopy only lead byte
// 0x01; in the grace period after it both; under enforcement only 0x02.
enum class Zip212 : std::uint8_t { Off, Grace, Enforced };

inline constexpr std::uint8_t LEAD_BYTE_RCM = 0x01;    // the 32 bytes are rcm
inline constexpr std::uint8_t LEAD_BYTE_RSEED = 0x02;  // the 32 bytes are a ZIP-212 rseed

struct NotePlaintext {
    std::uint8_t lead = LEAD_BYTE_RSEED;
    Diversifier diversifier{};
    std::uint64_t value = 0;
    std::array<std::uint8_t, 32> rseed{};  // rcm for lead byte 0x01
    Memo memo{};

    ~NotePlaintext();
};

bool lead_byte_allowed(std::uint8_t lead, Zip212 mode) noexcept;

// lead || d || value (u64 LE) || rseed || memo
void encode_note_plaintext(const NotePlaintext& note, std::span<std::uint8_t, NOTE_PLAINTEXT_SIZE> out) noexcept;
// None when the lead byte is not allowed under the mode.
std::optional<NotePlaintext> decode_note_plaintext(std::span<const std::uint8_t, NOTE_PLAINTEXT_SIZE> bytes,
                                                   Zip212 mode) noexcept;

// Seals plaintext into out (plaintext size + 16 bytes of tag).
void aead_seal(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> plaintext,
               std::span<std::uint8_t> out) noexcept;
// Opens ciphertext (tag at the end) into out; false when the tag does not
// verify (then out holds zeros).
[[nodiscard]] bool aead_open(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> ciphertext,
                             std::span<std::uint8_t> out) noexcept;

}  // namespace protocol::sapling
