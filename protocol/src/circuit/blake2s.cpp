#include "protocol/src/circuit/blake2s.hpp"

#include <cassert>

namespace protocol::circuit {

using groth16::ONE;

namespace {

// The largest number of bits a packed sum may use (the field's capacity).
constexpr std::size_t CAPACITY = 254;

Fr power_of_two(std::size_t k)
{
    Fr r = Fr::one();
    for (std::size_t i = 0; i < k; ++i) r = r.doubled();
    return r;
}

}  // namespace

void MultiEq::emit()
{
    m_cs.enforce(m_lhs, LinearCombination(ONE), m_rhs);
    m_lhs = LinearCombination();
    m_rhs = LinearCombination();
    m_bits_used = 0;
}

void MultiEq::enforce_equal(std::size_t num_bits, const LinearCombination& lhs, const LinearCombination& rhs)
{
    if (CAPACITY <= m_bits_used + num_bits) emit();
    assert(CAPACITY > m_bits_used + num_bits);
    const Fr coeff = power_of_two(m_bits_used);
    m_lhs.add(lhs, coeff);
    m_rhs.add(rhs, coeff);
    m_bits_used += num_bits;
}

void MultiEq::flush()
{
    if (m_bits_used > 0) emit();
}

// ---------------------------------------------------------------------------

UInt32 UInt32::constant(std::uint32_t v)
{
    UInt32 out;
    out.value = v;
    for (std::size_t i = 0; i < 32; ++i) out.bits[i] = Boolean::constant(((v >> i) & 1) != 0);
    return out;
}

UInt32 UInt32::from_bits(std::span<const Boolean, 32> bits)
{
    UInt32 out = constant(0);
    std::optional<std::uint32_t> v = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        out.bits[i] = bits[i];
        const auto b = bits[i].value();
        if (!b)
            v.reset();
        else if (v)
            *v |= static_cast<std::uint32_t>(*b) << i;
    }
    out.value = v;
    return out;
}

UInt32 UInt32::rotr(std::size_t by) const
{
    by %= 32;
    UInt32 out = *this;
    for (std::size_t i = 0; i < 32; ++i) out.bits[i] = bits[(i + by) % 32];
    if (value) out.value = (*value >> by) | (by ? (*value << (32 - by)) : 0);
    return out;
}

UInt32 UInt32::xor_with(ConstraintSystem& cs, const UInt32& other) const
{
    UInt32 out = *this;
    for (std::size_t i = 0; i < 32; ++i) out.bits[i] = Boolean::xor_of(cs, bits[i], other.bits[i]);
    if (value && other.value)
        out.value = *value ^ *other.value;
    else
        out.value.reset();
    return out;
}

UInt32 UInt32::addmany(MultiEq& eq, std::span<const UInt32> operands)
{
    assert(operands.size() >= 2 && operands.size() <= 10);
    std::uint64_t max_value = operands.size() * std::uint64_t{0xffffffff};
    // The sum, when every operand's value is known.
    bool known = true;
    std::uint64_t sum = 0;
    LinearCombination lc;
    bool all_constants = true;
    for (const UInt32& op : operands) {
        if (op.value)
            sum += *op.value;
        else
            known = false;
        Fr coeff = Fr::one();
        for (const Boolean& bit : op.bits) {
            bit.append_to(lc, coeff);
            all_constants = all_constants && bit.is_constant();
            coeff = coeff.doubled();
        }
    }
    if (all_constants && known) return constant(static_cast<std::uint32_t>(sum));

    ConstraintSystem& cs = eq.cs();
    std::vector<Boolean> result_bits;
    LinearCombination result_lc;
    Fr coeff = Fr::one();
    std::size_t i = 0;
    while (max_value != 0) {
        std::optional<bool> b;
        if (known) b = ((sum >> i) & 1) != 0;
        const AllocatedBit bit = AllocatedBit::alloc(cs, b);
        result_lc.add(bit.var, coeff);
        result_bits.push_back(Boolean::is(bit));
        max_value >>= 1;
        ++i;
        coeff = coeff.doubled();
    }
    eq.enforce_equal(i, lc, result_lc);

    UInt32 out = constant(0);
    for (std::size_t k = 0; k < 32; ++k) out.bits[k] = result_bits[k];
    if (known)
        out.value = static_cast<std::uint32_t>(sum);
    else
        out.value.reset();
    return out;
}

// ---------------------------------------------------------------------------

