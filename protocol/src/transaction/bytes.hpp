#pragma once
// Bounds-checked reading and plain writing of the little-endian integers,
// fixed byte strings and CompactSize counts of the Bitcoin-style encodings.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/src/encoding/byte_reader.hpp"

namespace protocol::tx {

// How a CompactSize is read. Lenient takes any of the four forms; Strict
// refuses a longer form than the value needs and values above MAX_COMPACT_SIZE,
// as the node's own reader does.
enum class CompactSize : std::uint8_t { Lenient, Strict };

using encoding::MAX_COMPACT_SIZE;

// A reading position over borrowed bytes. The first failure is kept: after it
// every read returns zeros and the position no longer moves, so a parser may
// check once at the end of a step instead of after each field.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : m_bytes(bytes) {}

    std::size_t position() const noexcept { return m_pos; }
    std::size_t remaining() const noexcept { return m_bytes.size() - m_pos; }
    bool failed() const noexcept { return !m_error.empty(); }
    const std::string& error() const noexcept { return m_error; }
    // Keeps the first failure only.
    void fail(std::string message);

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    void read(std::span<std::uint8_t> out);
    template <std::size_t N>
    std::array<std::uint8_t, N> array()
    {
        std::array<std::uint8_t, N> out{};
        read(out);
        return out;
    }
    // The next n bytes, borrowed; empty after a failure.
    std::span<const std::uint8_t> take(std::size_t n);
    std::uint64_t compact_size(CompactSize mode);
    // A CompactSize count of items that take at least min_item_size bytes
    // each; a count that cannot fit in the bytes left fails here, before the
    // caller sets any memory aside for it.
    std::size_t count(CompactSize mode, std::size_t min_item_size, const char* what);
    // A CompactSize length followed by that many bytes.
    std::vector<std::uint8_t> var_bytes(CompactSize mode);

private:
    bool need(std::size_t n);

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    std::string m_error;
};

class ByteWriter {
public:
    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void write(std::span<const std::uint8_t> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    // Always the shortest form.
    void compact_size(std::uint64_t v) { encoding::write_compact_size(m_out, v); }
    void var_bytes(std::span<const std::uint8_t> bytes)
    {
        compact_size(bytes.size());
        write(bytes);
    }

    std::vector<std::uint8_t>& bytes() noexcept { return m_out; }
    std::vector<std::uint8_t> take() noexcept { return std::move(m_out); }

private:
    std::vector<std::uint8_t> m_out;
};

// The number of bytes the shortest CompactSize form of v takes.
constexpr std::size_t compact_size_length(std::uint64_t v) noexcept
{
    return v < 0xFD ? 1 : v <= 0xFFFF ? 3 : v <= 0xFFFFFFFF ? 5 : 9;
}

}  // namespace protocol::tx
