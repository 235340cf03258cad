#include "protocol/src/jubjub/pedersen.hpp"

#include <cassert>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/src/jubjub/group_hash.hpp"

namespace protocol::jubjub {

namespace {

constexpr std::size_t CHUNKS_PER_SEGMENT = 63;

// For each chunk position j of a segment: [k] [2^(4j)] I for k = 1..4.
using SegmentTable = std::array<std::array<AffineNiels, 4>, CHUNKS_PER_SEGMENT>;

SegmentTable build_segment_table(const Point& generator)
{
    std::vector<Point> points;
    points.reserve(CHUNKS_PER_SEGMENT * 4);
    Point base = generator;
    for (std::size_t j = 0; j < CHUNKS_PER_SEGMENT; ++j) {
        const Point twice = base.doubled();
        points.push_back(base);
        points.push_back(twice);
        points.push_back(twice + base);
        points.push_back(twice.doubled());
        base = twice.doubled().doubled().doubled();  // [16] base
    }
    const auto affine = batch_to_affine(points);
    SegmentTable table;
    for (std::size_t j = 0; j < CHUNKS_PER_SEGMENT; ++j)
        for (std::size_t k = 0; k < 4; ++k) table[j][k] = AffineNiels::from_affine(affine[4 * j + k]);
    return table;
}

const SegmentTable& segment_table(std::size_t segment)
{
    struct Tables {
        std::array<std::unique_ptr<SegmentTable>, PEDERSEN_GENERATORS> t;
        std::array<std::once_flag, PEDERSEN_GENERATORS> once;
    };
    static Tables tables;
    std::call_once(tables.once.at(segment), [&] {
        tables.t[segment] = std::make_unique<SegmentTable>(build_segment_table(pedersen_generator(segment)));
    });
    return *tables.t[segment];
}

// The hash over personalisation || message, message bit i given by bit_at(i).
template <class BitAt>
Point pedersen_core(const PedersenPersonalisation& personalisation, std::size_t message_bits, BitAt bit_at)
{
    assert(message_bits <= PEDERSEN_MAX_MESSAGE_BITS);
    const std::size_t total = 6 + message_bits;
    auto bit = [&](std::size_t i) -> bool {
        if (i < 6) return personalisation.bits[i];
        if (i < total) return bit_at(i - 6);
        return false;
    };
    const std::size_t chunks = (total + 2) / 3;
    Point acc;
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t segment = c / CHUNKS_PER_SEGMENT, j = c % CHUNKS_PER_SEGMENT;
        const auto& entries = segment_table(segment)[j];
        const bool s0 = bit(3 * c), s1 = bit(3 * c + 1), s2 = bit(3 * c + 2);
        const unsigned index = static_cast<unsigned>(s0) | (static_cast<unsigned>(s1) << 1);
        AffineNiels pick = entries[0];
        for (unsigned k = 1; k < 4; ++k) pick = AffineNiels::conditional_select(pick, entries[k], k == index);
        pick = AffineNiels::conditional_select(pick, pick.negated(), s2);
        acc = add_mixed(acc, pick);
    }
    return acc;
}

bool byte_bit(std::span<const std::uint8_t> bytes, std::size_t i)
{
    return (bytes[i / 8] >> (i % 8)) & 1;
}

}  // namespace

PedersenPersonalisation PedersenPersonalisation::note_commitment()
{
    PedersenPersonalisation p;
    p.bits.fill(true);
    return p;
}

PedersenPersonalisation PedersenPersonalisation::merkle_tree(std::size_t level)
{
    PedersenPersonalisation p;
    for (std::size_t i = 0; i < 6; ++i) p.bits[i] = (level >> i) & 1;
    return p;
}

Point pedersen_hash(const PedersenPersonalisation& personalisation, std::span<const bool> message)
{
    return pedersen_core(personalisation, message.size(), [&](std::size_t i) { return message[i]; });
}

Point pedersen_hash_bytes(const PedersenPersonalisation& personalisation, std::span<const std::uint8_t> bytes,
                          std::size_t bit_count)
{
    assert(bit_count <= 8 * bytes.size());
    return pedersen_core(personalisation, bit_count, [&](std::size_t i) { return byte_bit(bytes, i); });
}

Point windowed_pedersen_commit(const PedersenPersonalisation& personalisation, std::span<const std::uint8_t> bytes,
                               std::size_t bit_count, const Fs& r)
{
    return pedersen_hash_bytes(personalisation, bytes, bit_count) +
           generator_table(Generator::note_commitment_randomness).mul(r);
}

Point note_commitment(std::span<const std::uint8_t, 32> g_d, std::span<const std::uint8_t, 32> pk_d,
                      std::uint64_t value, const Fs& rcm)
{
    std::array<std::uint8_t, 8 + 32 + 32> message{};
    for (std::size_t i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(value >> (8 * i));
    std::copy(g_d.begin(), g_d.end(), message.begin() + 8);
    std::copy(pk_d.begin(), pk_d.end(), message.begin() + 40);
    return windowed_pedersen_commit(PedersenPersonalisation::note_commitment(), message, 8 * message.size(), rcm);
}

std::array<std::uint8_t, 32> merkle_hash(std::size_t level, std::span<const std::uint8_t, 32> left,
                                         std::span<const std::uint8_t, 32> right)
{
    const auto personalisation = PedersenPersonalisation::merkle_tree(level);
    const Point p = pedersen_core(personalisation, 510, [&](std::size_t i) {
        return i < 255 ? byte_bit(left, i) : byte_bit(right, i - 255);
    });
    return p.to_affine().u.to_bytes_le();
}

Fr merkle_hash(std::size_t level, const Fr& left, const Fr& right)
{
    const auto out = merkle_hash(level, left.to_bytes_le(), right.to_bytes_le());
    return *Fr::from_bytes_le(out);
}

Point value_commitment(std::uint64_t value, const Fs& rcv)
{
    return generator_table(Generator::value_commitment_value).mul(Fs::from_u64(value)) +
           generator_table(Generator::value_commitment_randomness).mul(rcv);
}

}  // namespace protocol::jubjub
