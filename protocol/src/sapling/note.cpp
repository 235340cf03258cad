#include "protocol/src/sapling/note.hpp"

#include "platform/src/random.hpp"
#include "platform/src/secret.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/sapling/prf.hpp"

namespace protocol::sapling {

Rseed::~Rseed()
{
    platform::wipe(bytes.data(), bytes.size());
}

Fs derive_esk(const Bytes32& rseed)
{
    const std::uint8_t d[1] = {expand::ESK};
    auto wide = prf_expand(rseed, {d});
    const Fs esk = to_scalar(wide);
    platform::wipe(wide.data(), wide.size());
    return esk;
}

std::optional<Note> Note::from_parts(const PaymentAddress& recipient, std::uint64_t value, const Rseed& rseed)
{
    if (rseed.lead == LEAD_BYTE_RCM) {
        if (!Fs::from_bytes_le(rseed.bytes)) return std::nullopt;
    } else if (rseed.lead != LEAD_BYTE_RSEED) {
        return std::nullopt;
    }
    return Note(recipient, value, rseed);
}

Fs Note::rcm() const
{
    if (m_rseed.lead == LEAD_BYTE_RCM) return *Fs::from_bytes_le(m_rseed.bytes);
    const std::uint8_t d[1] = {expand::RCM};
    auto wide = prf_expand(m_rseed.bytes, {d});
    const Fs rcm = to_scalar(wide);
    platform::wipe(wide.data(), wide.size());
    return rcm;
}

std::optional<Fs> Note::esk() const
{
    if (m_rseed.lead != LEAD_BYTE_RSEED) return std::nullopt;
    return derive_esk(m_rseed.bytes);
}

curve::Point Note::commitment() const
{
    const Bytes32 g_d = curve::encode(m_recipient.g_d());
    return curve::note_commitment(rcm(), g_d, m_recipient.pk_d_bytes(), m_value);
}

Bytes32 Note::cmu() const
{
    return curve::extract_u(commitment());
}

Bytes32 Note::nullifier(const Bytes32& nk_bytes, std::uint64_t position) const
{
    const curve::Point rho = commitment() + curve::mul_nullifier_position_base_var(Fs::from_u64(position));
    const Bytes32 rho_bytes = curve::encode(rho);
    hash::Blake2sPersonal h("Zcash_nf");
    h.update(nk_bytes).update(rho_bytes);
    return h.finish();
}

Bytes32 Note::nullifier(const FullViewingKey& fvk, std::uint64_t position) const
{
    return nullifier(fvk.nk_bytes(), position);
}

Fs value_scalar(std::int64_t value)
{
    if (value >= 0) return Fs::from_u64(static_cast<std::uint64_t>(value));
    // -(2^63) has no positive counterpart in int64; go through u64.
    return -Fs::from_u64(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value));
}

curve::Point value_commitment(std::int64_t value, const Fs& rcv)
{
    return curve::mul_value_base(value_scalar(value)) + curve::mul_value_randomness_base(rcv);
}

Fs random_scalar()
{
    std::array<std::uint8_t, 64> wide;
    platform::random_bytes(wide);
    const Fs s = to_scalar(wide);
    platform::wipe(wide.data(), wide.size());
    return s;
}

}  // namespace protocol::sapling
