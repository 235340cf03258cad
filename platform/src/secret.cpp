/*
 * Wipes and compares secret bytes through libsodium and grows the two secret buffers. Growing
 * copies into new storage and wipes the old, since a container that reallocates by itself frees
 * its old bytes unwiped.
 */
#include "platform/src/secret.hpp"

#include <sodium.h>

namespace platform {

void wipe(void* data, std::size_t size) noexcept
{
    if (data && size) sodium_memzero(data, size);
}

bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept
{
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void SecretBytes::resize(std::size_t size)
{
    if (size <= m_bytes.capacity()) {
        // The cut-off tail is wiped now, because later wipes reach only up to the new size.
        if (size < m_bytes.size()) wipe(m_bytes.data() + size, m_bytes.size() - size);
        m_bytes.resize(size);
        return;
    }
    std::vector<std::uint8_t> grown(size);
    std::copy(m_bytes.begin(), m_bytes.end(), grown.begin());
    wipe(m_bytes);
    m_bytes = std::move(grown);
}

void SecretString::append(std::string_view more)
{
    if (m_text.size() + more.size() <= m_text.capacity()) {
        m_text.append(more);
        return;
    }
    // The old text is wiped only after both appends.
    std::string grown;
    grown.reserve(2 * (m_text.size() + more.size()));
    grown.append(m_text);
    grown.append(more);
    wipe(m_text);
    m_text = std::move(grown);
}

}  // namespace platform
