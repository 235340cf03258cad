#include "protocol/src/sapling/keys.hpp"

#include <cstring>

#include "platform/src/secret.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/sapling/ff1.hpp"
#include "protocol/src/sapling/prf.hpp"

namespace protocol::sapling {

namespace {

template <class T>
void wipe_value(T& v) noexcept
{
    platform::wipe(&v, sizeof v);
}

}  // namespace

std::array<std::uint8_t, 11> diversifier_index_bytes(DiversifierIndex j)
{
    std::array<std::uint8_t, 11> b{};
    for (std::size_t i = 0; i < 11; ++i) b[i] = static_cast<std::uint8_t>(j >> (8 * i));
    return b;
}

DiversifierIndex diversifier_index_from_bytes(const std::array<std::uint8_t, 11>& b)
{
    DiversifierIndex j = 0;
    for (std::size_t i = 11; i-- > 0;) j = (j << 8) | b[i];
    return j;
}

Fs to_scalar(const std::array<std::uint8_t, 64>& wide)
{
    return Fs::from_bytes_wide_le(wide);
}

ExpandedSpendingKey ExpandedSpendingKey::from_spending_key(std::span<const std::uint8_t> sk)
{
    ExpandedSpendingKey k;
    const std::uint8_t d_ask[1] = {expand::ASK}, d_nsk[1] = {expand::NSK}, d_ovk[1] = {expand::OVK};
    auto wide = prf_expand(sk, {d_ask});
    k.ask = to_scalar(wide);
    wide = prf_expand(sk, {d_nsk});
    k.nsk = to_scalar(wide);
    wide = prf_expand(sk, {d_ovk});
    std::memcpy(k.ovk.data(), wide.data(), 32);
    platform::wipe(wide.data(), wide.size());
    return k;
}

ExpandedSpendingKey::~ExpandedSpendingKey()
{
    wipe_value(ask);
    wipe_value(nsk);
    platform::wipe(ovk.data(), ovk.size());
}

InternalTweak::~InternalTweak()
{
    wipe_value(nsk_tweak);
    platform::wipe(dk.data(), dk.size());
    platform::wipe(ovk.data(), ovk.size());
}

IncomingViewingKey::~IncomingViewingKey()
{
    wipe_value(m_ivk);
}

// ---- PaymentAddress ----

std::optional<PaymentAddress> PaymentAddress::from_parts(const Diversifier& d, const curve::Point& pk_d)
{
    if (!curve::diversify_hash(d)) return std::nullopt;
    if (!curve::is_prime_order(pk_d)) return std::nullopt;
    return PaymentAddress(d, pk_d, curve::encode(pk_d));
}

std::optional<PaymentAddress> PaymentAddress::from_bytes(std::span<const std::uint8_t, 43> bytes)
{
    Diversifier d;
    Bytes32 pk;
    std::memcpy(d.data(), bytes.data(), 11);
    std::memcpy(pk.data(), bytes.data() + 11, 32);
    auto point = curve::decode(pk);
    if (!point) return std::nullopt;
    if (!curve::diversify_hash(d) || !curve::is_prime_order(*point)) return std::nullopt;
    return PaymentAddress(d, *point, pk);
}

std::array<std::uint8_t, 43> PaymentAddress::to_bytes() const
{
    std::array<std::uint8_t, 43> out;
    std::memcpy(out.data(), m_d.data(), 11);
    std::memcpy(out.data() + 11, m_pk_d_bytes.data(), 32);
    return out;
}

curve::Point PaymentAddress::g_d() const
{
    return *curve::diversify_hash(m_d);
}

std::optional<PaymentAddress> IncomingViewingKey::address(const Diversifier& d) const
{
    auto g_d = curve::diversify_hash(d);
    if (!g_d) return std::nullopt;
    return PaymentAddress::from_parts(d, curve::mul(*g_d, m_ivk));
}

// ---- FullViewingKey ----

FullViewingKey::~FullViewingKey()
{
    wipe_value(m_ak);
    wipe_value(m_nk);
    platform::wipe(m_ak_bytes.data(), m_ak_bytes.size());
    platform::wipe(m_nk_bytes.data(), m_nk_bytes.size());
    platform::wipe(m_ovk.data(), m_ovk.size());
}

bool FullViewingKey::operator==(const FullViewingKey& o) const
{
    // Every part is compared, whatever the first difference.
    const bool ak = platform::ct_equal(m_ak_bytes, o.m_ak_bytes);
    const bool nk = platform::ct_equal(m_nk_bytes, o.m_nk_bytes);
    const bool ovk = platform::ct_equal(m_ovk, o.m_ovk);
    return ak & nk & ovk;
}

FullViewingKey FullViewingKey::from_points(const curve::Point& ak, const curve::Point& nk, const OutgoingViewingKey& ovk)
{
    FullViewingKey fvk;
    fvk.m_ak = ak;
    fvk.m_nk = nk;
    fvk.m_ak_bytes = curve::encode(ak);
    fvk.m_nk_bytes = curve::encode(nk);
    fvk.m_ovk = ovk;
    return fvk;
}

FullViewingKey FullViewingKey::from_expanded(const ExpandedSpendingKey& expsk)
{
    return from_points(curve::mul_spend_auth_base(expsk.ask), curve::mul_proof_generation_base(expsk.nsk), expsk.ovk);
}

std::optional<FullViewingKey> FullViewingKey::from_bytes(std::span<const std::uint8_t, 96> bytes)
{
    Bytes32 ak_b, nk_b;
    OutgoingViewingKey ovk;
    std::memcpy(ak_b.data(), bytes.data(), 32);
    std::memcpy(nk_b.data(), bytes.data() + 32, 32);
    std::memcpy(ovk.data(), bytes.data() + 64, 32);
    auto ak = curve::decode(ak_b);
    auto nk = curve::decode(nk_b);
    if (!ak || !nk || !curve::is_prime_order(*ak) || !curve::is_prime_order(*nk)) return std::nullopt;
    FullViewingKey fvk = from_points(*ak, *nk, ovk);
    if (fvk.ivk().scalar().is_zero()) return std::nullopt;
    return fvk;
}

std::array<std::uint8_t, 96> FullViewingKey::to_bytes() const
{
    std::array<std::uint8_t, 96> out;
    std::memcpy(out.data(), m_ak_bytes.data(), 32);
    std::memcpy(out.data() + 32, m_nk_bytes.data(), 32);
    std::memcpy(out.data() + 64, m_ovk.data(), 32);
    return out;
}

IncomingViewingKey FullViewingKey::ivk() const
{
    hash::Blake2sPersonal h("Zcashivk");
    h.update(m_ak_bytes).update(m_nk_bytes);
    auto digest = h.finish();
    digest[31] &= 0x07;  // 251 bits, always below r_J
    auto ivk = Fs::from_bytes_le(digest);
    platform::wipe(digest.data(), digest.size());
    return IncomingViewingKey(*ivk);
}

// ---- DiversifiableFullViewingKey ----

DiversifiableFullViewingKey::~DiversifiableFullViewingKey()
{
    platform::wipe(m_dk.data(), m_dk.size());
}

bool DiversifiableFullViewingKey::operator==(const DiversifiableFullViewingKey& o) const
{
    const bool fvk = m_fvk == o.m_fvk;
    const bool dk = platform::ct_equal(m_dk, o.m_dk);
    return fvk & dk;
}

std::optional<DiversifiableFullViewingKey> DiversifiableFullViewingKey::from_bytes(std::span<const std::uint8_t, 128> bytes)
{
    auto fvk = FullViewingKey::from_bytes(bytes.first<96>());
    if (!fvk) return std::nullopt;
    DiversifierKey dk;
    std::memcpy(dk.data(), bytes.data() + 96, 32);
    return DiversifiableFullViewingKey(*fvk, dk);
}

std::array<std::uint8_t, 128> DiversifiableFullViewingKey::to_bytes() const
{
    std::array<std::uint8_t, 128> out;
    auto fvk = m_fvk.to_bytes();
    std::memcpy(out.data(), fvk.data(), 96);
    std::memcpy(out.data() + 96, m_dk.data(), 32);
    platform::wipe(fvk.data(), fvk.size());
    return out;
}

std::optional<Diversifier> DiversifiableFullViewingKey::diversifier(DiversifierIndex j) const
{
    if (j >= DIVERSIFIER_INDEX_END) return std::nullopt;
    const Ff1Aes256 ff1(m_dk);
    const Diversifier d = ff1.encrypt(diversifier_index_bytes(j));
    if (!curve::diversify_hash(d)) return std::nullopt;
    return d;
}

std::optional<PaymentAddress> DiversifiableFullViewingKey::address(DiversifierIndex j) const
{
    auto d = diversifier(j);
    if (!d) return std::nullopt;
    return ivk().address(*d);
}

std::optional<std::pair<DiversifierIndex, PaymentAddress>> DiversifiableFullViewingKey::find_address(DiversifierIndex j) const
{
    if (j >= DIVERSIFIER_INDEX_END) return std::nullopt;
    const Ff1Aes256 ff1(m_dk);
    for (; j < DIVERSIFIER_INDEX_END; ++j) {
        const Diversifier d = ff1.encrypt(diversifier_index_bytes(j));
        if (!curve::diversify_hash(d)) continue;  // about half of all diversifiers are valid
        auto address = ivk().address(d);
        if (!address) return std::nullopt;
        return std::pair{j, *address};
    }
    return std::nullopt;
}

std::pair<DiversifierIndex, PaymentAddress> DiversifiableFullViewingKey::default_address() const
{
    // The chance that no index of 2^88 gives a valid diversifier is nil.
    return *find_address(0);
}

InternalTweak internal_tweak(const FullViewingKey& fvk, const DiversifierKey& dk)
{
    hash::Blake2bPersonal h("Zcash_SaplingInt", 32);
    auto fvk_bytes = fvk.to_bytes();
    h.update(fvk_bytes).update(dk);
    platform::wipe(fvk_bytes.data(), fvk_bytes.size());
    std::array<std::uint8_t, 32> i;
    h.finish(i);
    InternalTweak t;
    const std::uint8_t d_nsk[1] = {expand::INTERNAL_NSK}, d_r[1] = {expand::INTERNAL_DK_OVK};
    auto wide = prf_expand(i, {d_nsk});
    t.nsk_tweak = to_scalar(wide);
    wide = prf_expand(i, {d_r});
    std::memcpy(t.dk.data(), wide.data(), 32);
    std::memcpy(t.ovk.data(), wide.data() + 32, 32);
    platform::wipe(wide.data(), wide.size());
    platform::wipe(i.data(), i.size());
    return t;
}

DiversifiableFullViewingKey DiversifiableFullViewingKey::derive_internal() const
{
    const InternalTweak t = internal_tweak(m_fvk, m_dk);
    const curve::Point nk = curve::mul_proof_generation_base(t.nsk_tweak) + m_fvk.nk();
    return DiversifiableFullViewingKey(FullViewingKey::from_points(m_fvk.ak(), nk, t.ovk), t.dk);
}

std::optional<std::pair<DiversifierIndex, Scope>> DiversifiableFullViewingKey::decrypt_diversifier(
    const PaymentAddress& address) const
{
    const DiversifiableFullViewingKey internal = derive_internal();
    for (const auto& [key, scope] :
         {std::pair<const DiversifiableFullViewingKey*, Scope>{this, Scope::External}, {&internal, Scope::Internal}}) {
        auto mine = key->ivk().address(address.diversifier());
        if (mine && *mine == address) {
            const Ff1Aes256 ff1(key->m_dk);
            return std::pair{diversifier_index_from_bytes(ff1.decrypt(address.diversifier())), scope};
        }
    }
    return std::nullopt;
}

}  // namespace protocol::sapling
