#pragma once
// Sapling notes: commitment randomness (rcm, or a ZIP-212 rseed), the note
// commitment cm and its u-coordinate cmu, the nullifier, and value
// commitments.

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/src/field/fs.hpp"
#include "protocol/src/sapling/keys.hpp"

namespace protocol::sapling {

// The 33-byte stored form: a kind byte (0x01: the 32 bytes are rcm; 0x02:
// they are a ZIP-212 rseed) and the 32 bytes.
struct Rseed {
    std::uint8_t lead = LEAD_BYTE_RSEED;
    Bytes32 bytes{};
    ~Rseed();
    Rseed() = default;
    Rseed(std::uint8_t l, const Bytes32& b) : lead(l), bytes(b) {}
    Rseed(const Rseed&) = default;
    Rseed& operator=(const Rseed&) = default;
    bool operator==(const Rseed&) const = default;
};

// esk = ToScalar(PRF^expand(rseed, 5)) of a ZIP-212 note.
Fs derive_esk(const Bytes32& rseed);

class Note {
public:
    // None for a lead byte other than 1 or 2, or a kind-1 rcm that is not a
    // canonical scalar.
    static std::optional<Note> from_parts(const PaymentAddress& recipient, std::uint64_t value, const Rseed& rseed);

    const PaymentAddress& recipient() const noexcept { return m_recipient; }
    std::uint64_t value() const noexcept { return m_value; }
    const Rseed& rseed() const noexcept { return m_rseed; }

    Fs rcm() const;
    // The esk that a ZIP-212 note fixes; none for a kind-1 note.
    std::optional<Fs> esk() const;
    curve::Point commitment() const;
    Bytes32 cmu() const;
    // PRF^nf(nk, rho) = BLAKE2s-256("Zcash_nf", repr(nk) || repr(rho)),
    // rho = cm + [position] J.
    Bytes32 nullifier(const FullViewingKey& fvk, std::uint64_t position) const;
    Bytes32 nullifier(const Bytes32& nk_bytes, std::uint64_t position) const;

private:
    Note(const PaymentAddress& r, std::uint64_t v, const Rseed& s) : m_recipient(r), m_value(v), m_rseed(s) {}
    PaymentAddress m_recipient;
    std::uint64_t m_value;
    Rseed m_rseed;
};

// cv = [v] V + [rcv] R, for a value taken as a signed amount.
curve::Point value_commitment(std::int64_t value, const Fs& rcv);
// The scalar of a signed value.
Fs value_scalar(std::int64_t value);

// A uniformly random scalar (64 random bytes reduced), e.g. rcv, alpha, esk.
Fs random_scalar();

}  // namespace protocol::sapling
