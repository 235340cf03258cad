#pragma once
// BLAKE2b and BLAKE2s with the personalisation strings Zcash uses.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace protocol::hash {

// BLAKE2b with a 16-byte personalisation (shorter strings are zero-padded),
// no key, output of 1 to 64 bytes.
void blake2b_personal(std::string_view personal, std::span<const std::uint8_t> data, std::span<std::uint8_t> out);

// Incremental form of the same, for data that arrives in pieces.
class Blake2bPersonal {
public:
    Blake2bPersonal(std::string_view personal, std::size_t out_len);
    Blake2bPersonal& update(std::span<const std::uint8_t> data);
    void finish(std::span<std::uint8_t> out);

private:
    alignas(64) std::array<std::uint8_t, 384> m_state;
    std::size_t m_out_len;
};

// BLAKE2s-256 with an 8-byte personalisation (shorter strings are zero-padded).
std::array<std::uint8_t, 32> blake2s256_personal(std::string_view personal, std::span<const std::uint8_t> data);

class Blake2sPersonal {
public:
    explicit Blake2sPersonal(std::string_view personal);
    Blake2sPersonal& update(std::span<const std::uint8_t> data);
    std::array<std::uint8_t, 32> finish();

private:
    alignas(64) std::array<std::uint8_t, 256> m_state;
};

// Plain BLAKE2b-512, as used for the digests of the parameter files.
std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> data);

}  // namespace protocol::hash
