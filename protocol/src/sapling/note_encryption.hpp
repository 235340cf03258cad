#pragma once
// Sapling in-band note encryption: the sender's side, trial decryption with
// an incoming viewing key, and recovery with an outgoing viewing key, with
// the checks of ZIP-212 and the canonical encodings of ZIP-216.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/src/jubjub/point.hpp"
#include "protocol/src/sapling/keys.hpp"
#include "protocol/src/sapling/note.hpp"
#include "protocol/src/sapling/note_plaintext.hpp"
#include "protocol/src/transaction/transaction.hpp"

namespace protocol::sapling {

// The public fields of one Sapling output as a transaction carries them.
struct OutputView {
    Bytes32 cv{};
    Bytes32 cmu{};
    Bytes32 epk{};
    std::span<const std::uint8_t> enc_ciphertext;  // 580 bytes when well formed
    std::span<const std::uint8_t> out_ciphertext;  // 80 bytes when well formed
};

inline OutputView output_view(const tx::SaplingOutput& output)
{
    return {output.cv, output.cmu, output.ephemeral_key, output.enc_ciphertext, output.out_ciphertext};
}

struct DecryptedNote {
    Note note;
    Memo memo{};
    ~DecryptedNote();
};

// An incoming viewing key made ready for many trial decryptions: ivk, its
// limbs, and its signed digits for the key agreement.
class PreparedIncomingViewingKey {
public:
    explicit PreparedIncomingViewingKey(const IncomingViewingKey& ivk);
    ~PreparedIncomingViewingKey();
    PreparedIncomingViewingKey(const PreparedIncomingViewingKey&) = default;
    PreparedIncomingViewingKey& operator=(const PreparedIncomingViewingKey&) = default;

    const Fs& ivk() const noexcept { return m_ivk; }
    const std::array<std::uint64_t, 4>& ivk_limbs() const noexcept { return m_limbs; }
    const jubjub::SignedDigits& ivk_digits() const noexcept { return m_digits; }

private:
    Fs m_ivk;
    std::array<std::uint64_t, 4> m_limbs;
    jubjub::SignedDigits m_digits;
};

// The key agreement of trial decryption with one key, repr([8 * ivk] epk),
// computed from the v-coordinate of epk alone with a Montgomery ladder
// (constant time in ivk, no square root): the v of the result is exact, the
// sign bit of its u is not known, so both encodings are given, the one with
// the sign bit clear first. None when epk's v is not canonical or [8] epk is
// the identity. Whoever finds a note checks the agreement again in full.
std::optional<std::array<Bytes32, 2>> agreement_candidates(const PreparedIncomingViewingKey& ivk, const Bytes32& epk);

// The key agreement of several keys with one epk, in full, at [k] for
// ivks[k]: epk is decoded and its doublings serve all keys (cheaper than a
// ladder per key from two keys on). Constant time in the keys. None when epk
// is not a canonical point encoding or [8] epk is the identity.
std::vector<std::optional<Bytes32>> key_agreements(std::span<const PreparedIncomingViewingKey* const> ivks,
                                                   const Bytes32& epk);

// Trial decryption: the note and memo when the output is for this key;
// none for any output that is not (malformed fields included).
std::optional<DecryptedNote> try_note_decryption(const PreparedIncomingViewingKey& ivk, const OutputView& output,
                                                 Zip212 mode = Zip212::Enforced);

// The same for many outputs (a block's), sharing work between them: the
// faster way to scan. One entry per output, in order.
std::vector<std::optional<DecryptedNote>> try_note_decryption(const PreparedIncomingViewingKey& ivk,
                                                              std::span<const OutputView> outputs,
                                                              Zip212 mode = Zip212::Enforced);

// Where the several-key trial decryption computes its key agreements: eight
// epks side by side in the lanes where the processor has them, or one epk
// at a time (what a processor without them runs). Both give the same notes.
enum class Lanes : std::uint8_t { WhereAvailable, Never };

// The same with several keys (a wallet's external and internal ones) over
// the same outputs, sharing the work that depends on the outputs alone (see
// key_agreements): result[k][i] is try_note_decryption(*ivks[k], outputs[i]).
// The faster way to scan with two keys or more.
std::vector<std::vector<std::optional<DecryptedNote>>> try_note_decryption(
    std::span<const PreparedIncomingViewingKey* const> ivks, std::span<const OutputView> outputs,
    Zip212 mode = Zip212::Enforced, Lanes lanes = Lanes::WhereAvailable);

// Recovery with the sender's outgoing viewing key; none when the key did not
// make the output.
std::optional<DecryptedNote> try_output_recovery(const OutgoingViewingKey& ovk, const OutputView& output,
                                                 Zip212 mode = Zip212::Enforced);
std::optional<DecryptedNote> try_output_recovery_with_ock(const Bytes32& ock, const OutputView& output,
                                                          Zip212 mode = Zip212::Enforced);

struct EncryptedOutput {
    Bytes32 epk{};
    std::array<std::uint8_t, ENC_CIPHERTEXT_SIZE> enc_ciphertext{};
    std::array<std::uint8_t, OUT_CIPHERTEXT_SIZE> out_ciphertext{};
};

// The sender's side with a given esk (a ZIP-212 note must use its own,
// derive_esk(rseed)). Without an ovk the out-ciphertext is sealed under a
// random key, so that nobody can recover the output.
EncryptedOutput encrypt_note(const Note& note, const Memo& memo, const Bytes32& cv, const Fs& esk,
                             const std::optional<OutgoingViewingKey>& ovk);
// The same with the esk of a ZIP-212 note; none for a kind-1 note.
std::optional<EncryptedOutput> encrypt_note(const Note& note, const Memo& memo, const Bytes32& cv,
                                            const std::optional<OutgoingViewingKey>& ovk);

// KA^Sapling.Agree(sk, P) = repr([8 * sk] P).
Bytes32 key_agreement(const Fs& sk, const curve::Point& p);

}  // namespace protocol::sapling
