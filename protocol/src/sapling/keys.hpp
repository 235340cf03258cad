#pragma once
// Sapling key components and payment addresses (the Zcash protocol's
// "Sapling key components"; ZIP-32 for diversifiers).
//
//   ExpandedSpendingKey (ask, nsk, ovk)         secret
//   FullViewingKey (ak, nk, ovk)                ak = [ask] G, nk = [nsk] H
//   IncomingViewingKey ivk = CRH^ivk(ak, nk)    BLAKE2s "Zcashivk", 251 bits
//   DiversifiableFullViewingKey (fvk, dk)       addresses by diversifier index
//   PaymentAddress (d, pk_d)                    pk_d = [ivk] DiversifyHash(d), 43 bytes

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "protocol/src/field/fs.hpp"
#include "protocol/src/sapling/curve.hpp"
#include "protocol/src/sapling/note_plaintext.hpp"

namespace protocol::sapling {

using Bytes32 = std::array<std::uint8_t, 32>;
using OutgoingViewingKey = std::array<std::uint8_t, 32>;
using DiversifierKey = std::array<std::uint8_t, 32>;

// A diversifier index: below 2^88, 11 bytes little-endian in the derivation.
using DiversifierIndex = unsigned __int128;
inline constexpr DiversifierIndex DIVERSIFIER_INDEX_END = DiversifierIndex{1} << 88;
std::array<std::uint8_t, 11> diversifier_index_bytes(DiversifierIndex j);
DiversifierIndex diversifier_index_from_bytes(const std::array<std::uint8_t, 11>& b);

enum class Scope : std::uint8_t { External = 0, Internal = 1 };

// ToScalar: a 64-byte string as a little-endian integer reduced mod r_J.
Fs to_scalar(const std::array<std::uint8_t, 64>& wide);

struct ExpandedSpendingKey {
    Fs ask = Fs::zero();
    Fs nsk = Fs::zero();
    OutgoingViewingKey ovk{};

    // ask = ToScalar(PRF^expand(sk, 0)), nsk = ToScalar(PRF^expand(sk, 1)),
    // ovk = first 32 bytes of PRF^expand(sk, 2).
    static ExpandedSpendingKey from_spending_key(std::span<const std::uint8_t> sk);

    ExpandedSpendingKey() = default;
    ExpandedSpendingKey(const ExpandedSpendingKey&) = default;
    ExpandedSpendingKey& operator=(const ExpandedSpendingKey&) = default;
    ~ExpandedSpendingKey();
};

class IncomingViewingKey;

class PaymentAddress {
public:
    // The raw 43 bytes: a valid diversifier and a prime-order, non-identity
    // pk_d in its canonical encoding; none otherwise.
    static std::optional<PaymentAddress> from_bytes(std::span<const std::uint8_t, 43> bytes);
    static std::optional<PaymentAddress> from_parts(const Diversifier& d, const curve::Point& pk_d);

    std::array<std::uint8_t, 43> to_bytes() const;
    const Diversifier& diversifier() const noexcept { return m_d; }
    const curve::Point& pk_d() const noexcept { return m_pk_d; }
    const Bytes32& pk_d_bytes() const noexcept { return m_pk_d_bytes; }
    // DiversifyHash(d); always present for an address made here.
    curve::Point g_d() const;

    bool operator==(const PaymentAddress& o) const { return m_d == o.m_d && m_pk_d_bytes == o.m_pk_d_bytes; }

private:
    PaymentAddress(const Diversifier& d, const curve::Point& pk_d, const Bytes32& pk_d_bytes)
        : m_d(d), m_pk_d(pk_d), m_pk_d_bytes(pk_d_bytes)
    {
    }
    Diversifier m_d;
    curve::Point m_pk_d;
    Bytes32 m_pk_d_bytes;
};

class IncomingViewingKey {
public:
    explicit IncomingViewingKey(const Fs& ivk) : m_ivk(ivk) {}
    ~IncomingViewingKey();
    IncomingViewingKey(const IncomingViewingKey&) = default;
    IncomingViewingKey& operator=(const IncomingViewingKey&) = default;

