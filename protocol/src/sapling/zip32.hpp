#pragma once
// ZIP-32 Sapling key derivation: extended spending keys from a seed, hardened
// and non-hardened children, extended full viewing keys, the internal
// (change) keys, and their 169-byte encodings.

#include <array>
#include <cstdint>
#include <span>

#include "protocol/src/field/fs.hpp"
#include "protocol/src/sapling/keys.hpp"

namespace protocol::sapling {

inline constexpr std::uint32_t HARDENED = 0x80000000u;

using ChainCode = std::array<std::uint8_t, 32>;
using FvkTag = std::array<std::uint8_t, 4>;

class ExtendedFullViewingKey;

class ExtendedSpendingKey {
public:
    // The master key of a seed (32 to 252 bytes in ZIP-32; any length works).
    static ExtendedSpendingKey master(std::span<const std::uint8_t> seed);

    // Child i; hardened when i >= 2^31.
    ExtendedSpendingKey derive_child(std::uint32_t index) const;
    ExtendedSpendingKey derive_path(std::span<const std::uint32_t> path) const;
    // The internal (change) key of this key: same ask, chain code and
    // position; nsk, ovk and dk derived from the full viewing key.
    ExtendedSpendingKey derive_internal() const;

    ExtendedFullViewingKey to_extended_full_viewing_key() const;
    DiversifiableFullViewingKey to_diversifiable_full_viewing_key() const;
    FullViewingKey full_viewing_key() const;

    const ExpandedSpendingKey& expanded() const noexcept { return m_expsk; }
    const DiversifierKey& diversifier_key() const noexcept { return m_dk; }
    const ChainCode& chain_code() const noexcept { return m_chain_code; }
    std::uint8_t depth() const noexcept { return m_depth; }
    std::uint32_t child_index() const noexcept { return m_child_index; }
    const FvkTag& parent_fvk_tag() const noexcept { return m_parent_tag; }

    // depth || parent tag || i (LE) || c || ask || nsk || ovk || dk. Secret.
    std::array<std::uint8_t, 169> to_bytes() const;

    ExtendedSpendingKey(const ExtendedSpendingKey&) = default;
    ExtendedSpendingKey& operator=(const ExtendedSpendingKey&) = default;
    ~ExtendedSpendingKey();

private:
    ExtendedSpendingKey() = default;
    std::uint8_t m_depth = 0;
    FvkTag m_parent_tag{};
    std::uint32_t m_child_index = 0;
    ChainCode m_chain_code{};
    ExpandedSpendingKey m_expsk;
    DiversifierKey m_dk{};
};

class ExtendedFullViewingKey {
public:
    // Non-hardened child i (i < 2^31); none for a hardened index.
    std::optional<ExtendedFullViewingKey> derive_child(std::uint32_t index) const;
    ExtendedFullViewingKey derive_internal() const;

    const FullViewingKey& full_viewing_key() const noexcept { return m_fvk; }
    const DiversifierKey& diversifier_key() const noexcept { return m_dk; }
    DiversifiableFullViewingKey to_diversifiable_full_viewing_key() const { return {m_fvk, m_dk}; }
    const ChainCode& chain_code() const noexcept { return m_chain_code; }
    std::uint8_t depth() const noexcept { return m_depth; }
    std::uint32_t child_index() const noexcept { return m_child_index; }

    // depth || parent tag || i (LE) || c || ak || nk || ovk || dk.
    std::array<std::uint8_t, 169> to_bytes() const;

    ExtendedFullViewingKey(const ExtendedFullViewingKey&) = default;
    ExtendedFullViewingKey& operator=(const ExtendedFullViewingKey&) = default;
    ~ExtendedFullViewingKey();

private:
    friend class ExtendedSpendingKey;
    ExtendedFullViewingKey() = default;
    std::uint8_t m_depth = 0;
    FvkTag m_parent_tag{};
    std::uint32_t m_child_index = 0;
    ChainCode m_chain_code{};
    FullViewingKey m_fvk;
    DiversifierKey m_dk{};
};

// BLAKE2b-256("ZcashSaplingFVFP", ak || nk || ovk); the tag is its first 4 bytes.
std::array<std::uint8_t, 32> fvk_fingerprint(const FullViewingKey& fvk);

}  // namespace protocol::sapling
