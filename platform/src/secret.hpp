#pragma once
// Buffers for secrets: wiped when released, move-only and never printable.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Overwrites the bytes with zeros in a way the optimiser may not remove.
void wipe(void* data, std::size_t size) noexcept;

// Overwrites the text and empties the string. A short text lives in the
// string object's own buffer, where a move or a shorter text leaves bytes
// beyond the size, so that whole buffer is overwritten. A longer text sits in
// storage of its own, which a move hands over whole; its never-written spare
// capacity is left alone (touching it would only cost page faults).
inline void wipe(std::string& s) noexcept
{
    if (s.capacity() <= std::string().capacity()) s.resize(s.capacity());  // within it: no reallocation
    wipe(s.data(), s.size());
    s.clear();
}

template <class T>
void wipe(std::vector<T>& v) noexcept
{
    wipe(v.data(), v.size() * sizeof(T));
    v.clear();
}

// Compares two byte strings in time that depends only on their lengths.
[[nodiscard]] bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// A byte buffer for keys, seeds and plaintexts. The destructor wipes it.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : m_bytes(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe(m_bytes);
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    ~SecretBytes() { wipe(m_bytes); }

    [[nodiscard]] SecretBytes clone() const { return SecretBytes(m_bytes.data(), m_bytes.size()); }
    void resize(std::size_t size);  // wipes the old storage if it moves
    void clear() noexcept { wipe(m_bytes); }

    std::uint8_t* data() noexcept { return m_bytes.data(); }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::size_t size() const noexcept { return m_bytes.size(); }
    bool empty() const noexcept { return m_bytes.empty(); }
    std::uint8_t& operator[](std::size_t i) noexcept { return m_bytes[i]; }
    std::uint8_t operator[](std::size_t i) const noexcept { return m_bytes[i]; }
    std::span<std::uint8_t> span() noexcept { return m_bytes; }
    std::span<const std::uint8_t> span() const noexcept { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// A text secret (passphrase, recovery phrase, cookie). The destructor wipes it.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text) : m_text(text) {}
    explicit SecretString(const char* text) : m_text(text) {}
    // A move copies a short text out of the source's own buffer instead of
    // taking its storage: the source is wiped after every move.
    explicit SecretString(std::string&& text) noexcept : m_text(std::move(text)) { wipe(text); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    SecretString(SecretString&& other) noexcept : m_text(std::move(other.m_text)) { wipe(other.m_text); }
    SecretString& operator=(SecretString&& other) noexcept
    {
        if (this != &other) {
            wipe(m_text);
            m_text = std::move(other.m_text);
            wipe(other.m_text);
        }
        return *this;
    }
    ~SecretString() { wipe(m_text); }

    [[nodiscard]] SecretString clone() const { return SecretString(std::string_view(m_text)); }
    std::string_view view() const noexcept { return m_text; }
    const char* data() const noexcept { return m_text.data(); }
    std::size_t size() const noexcept { return m_text.size(); }
    bool empty() const noexcept { return m_text.empty(); }
    std::span<const std::uint8_t> bytes() const noexcept
    {
        return {reinterpret_cast<const std::uint8_t*>(m_text.data()), m_text.size()};
    }

    // Appends without leaving an unwiped copy behind when the storage grows.
    void append(std::string_view more);

private:
    std::string m_text;
};

}  // namespace platform
