#pragma once
// FF1 format-preserving encryption (NIST SP 800-38G) with AES-256, radix 2,
// an empty tweak and 88-bit numeral strings: the diversifier permutation of
// ZIP-32. The 11 bytes are read as bits, least significant bit of each byte
// first, byte 0 first.

#include <array>
#include <cstdint>
#include <memory>

namespace protocol::sapling {

class Ff1Aes256 {
public:
    using Block88 = std::array<std::uint8_t, 11>;

    explicit Ff1Aes256(const std::array<std::uint8_t, 32>& key);
    ~Ff1Aes256();
    Ff1Aes256(const Ff1Aes256&) = delete;
    Ff1Aes256& operator=(const Ff1Aes256&) = delete;
    Ff1Aes256(Ff1Aes256&&) noexcept;
    Ff1Aes256& operator=(Ff1Aes256&&) noexcept;

    Block88 encrypt(const Block88& in) const;
    Block88 decrypt(const Block88& in) const;

private:
    struct Cipher;
    std::unique_ptr<Cipher> m_cipher;
};

}  // namespace protocol::sapling