namespace {

constexpr std::array<std::uint32_t, 8> IV = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

constexpr std::uint8_t SIGMA[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

void mixing_g(MultiEq& eq, std::array<UInt32, 16>& v, std::size_t a, std::size_t b, std::size_t c, std::size_t d,
              const UInt32& x, const UInt32& y)
{
    ConstraintSystem& cs = eq.cs();
    v[a] = UInt32::addmany(eq, std::array<UInt32, 3>{v[a], v[b], x});
    v[d] = v[d].xor_with(cs, v[a]).rotr(16);
    v[c] = UInt32::addmany(eq, std::array<UInt32, 2>{v[c], v[d]});
    v[b] = v[b].xor_with(cs, v[c]).rotr(12);
    v[a] = UInt32::addmany(eq, std::array<UInt32, 3>{v[a], v[b], y});
    v[d] = v[d].xor_with(cs, v[a]).rotr(8);
    v[c] = UInt32::addmany(eq, std::array<UInt32, 2>{v[c], v[d]});
    v[b] = v[b].xor_with(cs, v[c]).rotr(7);
}

void compress(ConstraintSystem& cs, std::array<UInt32, 8>& h, const std::array<UInt32, 16>& m, std::uint64_t t,
              bool last)
{
    std::array<UInt32, 16> v = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7],
                                UInt32::constant(IV[0]), UInt32::constant(IV[1]), UInt32::constant(IV[2]),
                                UInt32::constant(IV[3]), UInt32::constant(IV[4]), UInt32::constant(IV[5]),
                                UInt32::constant(IV[6]), UInt32::constant(IV[7])};
    v[12] = v[12].xor_with(cs, UInt32::constant(static_cast<std::uint32_t>(t)));
    v[13] = v[13].xor_with(cs, UInt32::constant(static_cast<std::uint32_t>(t >> 32)));
    if (last) v[14] = v[14].xor_with(cs, UInt32::constant(0xffffffff));

    MultiEq eq(cs);
    for (std::size_t round = 0; round < 10; ++round) {
        const auto& s = SIGMA[round];
        mixing_g(eq, v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mixing_g(eq, v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mixing_g(eq, v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mixing_g(eq, v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mixing_g(eq, v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mixing_g(eq, v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mixing_g(eq, v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mixing_g(eq, v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    eq.flush();

    for (std::size_t i = 0; i < 8; ++i) {
        h[i] = h[i].xor_with(cs, v[i]);
        h[i] = h[i].xor_with(cs, v[i + 8]);
    }
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::vector<Boolean> blake2s(ConstraintSystem& cs, std::span<const Boolean> input,
                             const std::array<std::uint8_t, 8>& personalisation)
{
    assert(input.size() % 8 == 0);
    std::array<UInt32, 8> h = {UInt32::constant(IV[0] ^ 0x01010000 ^ 32),
                               UInt32::constant(IV[1]),
                               UInt32::constant(IV[2]),
                               UInt32::constant(IV[3]),
                               UInt32::constant(IV[4]),
                               UInt32::constant(IV[5]),
                               UInt32::constant(IV[6] ^ le32(personalisation.data())),
                               UInt32::constant(IV[7] ^ le32(personalisation.data() + 4))};

    // Blocks of 16 words; the last block is padded with constant zeros.
    std::vector<std::array<UInt32, 16>> blocks;
    for (std::size_t start = 0; start < input.size(); start += 512) {
        std::array<UInt32, 16> block;
        block.fill(UInt32::constant(0));
        for (std::size_t w = 0; w < 16; ++w) {
            const std::size_t word_start = start + 32 * w;
            if (word_start >= input.size()) break;
            std::array<Boolean, 32> word;
            word.fill(Boolean::constant(false));
            for (std::size_t k = 0; k < 32 && word_start + k < input.size(); ++k) word[k] = input[word_start + k];
            block[w] = UInt32::from_bits(word);
        }
        blocks.push_back(block);
    }
    if (blocks.empty()) {
        std::array<UInt32, 16> block;
        block.fill(UInt32::constant(0));
        blocks.push_back(block);
    }

    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) compress(cs, h, blocks[i], (i + 1) * 64, false);
    compress(cs, h, blocks.back(), input.size() / 8, true);

    std::vector<Boolean> out;
    out.reserve(256);
    for (const UInt32& word : h) out.insert(out.end(), word.bits.begin(), word.bits.end());
    return out;
}

}  // namespace protocol::circuit
