#include "protocol/src/sapling/zip32.hpp"

#include <cstring>

#include "platform/src/secret.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/sapling/prf.hpp"

namespace protocol::sapling {

namespace {

std::array<std::uint8_t, 4> le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

FvkTag tag_of(const FullViewingKey& fvk)
{
    const auto fp = fvk_fingerprint(fvk);
    return {fp[0], fp[1], fp[2], fp[3]};
}

// The key tweaks of a child from I_L: ask and nsk tweaks, and the child's
// ovk and dk from the parent's.
struct ChildTweak {
    Fs ask = Fs::zero();
    Fs nsk = Fs::zero();
    OutgoingViewingKey ovk{};
    DiversifierKey dk{};
    ~ChildTweak()
    {
        platform::wipe(&ask, sizeof ask);
        platform::wipe(&nsk, sizeof nsk);
        platform::wipe(ovk.data(), ovk.size());
        platform::wipe(dk.data(), dk.size());
    }
};

void child_tweak(std::span<const std::uint8_t> i_l, const OutgoingViewingKey& parent_ovk,
                 const DiversifierKey& parent_dk, ChildTweak& t)
{
    const std::uint8_t d_ask[1] = {expand::CHILD_ASK}, d_nsk[1] = {expand::CHILD_NSK};
    const std::uint8_t d_ovk[1] = {expand::CHILD_OVK}, d_dk[1] = {expand::CHILD_DK};
    auto wide = prf_expand(i_l, {d_ask});
    t.ask = to_scalar(wide);
    wide = prf_expand(i_l, {d_nsk});
    t.nsk = to_scalar(wide);
    wide = prf_expand(i_l, {d_ovk, parent_ovk});
    std::memcpy(t.ovk.data(), wide.data(), 32);
    wide = prf_expand(i_l, {d_dk, parent_dk});
    std::memcpy(t.dk.data(), wide.data(), 32);
    platform::wipe(wide.data(), wide.size());
}

std::array<std::uint8_t, 169> encode_169(std::uint8_t depth, const FvkTag& tag, std::uint32_t index,
                                         const ChainCode& c, std::span<const std::uint8_t, 32> a,
                                         std::span<const std::uint8_t, 32> b, const Bytes32& ovk,
                                         const DiversifierKey& dk)
{
    std::array<std::uint8_t, 169> out;
    out[0] = depth;
    std::memcpy(out.data() + 1, tag.data(), 4);
    const auto i = le32(index);
    std::memcpy(out.data() + 5, i.data(), 4);
    std::memcpy(out.data() + 9, c.data(), 32);
    std::memcpy(out.data() + 41, a.data(), 32);
    std::memcpy(out.data() + 73, b.data(), 32);
    std::memcpy(out.data() + 105, ovk.data(), 32);
    std::memcpy(out.data() + 137, dk.data(), 32);
    return out;
}

}  // namespace

std::array<std::uint8_t, 32> fvk_fingerprint(const FullViewingKey& fvk)
{
    hash::Blake2bPersonal h("ZcashSaplingFVFP", 32);
    auto bytes = fvk.to_bytes();
    h.update(bytes);
    platform::wipe(bytes.data(), bytes.size());
    std::array<std::uint8_t, 32> out;
    h.finish(out);
    return out;
}

ExtendedSpendingKey::~ExtendedSpendingKey()
{
    platform::wipe(m_chain_code.data(), m_chain_code.size());
    platform::wipe(m_dk.data(), m_dk.size());
}

ExtendedSpendingKey ExtendedSpendingKey::master(std::span<const std::uint8_t> seed)
{
    std::array<std::uint8_t, 64> i;
    hash::blake2b_personal("ZcashIP32Sapling", seed, i);
    ExtendedSpendingKey k;
    const std::span<const std::uint8_t> sk_m(i.data(), 32);
    k.m_expsk = ExpandedSpendingKey::from_spending_key(sk_m);
    std::memcpy(k.m_chain_code.data(), i.data() + 32, 32);
    const std::uint8_t d_dk[1] = {expand::MASTER_DK};
    auto dk = prf_expand(sk_m, {d_dk});
    std::memcpy(k.m_dk.data(), dk.data(), 32);
    platform::wipe(dk.data(), dk.size());
    platform::wipe(i.data(), i.size());
    return k;
}

FullViewingKey ExtendedSpendingKey::full_viewing_key() const
{
    return FullViewingKey::from_expanded(m_expsk);
}

ExtendedSpendingKey ExtendedSpendingKey::derive_child(std::uint32_t index) const
{
    const FullViewingKey fvk = full_viewing_key();
    std::array<std::uint8_t, 64> i;
    const auto index_le = le32(index);
    if (index >= HARDENED) {
        const std::uint8_t d[1] = {expand::CHILD_HARDENED};
        auto ask = m_expsk.ask.to_bytes_le();
        auto nsk = m_expsk.nsk.to_bytes_le();
        i = prf_expand(m_chain_code, {d, ask, nsk, m_expsk.ovk, m_dk, index_le});
        platform::wipe(ask.data(), ask.size());
        platform::wipe(nsk.data(), nsk.size());
    } else {
        const std::uint8_t d[1] = {expand::CHILD_NORMAL};
        i = prf_expand(m_chain_code, {d, fvk.ak_bytes(), fvk.nk_bytes(), m_expsk.ovk, m_dk, index_le});
    }
    ChildTweak t;
    child_tweak(std::span<const std::uint8_t>(i.data(), 32), m_expsk.ovk, m_dk, t);

    ExtendedSpendingKey child;
    child.m_depth = static_cast<std::uint8_t>(m_depth + 1);
    child.m_parent_tag = tag_of(fvk);
    child.m_child_index = index;
    std::memcpy(child.m_chain_code.data(), i.data() + 32, 32);
    child.m_expsk.ask = t.ask + m_expsk.ask;
    child.m_expsk.nsk = t.nsk + m_expsk.nsk;
    child.m_expsk.ovk = t.ovk;
    child.m_dk = t.dk;
    platform::wipe(i.data(), i.size());
    return child;
}

ExtendedSpendingKey ExtendedSpendingKey::derive_path(std::span<const std::uint32_t> path) const
{
    ExtendedSpendingKey k = *this;
    for (std::uint32_t index : path) k = k.derive_child(index);
    return k;
}

ExtendedSpendingKey ExtendedSpendingKey::derive_internal() const
{
    const InternalTweak t = internal_tweak(full_viewing_key(), m_dk);
    ExtendedSpendingKey k = *this;
    k.m_expsk.nsk = t.nsk_tweak + m_expsk.nsk;
    k.m_expsk.ovk = t.ovk;
    k.m_dk = t.dk;
    return k;
}

ExtendedFullViewingKey ExtendedSpendingKey::to_extended_full_viewing_key() const
{
    ExtendedFullViewingKey x;
    x.m_depth = m_depth;
    x.m_parent_tag = m_parent_tag;
    x.m_child_index = m_child_index;
    x.m_chain_code = m_chain_code;
    x.m_fvk = full_viewing_key();
    x.m_dk = m_dk;
    return x;
}

DiversifiableFullViewingKey ExtendedSpendingKey::to_diversifiable_full_viewing_key() const
{
    return {full_viewing_key(), m_dk};
}

std::array<std::uint8_t, 169> ExtendedSpendingKey::to_bytes() const
{
    auto ask = m_expsk.ask.to_bytes_le();
    auto nsk = m_expsk.nsk.to_bytes_le();
    auto out = encode_169(m_depth, m_parent_tag, m_child_index, m_chain_code, ask, nsk, m_expsk.ovk, m_dk);
    platform::wipe(ask.data(), ask.size());
    platform::wipe(nsk.data(), nsk.size());
    return out;
}

ExtendedFullViewingKey::~ExtendedFullViewingKey()
{
    platform::wipe(m_chain_code.data(), m_chain_code.size());
    platform::wipe(m_dk.data(), m_dk.size());
}

std::optional<ExtendedFullViewingKey> ExtendedFullViewingKey::derive_child(std::uint32_t index) const
{
    if (index >= HARDENED) return std::nullopt;
    const std::uint8_t d[1] = {expand::CHILD_NORMAL};
    const auto index_le = le32(index);
    auto i = prf_expand(m_chain_code, {d, m_fvk.ak_bytes(), m_fvk.nk_bytes(), m_fvk.ovk(), m_dk, index_le});
    ChildTweak t;
    child_tweak(std::span<const std::uint8_t>(i.data(), 32), m_fvk.ovk(), m_dk, t);

    ExtendedFullViewingKey child;
    child.m_depth = static_cast<std::uint8_t>(m_depth + 1);
    child.m_parent_tag = tag_of(m_fvk);
    child.m_child_index = index;
    std::memcpy(child.m_chain_code.data(), i.data() + 32, 32);
    child.m_fvk = FullViewingKey::from_points(curve::mul_spend_auth_base(t.ask) + m_fvk.ak(),
                                              curve::mul_proof_generation_base(t.nsk) + m_fvk.nk(), t.ovk);
    child.m_dk = t.dk;
    return child;
}

ExtendedFullViewingKey ExtendedFullViewingKey::derive_internal() const
{
    const DiversifiableFullViewingKey internal = to_diversifiable_full_viewing_key().derive_internal();
    ExtendedFullViewingKey k = *this;
    k.m_fvk = internal.fvk();
    k.m_dk = internal.dk();
    return k;
}

std::array<std::uint8_t, 169> ExtendedFullViewingKey::to_bytes() const
{
    return encode_169(m_depth, m_parent_tag, m_child_index, m_chain_code, m_fvk.ak_bytes(), m_fvk.nk_bytes(),
                      m_fvk.ovk(), m_dk);
}

}  // namespace protocol::sapling
