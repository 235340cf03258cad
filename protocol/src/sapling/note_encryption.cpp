#include "protocol/src/sapling/note_encryption.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/src/random.hpp"
#include "platform/src/secret.hpp"
#include "protocol/src/field/fr.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"
#include "protocol/src/sapling/prf.hpp"

namespace protocol::sapling {

namespace {

// (A - 2) / 4 for the Montgomery form of Jubjub, A = 40962.
const Fr LADDER_A24 = Fr::from_u64(10240);

// x-only arithmetic on Jubjub's Montgomery form, x = (1 + v) / (1 - v),
// in projective (X : Z).
struct XZ {
    Fr x, z;
};

XZ x_double(const XZ& p)
{
    const Fr a = (p.x + p.z).square();
    const Fr b = (p.x - p.z).square();
    const Fr e = a - b;
    return {a * b, e * (a + LADDER_A24 * e)};
}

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
    : m_ivk(ivk.scalar()), m_limbs(ivk.scalar().to_canonical_limbs()), m_digits(jubjub::SignedDigits::of(ivk.scalar()))
{
}

PreparedIncomingViewingKey::~PreparedIncomingViewingKey()
{
    platform::wipe(&m_ivk, sizeof m_ivk);
    platform::wipe(m_limbs.data(), sizeof m_limbs);
    platform::wipe(m_digits.d.data(), sizeof m_digits.d);
}

Bytes32 key_agreement(const Fs& sk, const curve::Point& p)
{
    return curve::encode(curve::mul(p.mul_by_cofactor(), sk));
}

namespace {

// Replaces each non-zero value with its inverse (zeros stay zero): one
// inversion and three multiplications per value, constant time.
void batch_invert(std::span<Fr> values)
{
    std::vector<Fr> prefix(values.size());
    Fr acc = Fr::one();
    for (std::size_t i = 0; i < values.size(); ++i) {
        prefix[i] = acc;
        acc = acc * Fr::conditional_select(values[i], Fr::one(), values[i].is_zero());
    }
    Fr inv = acc.invert_or_zero();
    for (std::size_t i = values.size(); i-- > 0;) {
        const bool zero = values[i].is_zero();
        const Fr value = Fr::conditional_select(values[i], Fr::one(), zero);
        values[i] = Fr::conditional_select(inv * prefix[i], Fr::zero(), zero);
        inv = inv * value;
    }
}

// [k] P for the Montgomery x of P in projective form (with Z = 1 when
// AffineBase, which saves a multiplication a step), k given by its 252 low
// bits; the result in projective (X : Z). Constant time in k. Flattened: the
// field operations inline into the loop, which is most of the cost of a
// trial decryption.
template <bool AffineBase>
[[gnu::flatten]] XZ ladder(const XZ& base, const std::array<std::uint64_t, 4>& k)
{
    XZ r0{Fr::one(), Fr::zero()};  // the point at infinity
    XZ r1 = base;
    bool swapped = false;
    for (int bit = 251; bit >= 0; --bit) {
        const bool b = (k[bit / 64] >> (bit % 64)) & 1;
        Fr::conditional_swap(r0.x, r1.x, b != swapped);
        Fr::conditional_swap(r0.z, r1.z, b != swapped);
        swapped = b;
        // r1 = r0 + r1 (their difference is P), r0 = [2] r0.
        const Fr a = r0.x + r0.z;
        const Fr aa = a.square();
        const Fr bm = r0.x - r0.z;
        const Fr bb = bm.square();
        const Fr e = aa - bb;
        const Fr da = (r1.x - r1.z) * a;
        const Fr cb = (r1.x + r1.z) * bm;
        if constexpr (AffineBase)
            r1.x = (da + cb).square();
        else
            r1.x = base.z * (da + cb).square();
        r1.z = base.x * (da - cb).square();
        r0.x = aa * bb;
        r0.z = e * (aa + LADDER_A24 * e);
    }
    Fr::conditional_swap(r0.x, r1.x, swapped);
    Fr::conditional_swap(r0.z, r1.z, swapped);
    return r0;
}

// The agreement candidates of many epks (see agreement_candidates), sharing
// the two inversions.
std::vector<std::optional<std::array<Bytes32, 2>>> batch_agreement_candidates(const PreparedIncomingViewingKey& ivk,
                                                                              std::span<const Bytes32* const> epks)
{
    const std::size_t n = epks.size();
    std::vector<bool> ok(n, false);
    std::vector<Fr> x(n, Fr::zero()), z(n, Fr::zero());
    // [8] epk in x-only form, from v alone: x = (1 + v) / (1 - v).
    for (std::size_t i = 0; i < n; ++i) {
        Bytes32 v_bytes = *epks[i];
        v_bytes[31] &= 0x7f;
        const auto v = Fr::from_bytes_le(v_bytes);
        if (!v) continue;
        XZ p{Fr::one() + *v, Fr::one() - *v};
        for (int d = 0; d < 3; ++d) p = x_double(p);
        if (p.z.is_zero()) continue;  // [8] epk is the identity
        ok[i] = true;
        x[i] = p.x;
        z[i] = p.z;
    }
    // Many bases share one inversion to make them affine; a single one is
    // cheaper left projective.
    const bool affine = n > 1;
    if (affine) batch_invert(z);
    std::vector<Fr> denominators(n, Fr::zero());
    for (std::size_t i = 0; i < n; ++i) {
        if (!ok[i]) continue;
        const XZ r = affine ? ladder<true>({x[i] * z[i], Fr::one()}, ivk.ivk_limbs())
                            : ladder<false>({x[i], z[i]}, ivk.ivk_limbs());
        x[i] = r.x - r.z;
        denominators[i] = r.x + r.z;
    }
    batch_invert(denominators);
    std::vector<std::optional<std::array<Bytes32, 2>>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!ok[i]) continue;
        // v = (x - 1) / (x + 1) = (X - Z) / (X + Z); X + Z = 0 has no point.
        const Fr v = x[i] * denominators[i];
        std::array<Bytes32, 2> c;
        c[0] = v.to_bytes_le();
        c[1] = c[0];
        c[1][31] |= 0x80;
        out[i] = c;
    }
    for (auto& f : x) platform::wipe(&f, sizeof f);
    for (auto& f : denominators) platform::wipe(&f, sizeof f);
    return out;
}

// The note of a plaintext that opened under ivk's agreement.
std::optional<DecryptedNote> note_of_plaintext(const PreparedIncomingViewingKey& ivk, const OutputView& output,
                                               std::span<const std::uint8_t, NOTE_PLAINTEXT_SIZE> plain, Zip212 mode)
{
    const auto note = decode_note_plaintext(plain, mode);
    if (!note) return std::nullopt;
    const auto g_d = curve::diversify_hash(note->diversifier);
    if (!g_d) return std::nullopt;
    const auto recipient = PaymentAddress::from_parts(note->diversifier, curve::mul(*g_d, ivk.ivk()));
    if (!recipient) return std::nullopt;
    return finish_note(*note, *recipient, output, std::nullopt);
}

// Trial decryption once the agreement candidates are known.
std::optional<DecryptedNote> decrypt_with_candidates(const PreparedIncomingViewingKey& ivk, const OutputView& output,
                                                     std::optional<std::array<Bytes32, 2>>& candidates, Zip212 mode)
{
    if (!candidates || output.enc_ciphertext.size() != ENC_CIPHERTEXT_SIZE) return std::nullopt;

    // Most outputs are not ours: find that out with the cheap agreement.
    Scrubbed<32> key;
    Scrubbed<NOTE_PLAINTEXT_SIZE> plain;
    std::size_t opened = 2;
    for (std::size_t i = 0; i < 2 && opened == 2; ++i) {
        key.b = kdf_sapling((*candidates)[i], output.epk);
        if (aead_open(key.b, output.enc_ciphertext, plain.b)) opened = i;
    }
    Scrubbed<32> shared;
    shared.b = (*candidates)[opened == 2 ? 0 : opened];
    platform::wipe(candidates->data(), sizeof *candidates);
    if (opened == 2) return std::nullopt;

    // Ours by the tag: now the agreement in full, on a canonical epk.
    const auto epk = curve::decode_var(output.epk);
    if (!epk || key_agreement(ivk.ivk(), *epk) != shared.b) return std::nullopt;
    return note_of_plaintext(ivk, output, plain.b, mode);
}

// The shared secrets repr([8 ivk] epk) of every key with every epk, at
// [k * epks.size() + i] for key k and epk i; none where epk is not a
// canonical point encoding or [8] epk is the identity. Each epk's doublings
// serve all keys (SharedBaseMultiples), and all the results share one
// inversion. Where the CPU has the eight-lane code, eight epks at a time are
// decoded and go through the key agreement in it (the same results); a
// single one left over goes alone. Constant time in the keys; epk is public.
std::vector<std::optional<Bytes32>> batch_shared_secrets(std::span<const PreparedIncomingViewingKey* const> ivks,
                                                         std::span<const Bytes32* const> epks,
                                                         Lanes use = Lanes::WhereAvailable)
{
    const std::size_t n = epks.size(), keys = ivks.size();
    std::vector<bool> ok(n, false);
    std::vector<curve::Point> points(n * keys);
    std::vector<const jubjub::SignedDigits*> digits(keys);
    for (std::size_t k = 0; k < keys; ++k) digits[k] = &ivks[k]->ivk_digits();

    static const bool available = jubjub::point_lanes_ifma_available();
    const bool lanes = available && use == Lanes::WhereAvailable;
    constexpr std::size_t L = jubjub::POINT_LANES;
    // Below this many epks a set of lanes costs more than the epks alone.
    constexpr std::size_t MIN_LANES_USED = 2;
    std::array<curve::Point, L> bases;
    std::array<std::size_t, L> positions{};
    std::size_t pending = 0;
    std::vector<curve::Point> lane_results(L * keys);
    auto run_lanes = [&] {
        for (std::size_t l = pending; l < L; ++l) bases[l] = bases[0];
        jubjub::shared_base_mul_lanes(bases, digits, lane_results);
        for (std::size_t k = 0; k < keys; ++k)
            for (std::size_t l = 0; l < pending; ++l) points[k * n + positions[l]] = lane_results[k * L + l];
        pending = 0;
    };
    auto run_one = [&](std::size_t i, const curve::Point& p) {
        const jubjub::SharedBaseMultiples multiples(p);
        for (std::size_t k = 0; k < keys; ++k) points[k * n + i] = multiples.mul(*digits[k]);
    };

    std::array<std::optional<curve::Point>, L> decoded;
    for (std::size_t first = 0; first < n; first += L) {
        // Eight epks decode side by side (a short tail padded with the first).
        const std::size_t count = std::min(L, n - first);
        if (lanes && count >= MIN_LANES_USED) {
            std::array<const Bytes32*, L> group;
            for (std::size_t l = 0; l < L; ++l) group[l] = epks[first + (l < count ? l : 0)];
            auto points_of_group = jubjub::Point::from_bytes_var_x8(group);
            for (std::size_t l = 0; l < count; ++l)
                decoded[l] = points_of_group[l] ? std::optional(*points_of_group[l]) : std::nullopt;
        } else {
            for (std::size_t l = 0; l < count; ++l) decoded[l] = curve::decode_var(*epks[first + l]);
        }
        for (std::size_t l = 0; l < count; ++l) {
            const std::size_t i = first + l;
            if (!decoded[l]) continue;
            const curve::Point p = decoded[l]->mul_by_cofactor();
            if (p.is_identity()) continue;
            ok[i] = true;
            if (!lanes) {
                run_one(i, p);
                continue;
            }
            bases[pending] = p;
            positions[pending++] = i;
            if (pending == L) run_lanes();
        }
    }
    if (pending >= MIN_LANES_USED) {
        run_lanes();
    } else {
        for (std::size_t l = 0; l < pending; ++l) run_one(positions[l], bases[l]);
    }
    platform::wipe(lane_results.data(), lane_results.size() * sizeof(curve::Point));

    auto affine = jubjub::batch_to_affine(points);
    std::vector<std::optional<Bytes32>> out(n * keys);
    for (std::size_t j = 0; j < n * keys; ++j) {
        if (!ok[j % n]) continue;
        out[j] = affine[j].to_bytes();
    }
    platform::wipe(points.data(), points.size() * sizeof(curve::Point));
    platform::wipe(affine.data(), affine.size() * sizeof(jubjub::AffinePoint));
    return out;
}

// Trial decryption once the shared secret is known.
std::optional<DecryptedNote> decrypt_with_secret(const PreparedIncomingViewingKey& ivk, const OutputView& output,
                                                 std::optional<Bytes32>& secret, Zip212 mode)
{
    if (!secret || output.enc_ciphertext.size() != ENC_CIPHERTEXT_SIZE) return std::nullopt;
    Scrubbed<32> key;
    key.b = kdf_sapling(*secret, output.epk);
    platform::wipe(secret->data(), secret->size());
    Scrubbed<NOTE_PLAINTEXT_SIZE> plain;
    if (!aead_open(key.b, output.enc_ciphertext, plain.b)) return std::nullopt;
    return note_of_plaintext(ivk, output, plain.b, mode);
}

}  // namespace

