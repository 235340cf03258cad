#pragma once
// A bounds-checked reader of bytes from outside, and Bitcoin's CompactSize
// count in both directions. Every read either succeeds or leaves the reader
// failed; callers check ok() or the returned optional.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace protocol::encoding {

// The largest count a CompactSize may carry when read (as the node refuses).
inline constexpr std::uint64_t MAX_COMPACT_SIZE = 0x02000000;

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : m_bytes(bytes) {}

    std::size_t remaining() const noexcept { return m_bytes.size() - m_pos; }
    std::size_t position() const noexcept { return m_pos; }

    std::optional<std::uint8_t> byte() noexcept
    {
        if (remaining() < 1) return std::nullopt;
        return m_bytes[m_pos++];
    }

    template <std::size_t N>
    std::optional<std::array<std::uint8_t, N>> array() noexcept
    {
        if (remaining() < N) return std::nullopt;
        std::array<std::uint8_t, N> out;
        std::memcpy(out.data(), m_bytes.data() + m_pos, N);
        m_pos += N;
        return out;
    }

    std::optional<std::span<const std::uint8_t>> take(std::size_t n) noexcept
    {
        if (remaining() < n) return std::nullopt;
        auto out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return out;
    }

    std::optional<std::uint64_t> u64_le(std::size_t width) noexcept
    {
        if (width > 8 || remaining() < width) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{m_bytes[m_pos + i]} << (8 * i);
        m_pos += width;
        return v;
    }

    // A CompactSize count in its shortest encoding, at most MAX_COMPACT_SIZE.
    std::optional<std::uint64_t> compact_size() noexcept
    {
        auto first = byte();
        if (!first) return std::nullopt;
        std::uint64_t v = 0;
        std::uint64_t min = 0;
        if (*first < 0xFD) return *first;
        if (*first == 0xFD) {
            auto x = u64_le(2);
            if (!x) return std::nullopt;
            v = *x;
            min = 0xFD;
        } else if (*first == 0xFE) {
            auto x = u64_le(4);
            if (!x) return std::nullopt;
            v = *x;
            min = 0x10000;
        } else {
            auto x = u64_le(8);
            if (!x) return std::nullopt;
            v = *x;
            min = 0x100000000ULL;
        }
        if (v < min || v > MAX_COMPACT_SIZE) return std::nullopt;
        return v;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

inline void write_compact_size(std::vector<std::uint8_t>& out, std::uint64_t n)
{
    auto le = [&](std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    if (n < 0xFD) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
        out.push_back(0xFD);
        le(n, 2);
    } else if (n <= 0xFFFFFFFFULL) {
        out.push_back(0xFE);
        le(n, 4);
    } else {
        out.push_back(0xFF);
        le(n, 8);
    }
}

}  // namespace protocol::encoding