    // None when d is not a valid diversifier.
    std::optional<PaymentAddress> address(const Diversifier& d) const;
    const Fs& scalar() const noexcept { return m_ivk; }
    Bytes32 to_bytes() const { return m_ivk.to_bytes_le(); }

private:
    Fs m_ivk;
};

class FullViewingKey {
public:
    static FullViewingKey from_expanded(const ExpandedSpendingKey& expsk);
    // ak || nk || ovk: ak and nk canonical points of prime order; none otherwise.
    static std::optional<FullViewingKey> from_bytes(std::span<const std::uint8_t, 96> bytes);
    static FullViewingKey from_points(const curve::Point& ak, const curve::Point& nk, const OutgoingViewingKey& ovk);

    std::array<std::uint8_t, 96> to_bytes() const;
    const curve::Point& ak() const noexcept { return m_ak; }
    const curve::Point& nk() const noexcept { return m_nk; }
    const Bytes32& ak_bytes() const noexcept { return m_ak_bytes; }
    const Bytes32& nk_bytes() const noexcept { return m_nk_bytes; }
    const OutgoingViewingKey& ovk() const noexcept { return m_ovk; }
    // CRH^ivk(ak, nk).
    IncomingViewingKey ivk() const;

    // Constant time: nk and ovk are viewing secrets.
    bool operator==(const FullViewingKey& o) const;

    // An empty key (identity points), to be assigned.
    FullViewingKey() = default;
    FullViewingKey(const FullViewingKey&) = default;
    FullViewingKey& operator=(const FullViewingKey&) = default;
    ~FullViewingKey();

private:
    curve::Point m_ak;
    curve::Point m_nk;
    Bytes32 m_ak_bytes{};
    Bytes32 m_nk_bytes{};
    OutgoingViewingKey m_ovk{};
};

// A full viewing key with its diversifier key: the Sapling part of a unified
// full viewing key (128 bytes: ak || nk || ovk || dk).
class DiversifiableFullViewingKey {
public:
    DiversifiableFullViewingKey(const FullViewingKey& fvk, const DiversifierKey& dk) : m_fvk(fvk), m_dk(dk) {}
    DiversifiableFullViewingKey(const DiversifiableFullViewingKey&) = default;
    DiversifiableFullViewingKey& operator=(const DiversifiableFullViewingKey&) = default;
    ~DiversifiableFullViewingKey();
    static std::optional<DiversifiableFullViewingKey> from_bytes(std::span<const std::uint8_t, 128> bytes);
    std::array<std::uint8_t, 128> to_bytes() const;

    const FullViewingKey& fvk() const noexcept { return m_fvk; }
    const DiversifierKey& dk() const noexcept { return m_dk; }
    const OutgoingViewingKey& ovk() const noexcept { return m_fvk.ovk(); }
    IncomingViewingKey ivk() const { return m_fvk.ivk(); }

    // The diversifier of index j (FF1-AES-256 under dk); none when it is not valid.
    std::optional<Diversifier> diversifier(DiversifierIndex j) const;
    // The address of index j; none when its diversifier is not valid.
    std::optional<PaymentAddress> address(DiversifierIndex j) const;
    // The first index at or above j with a valid diversifier, and its
    // address; none when the index space ends first (or j >= 2^88).
    std::optional<std::pair<DiversifierIndex, PaymentAddress>> find_address(DiversifierIndex j) const;
    // find_address(0).
    std::pair<DiversifierIndex, PaymentAddress> default_address() const;

    // ZIP-32's internal key of this (external) key.
    DiversifiableFullViewingKey derive_internal() const;

    // The index and scope under which this key (external) or its internal
    // key made the address; none when neither did.
    std::optional<std::pair<DiversifierIndex, Scope>> decrypt_diversifier(const PaymentAddress& address) const;

    // Constant time.
    bool operator==(const DiversifiableFullViewingKey& o) const;

private:
    FullViewingKey m_fvk;
    DiversifierKey m_dk;
};

// The internal key parts of ZIP-32: I = BLAKE2b-256("Zcash_SaplingInt", ak || nk || ovk || dk),
// the nsk tweak ToScalar(PRF^expand(I, 0x17)) and dk || ovk = PRF^expand(I, 0x18).
struct InternalTweak {
    Fs nsk_tweak = Fs::zero();
    DiversifierKey dk{};
    OutgoingViewingKey ovk{};
    ~InternalTweak();
};
InternalTweak internal_tweak(const FullViewingKey& fvk, const DiversifierKey& dk);

}  // namespace protocol::sapling