std::optional<std::array<Bytes32, 2>> agreement_candidates(const PreparedIncomingViewingKey& ivk, const Bytes32& epk)
{
    const Bytes32* one[1] = {&epk};
    return std::move(batch_agreement_candidates(ivk, one)[0]);
}

std::optional<DecryptedNote> try_note_decryption(const PreparedIncomingViewingKey& ivk, const OutputView& output,
                                                 Zip212 mode)
{
    auto candidates = agreement_candidates(ivk, output.epk);
    return decrypt_with_candidates(ivk, output, candidates, mode);
}

std::vector<std::optional<Bytes32>> key_agreements(std::span<const PreparedIncomingViewingKey* const> ivks,
                                                   const Bytes32& epk)
{
    const Bytes32* one[1] = {&epk};
    return batch_shared_secrets(ivks, one);
}

std::vector<std::vector<std::optional<DecryptedNote>>> try_note_decryption(
    std::span<const PreparedIncomingViewingKey* const> ivks, std::span<const OutputView> outputs, Zip212 mode,
    Lanes lanes)
{
    std::vector<std::vector<std::optional<DecryptedNote>>> out(ivks.size());
    // One key: the ladder on epk's v is the cheaper way.
    if (ivks.size() == 1) {
        out[0] = try_note_decryption(*ivks[0], outputs, mode);
        return out;
    }
    std::vector<const Bytes32*> epks;
    epks.reserve(outputs.size());
    for (const auto& o : outputs) epks.push_back(&o.epk);
    auto secrets = batch_shared_secrets(ivks, epks, lanes);
    for (std::size_t k = 0; k < ivks.size(); ++k) {
        out[k].reserve(outputs.size());
        for (std::size_t i = 0; i < outputs.size(); ++i)
            out[k].push_back(decrypt_with_secret(*ivks[k], outputs[i], secrets[k * outputs.size() + i], mode));
    }
    return out;
}

std::vector<std::optional<DecryptedNote>> try_note_decryption(const PreparedIncomingViewingKey& ivk,
                                                              std::span<const OutputView> outputs, Zip212 mode)
{
    std::vector<const Bytes32*> epks;
    epks.reserve(outputs.size());
    for (const auto& o : outputs) epks.push_back(&o.epk);
    auto candidates = batch_agreement_candidates(ivk, epks);
    std::vector<std::optional<DecryptedNote>> out;
    out.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i)
        out.push_back(decrypt_with_candidates(ivk, outputs[i], candidates[i], mode));
    return out;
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
