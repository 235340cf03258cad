#include "protocol/src/sapling/note_plaintext.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "platform/src/secret.hpp"

namespace protocol::sapling {

NotePlaintext::~NotePlaintext()
{
    platform::wipe(rseed.data(), rseed.size());
    platform::wipe(memo.data(), memo.size());
}

bool lead_byte_allowed(std::uint8_t lead, Zip212 mode) noexcept
{
    switch (mode) {
    case Zip212::Off: return lead == LEAD_BYTE_RCM;
    case Zip212::Grace: return lead == LEAD_BYTE_RCM || lead == LEAD_BYTE_RSEED;
    case Zip212::Enforced: return lead == LEAD_BYTE_RSEED;
    }
    return false;
}

void encode_note_plaintext(const NotePlaintext& note, std::span<std::uint8_t, NOTE_PLAINTEXT_SIZE> out) noexcept
{
    out[0] = note.lead;
    std::memcpy(out.data() + 1, note.diversifier.data(), 11);
    for (int i = 0; i < 8; ++i) out[12 + i] = static_cast<std::uint8_t>(note.value >> (8 * i));
    std::memcpy(out.data() + 20, note.rseed.data(), 32);
    std::memcpy(out.data() + 52, note.memo.data(), MEMO_SIZE);
}

std::optional<NotePlaintext> decode_note_plaintext(std::span<const std::uint8_t, NOTE_PLAINTEXT_SIZE> bytes,
                                                   Zip212 mode) noexcept
{
    if (!lead_byte_allowed(bytes[0], mode)) return std::nullopt;
    std::optional<NotePlaintext> note(std::in_place);
    note->lead = bytes[0];
    std::memcpy(note->diversifier.data(), bytes.data() + 1, 11);
    note->value = 0;
    for (int i = 0; i < 8; ++i) note->value |= std::uint64_t{bytes[12 + i]} << (8 * i);
    std::memcpy(note->rseed.data(), bytes.data() + 20, 32);
    std::memcpy(note->memo.data(), bytes.data() + 52, MEMO_SIZE);
    return note;
}

namespace {
const std::uint8_t ZERO_NONCE[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
}

void aead_seal(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> plaintext,
               std::span<std::uint8_t> out) noexcept
{
    if (out.size() != plaintext.size() + crypto_aead_chacha20poly1305_ietf_ABYTES) std::abort();
    unsigned long long len = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &len, plaintext.data(), plaintext.size(), nullptr, 0,
                                              nullptr, ZERO_NONCE, key.data());
}

bool aead_open(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> ciphertext,
               std::span<std::uint8_t> out) noexcept
{
    if (ciphertext.size() < crypto_aead_chacha20poly1305_ietf_ABYTES ||
        out.size() != ciphertext.size() - crypto_aead_chacha20poly1305_ietf_ABYTES) {
        platform::wipe(out.data(), out.size());
        return false;
    }
    unsigned long long len = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, ciphertext.data(), ciphertext.size(),
                                                  nullptr, 0, ZERO_NONCE, key.data()) != 0) {
        platform::wipe(out.data(), out.size());
        return false;
    }
    return true;
}

}  // namespace protocol::sapling
