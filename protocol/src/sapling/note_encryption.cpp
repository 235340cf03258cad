#include "protocol/src/sapling/note_encryption.hpp"

#include <cstring>

#include "platform/src/random.hpp"
#include "platform/src/secret.hpp"
#include "protocol/src/sapling/prf.hpp"

namespace protocol::sapling {

namespace {

const Fs COFACTOR = Fs::from_u64(8);

// Wipes a buffer of secrets when it leaves scope.
template <std::size_t N>
struct Scrubbed {
    std::array<std::uint8_t, N> b{};
    ~Scrubbed() { platform::wipe(b.data(), b.size()); }
};

// The note of a plaintext sealed for (d, pk_d), after the checks every
// decryption makes: a valid diversifier, the note commitment, and for a
// ZIP-212 note the esk it fixes.
std::optional<DecryptedNote> finish_note(const NotePlaintext& plain, const PaymentAddress& recipient,
                                         const OutputView& output, const std::optional<Fs>& known_esk)
{
    auto note = Note::from_parts(recipient, plain.value, Rseed(plain.lead, plain.rseed));
    if (!note) return std::nullopt;
    if (note->cmu() != output.cmu) return std::nullopt;
    if (plain.lead == LEAD_BYTE_RSEED) {
        const Fs esk = derive_esk(plain.rseed);
        if (known_esk && !(*known_esk == esk)) return std::nullopt;
        if (curve::encode(curve::mul(recipient.g_d(), esk)) != output.epk) return std::nullopt;
    }
    DecryptedNote out{*note, plain.memo};
    return out;
}

}  // namespace

DecryptedNote::~DecryptedNote()
{
    platform::wipe(memo.data(), memo.size());
}

PreparedIncomingViewingKey::PreparedIncomingViewingKey(const IncomingViewingKey& ivk)
    : m_ivk(ivk.scalar()), m_ivk_times_cofactor(ivk.scalar() * COFACTOR)
{
}

PreparedIncomingViewingKey::~PreparedIncomingViewingKey()
{
    platform::wipe(&m_ivk, sizeof m_ivk);
    platform::wipe(&m_ivk_times_cofactor, sizeof m_ivk_times_cofactor);
}

Bytes32 key_agreement(const Fs& sk, const curve::Point& p)
{
    return curve::encode(curve::mul(p, sk * COFACTOR));
}

std::optional<DecryptedNote> try_note_decryption(const PreparedIncomingViewingKey& ivk, const OutputView& output,
                                                 Zip212 mode)
{
    if (output.enc_ciphertext.size() != ENC_CIPHERTEXT_SIZE) return std::nullopt;
    const auto epk = curve::decode(output.epk);
    if (!epk) return std::nullopt;

    Scrubbed<32> shared, key;
    shared.b = curve::encode(curve::mul(*epk, ivk.agreement_scalar()));
    key.b = kdf_sapling(shared.b, output.epk);
    Scrubbed<NOTE_PLAINTEXT_SIZE> plain;
    if (!aead_open(key.b, output.enc_ciphertext, plain.b)) return std::nullopt;

    const auto note = decode_note_plaintext(plain.b, mode);
    if (!note) return std::nullopt;
    const auto g_d = curve::diversify_hash(note->diversifier);
    if (!g_d) return std::nullopt;
    const auto recipient = PaymentAddress::from_parts(note->diversifier, curve::mul(*g_d, ivk.ivk()));
    if (!recipient) return std::nullopt;
    return finish_note(*note, *recipient, output, std::nullopt);
}

std::optional<DecryptedNote> try_output_recovery_with_ock(const Bytes32& ock, const OutputView& output, Zip212 mode)
{
    if (output.enc_ciphertext.size() != ENC_CIPHERTEXT_SIZE || output.out_ciphertext.size() != OUT_CIPHERTEXT_SIZE)
        return std::nullopt;
    Scrubbed<OUT_PLAINTEXT_SIZE> op;
    if (!aead_open(ock, output.out_ciphertext, op.b)) return std::nullopt;

    Bytes32 pk_d_bytes;
    Scrubbed<32> esk_bytes;
    std::memcpy(pk_d_bytes.data(), op.b.data(), 32);
    std::memcpy(esk_bytes.b.data(), op.b.data() + 32, 32);
    const auto esk = Fs::from_bytes_le(esk_bytes.b);
    if (!esk) return std::nullopt;
    const auto pk_d = curve::decode(pk_d_bytes);
    if (!pk_d || !curve::is_prime_order(*pk_d)) return std::nullopt;

    Scrubbed<32> key;
    {
        Scrubbed<32> shared;
        shared.b = key_agreement(*esk, *pk_d);
        key.b = kdf_sapling(shared.b, output.epk);
    }
    Scrubbed<NOTE_PLAINTEXT_SIZE> plain;
    if (!aead_open(key.b, output.enc_ciphertext, plain.b)) return std::nullopt;
    const auto note = decode_note_plaintext(plain.b, mode);
    if (!note) return std::nullopt;
    const auto recipient = PaymentAddress::from_parts(note->diversifier, *pk_d);
    if (!recipient) return std::nullopt;
    // The sender's esk must give the output's epk whatever the note's kind.
    if (curve::encode(curve::mul(recipient->g_d(), *esk)) != output.epk) return std::nullopt;
    return finish_note(*note, *recipient, output, esk);
}

std::optional<DecryptedNote> try_output_recovery(const OutgoingViewingKey& ovk, const OutputView& output, Zip212 mode)
{
    Scrubbed<32> ock;
    ock.b = prf_ock(ovk, output.cv, output.cmu, output.epk);
    return try_output_recovery_with_ock(ock.b, output, mode);
}

EncryptedOutput encrypt_note(const Note& note, const Memo& memo, const Bytes32& cv, const Fs& esk,
                             const std::optional<OutgoingViewingKey>& ovk)
{
    EncryptedOutput out;
    const PaymentAddress& to = note.recipient();
    out.epk = curve::encode(curve::mul(to.g_d(), esk));

    Scrubbed<32> key;
    {
        Scrubbed<32> shared;
        shared.b = key_agreement(esk, to.pk_d());
        key.b = kdf_sapling(shared.b, out.epk);
    }
    NotePlaintext plain;
    plain.lead = note.rseed().lead;
    plain.diversifier = to.diversifier();
    plain.value = note.value();
    plain.rseed = note.rseed().bytes;
    plain.memo = memo;
    Scrubbed<NOTE_PLAINTEXT_SIZE> encoded;
    encode_note_plaintext(plain, encoded.b);
    aead_seal(key.b, encoded.b, out.enc_ciphertext);

    Scrubbed<32> ock;
    if (ovk) {
        ock.b = prf_ock(*ovk, cv, note.cmu(), out.epk);
    } else {
        platform::random_bytes(ock.b);
    }
    Scrubbed<OUT_PLAINTEXT_SIZE> op;
    std::memcpy(op.b.data(), to.pk_d_bytes().data(), 32);
    Scrubbed<32> esk_bytes;
    esk_bytes.b = esk.to_bytes_le();
    std::memcpy(op.b.data() + 32, esk_bytes.b.data(), 32);
    aead_seal(ock.b, op.b, out.out_ciphertext);
    return out;
}

std::optional<EncryptedOutput> encrypt_note(const Note& note, const Memo& memo, const Bytes32& cv,
                                            const std::optional<OutgoingViewingKey>& ovk)
{
    const auto esk = note.esk();
    if (!esk) return std::nullopt;
    return encrypt_note(note, memo, cv, *esk, ovk);
}

}  // namespace protocol::sapling
