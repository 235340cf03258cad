/*
 * Decodes and encodes little-endian integers and length-prefixed byte strings. Reads check their
 * length through need before touching the bytes, and the first failure is stored as text that also
 * serves as the failed state. Composite reads build on the simple ones and inherit that behaviour.
 */
#include "protocol/src/transaction/bytes.hpp"

#include <algorithm>

namespace protocol::tx {

// The message must not be empty, since failed() tests for text.
void ByteReader::fail(std::string message)
{
    if (m_error.empty()) m_error = std::move(message);
}

bool ByteReader::need(std::size_t n)
{
    if (failed()) return false;
    // Comparing with the bytes left, instead of adding n to m_pos, cannot overflow for a huge n.
    if (n > remaining()) {
        fail("unexpected end of data at byte " + std::to_string(m_pos));
        return false;
    }
    return true;
}

std::uint8_t ByteReader::u8()
{
    if (!need(1)) return 0;
    return m_bytes[m_pos++];
}

std::uint32_t ByteReader::u32()
{
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    // Goes from the highest byte down, so 01 02 00 00 gives 0x0201, or 513.
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_bytes[m_pos + static_cast<std::size_t>(i)];
    m_pos += 4;
    return v;
}

std::uint64_t ByteReader::u64()
{
    if (!need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | m_bytes[m_pos + static_cast<std::size_t>(i)];
    m_pos += 8;
    return v;
}

void ByteReader::read(std::span<std::uint8_t> out)
{
    if (!need(out.size())) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        return;
    }
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), out.size(), out.begin());
    m_pos += out.size();
}

std::span<const std::uint8_t> ByteReader::take(std::size_t n)
{
    if (!need(n)) return {};
    auto view = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return view;
}

std::uint64_t ByteReader::compact_size(CompactSize mode)
{
    const std::size_t start = m_pos;
    const std::uint8_t first = u8();
    std::uint64_t v = first;
    // The smallest value that needs the form being read. FD 10 00 decodes to 16, below 0xFD, so
    // Strict refuses it and Lenient returns 16.
    std::uint64_t minimum = 0;
    if (first == 0xFD) {
        if (!need(2)) return 0;
        v = static_cast<std::uint64_t>(m_bytes[m_pos]) | static_cast<std::uint64_t>(m_bytes[m_pos + 1]) << 8;
        m_pos += 2;
        minimum = 0xFD;
    } else if (first == 0xFE) {
        v = u32();
        minimum = 0x10000;
    } else if (first == 0xFF) {
        v = u64();
        minimum = 0x100000000;
    }
    if (failed()) return 0;
    if (mode == CompactSize::Strict) {
        if (v < minimum) {
            fail("non-canonical compact size at byte " + std::to_string(start));
            return 0;
        }
        if (v > MAX_COMPACT_SIZE) {
            fail("compact size too large at byte " + std::to_string(start));
            return 0;
        }
    }
    return v;
}

std::size_t ByteReader::count(CompactSize mode, std::size_t min_item_size, const char* what)
{
    const std::size_t start = m_pos;
    const std::uint64_t n = compact_size(mode);
    if (failed()) return 0;
    // Division avoids the overflow that n * min_item_size could have. With 100 bytes left and
    // items of 36, a count of 3 fails because 100 / 36 is 2.
    if (min_item_size != 0 && n > remaining() / min_item_size) {
        fail(std::string(what) + " count " + std::to_string(n) + " at byte " + std::to_string(start) +
             " exceeds the remaining data");
        return 0;
    }
    return static_cast<std::size_t>(n);
}

std::vector<std::uint8_t> ByteReader::var_bytes(CompactSize mode)
{
    const std::size_t n = count(mode, 1, "byte string");
    // After a failed count n is 0 and the view is empty, so the result is an empty vector.
    auto view = take(n);
    return {view.begin(), view.end()};
}

void ByteWriter::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::u64(std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace protocol::tx
