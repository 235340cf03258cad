#include "protocol/src/jubjub/pedersen.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/src/jubjub/group_hash.hpp"
#include "protocol/src/jubjub/pedersen_lanes.hpp"
#include "protocol/src/jubjub/point_lanes.hpp"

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

// The Merkle hash's tables. Its 516 bits (6 of the level, 255 of each child)
// are 172 chunks; each window of four consecutive chunks sums to one point,
// whatever segments its chunks fall in. Negating every chunk of a window
// (flipping their sign bits s2) negates that point, so each window stores
// only the entries whose top chunk is positive: 2048 of them, indexed by the
// window's 12 bits less the top sign bit.
constexpr std::size_t MERKLE_BITS = 6 + 2 * 255;
constexpr std::size_t MERKLE_CHUNKS = MERKLE_BITS / 3;
constexpr std::size_t CHUNKS_PER_WINDOW = 4;
constexpr std::size_t MERKLE_WINDOWS = (MERKLE_CHUNKS + CHUNKS_PER_WINDOW - 1) / CHUNKS_PER_WINDOW;
constexpr std::size_t WINDOW_ENTRIES = std::size_t{1} << (3 * CHUNKS_PER_WINDOW - 1);
static_assert(MERKLE_BITS % 3 == 0);
static_assert(MERKLE_WINDOWS <= 64);  // one bit each in a word of signs
static_assert(MERKLE_WINDOWS == NODE_HASH_WINDOWS);

std::size_t chunks_in_window(std::size_t w)
{
    return std::min(CHUNKS_PER_WINDOW, MERKLE_CHUNKS - CHUNKS_PER_WINDOW * w);
}

// The sign bits s2 of every chunk in a window of `chunks` chunks.
unsigned window_sign_bits(std::size_t chunks)
{
    unsigned mask = 0;
    for (std::size_t c = 0; c < chunks; ++c) mask |= 4u << (3 * c);
    return mask;
}

using MerkleTables = std::vector<AffineNiels>;  // MERKLE_WINDOWS x WINDOW_ENTRIES

MerkleTables build_merkle_tables()
{
    // [k] [2^(4j)] I for each chunk of the message (segment i, position j) and k = 1..4.
    std::vector<std::array<Point, 4>> multiples(MERKLE_CHUNKS);
    for (std::size_t c = 0; c < MERKLE_CHUNKS; ++c) {
        const Point base = c % CHUNKS_PER_SEGMENT == 0 ? pedersen_generator(c / CHUNKS_PER_SEGMENT)
                                                       : multiples[c - 1][3].doubled().doubled();  // [16] previous
        const Point twice = base.doubled();
        multiples[c] = {base, twice, twice + base, twice.doubled()};
    }
    std::vector<Point> flat;
    flat.reserve(4 * MERKLE_CHUNKS);
    for (const auto& m : multiples) flat.insert(flat.end(), m.begin(), m.end());
    const auto flat_affine = batch_to_affine(flat);
    auto chunk_value = [&](std::size_t c, unsigned bits) {
        const AffineNiels p = AffineNiels::from_affine(flat_affine[4 * c + (bits & 3)]);
        return (bits & 4) ? p.negated() : p;
    };
    MerkleTables tables(MERKLE_WINDOWS * WINDOW_ENTRIES);
    for (std::size_t w = 0; w < MERKLE_WINDOWS; ++w) {
        const std::size_t chunks = chunks_in_window(w);
        const std::size_t first = CHUNKS_PER_WINDOW * w;
        // The sums over the window's lowest chunks, one chunk more at a
        // time: entry i + 8^c b adds the value b of chunk c to entry i. The
        // top chunk takes its positive values only.
        std::vector<Point> sums(1);  // over no chunk: the identity
        for (std::size_t c = 0; c < chunks; ++c) {
            const unsigned values = c + 1 < chunks ? 8 : 4;
            std::vector<Point> next(sums.size() * values);
            for (unsigned b = 0; b < values; ++b) {
                const AffineNiels value = chunk_value(first + c, b);
                for (std::size_t i = 0; i < sums.size(); ++i) next[b * sums.size() + i] = add_mixed(sums[i], value);
            }
            sums = std::move(next);
        }
        const auto affine = batch_to_affine(sums);
        for (std::size_t i = 0; i < affine.size(); ++i)
            tables[w * WINDOW_ENTRIES + i] = AffineNiels::from_affine(affine[i]);
    }
    return tables;
}

const MerkleTables& merkle_tables()
{
    static const MerkleTables tables = build_merkle_tables();
    return tables;
}

// The table entries that one hash adds up: one per window, some negated.
struct WindowPicks {
    std::array<const AffineNiels*, MERKLE_WINDOWS> entries;
    std::uint64_t negated = 0;  // bit w: window w's entry is negated
};

// The entries of the hash of PedersenHash(merkle_tree(level), left[0..255)
// || right[0..255)), each fetched into the cache ahead of its use: the
// tables are larger than a core's own caches, and the additions would
// otherwise wait for one entry after another. Variable time.
WindowPicks pick_entries_var(std::size_t level, std::span<const std::uint8_t, 32> left,
                             std::span<const std::uint8_t, 32> right)
{
    // The 516 message bits as little-endian limbs.
    std::array<std::uint64_t, 9> bits{};
    auto put = [&](std::span<const std::uint8_t, 32> bytes, std::size_t at) {
        for (std::size_t i = 0; i < 32; ++i) {
            std::uint64_t b = bytes[i];
            if (i == 31) b &= 0x7f;
            const std::size_t pos = at + 8 * i;
            bits[pos / 64] |= b << (pos % 64);
            if (pos % 64 > 56) bits[pos / 64 + 1] |= b >> (64 - pos % 64);
        }
    };
    bits[0] = level & 63;
    put(left, 6);
    put(right, 6 + 255);

    const MerkleTables& tables = merkle_tables();
    WindowPicks picks;
    for (std::size_t w = 0; w < MERKLE_WINDOWS; ++w) {
        const std::size_t chunks = chunks_in_window(w);
        const std::size_t pos = 3 * CHUNKS_PER_WINDOW * w, width = 3 * chunks;
        std::uint64_t raw = bits[pos / 64] >> (pos % 64);
        if (pos % 64 + width > 64) raw |= bits[pos / 64 + 1] << (64 - pos % 64);
        unsigned index = static_cast<unsigned>(raw) & ((1u << width) - 1);
        const bool negate = (index >> (width - 1)) & 1;
        if (negate) index ^= window_sign_bits(chunks);
        picks.negated |= std::uint64_t{negate} << w;
        picks.entries[w] = &tables[w * WINDOW_ENTRIES + index];
        const auto* bytes = reinterpret_cast<const char*>(picks.entries[w]);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(AffineNiels) - 1);
    }
    return picks;
}

// The sum of the picked entries: the hash as a point; variable time.
Point sum_picks_var(const WindowPicks& picks)
{
    Point acc;
    for (std::size_t w = 0; w < MERKLE_WINDOWS; ++w)
        acc = add_mixed(acc, (picks.negated >> w) & 1 ? picks.entries[w]->negated() : *picks.entries[w]);
    return acc;
}

Point merkle_point_var(std::size_t level, std::span<const std::uint8_t, 32> left,
                       std::span<const std::uint8_t, 32> right)
{
    return sum_picks_var(pick_entries_var(level, left, right));
}

using LaneSums = void (*)(const NodeHashLanesInput&, NodeHashLanesSums&);

// Lanes cost the same however many of them carry a hash: from this many
// hashes on, a group of fewer than eight (the rest padded) is quicker in
// lanes than one by one.
constexpr std::size_t FEWEST_IN_LANES = 3;

// merkle_hash_batch_var with the hashes summed in groups of eight lanes by
// `lane_sums` (none: one by one), a last group of fewer than
// FEWEST_IN_LANES one by one; all of them share one inversion.
void merkle_hash_batch_with(std::span<const MerkleHashInput> inputs, std::span<std::array<std::uint8_t, 32>> out,
                            LaneSums lane_sums)
{
    assert(out.size() == inputs.size());
    // Every hash's entries are picked, and so fetched, before any is summed.
    std::vector<WindowPicks> picks(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        picks[i] = pick_entries_var(inputs[i].level, inputs[i].left, inputs[i].right);
    std::vector<Fr> x(inputs.size()), z(inputs.size());
    std::size_t done = 0;
    if (lane_sums && inputs.size() >= FEWEST_IN_LANES) {
        NodeHashLanesInput lanes;
        NodeHashLanesSums sums;
        while (inputs.size() - done >= FEWEST_IN_LANES) {
            const std::size_t count = std::min(POINT_LANES, inputs.size() - done);
            for (std::size_t lane = 0; lane < POINT_LANES; ++lane) {
                const WindowPicks& pick = picks[done + std::min(lane, count - 1)];
                for (std::size_t w = 0; w < MERKLE_WINDOWS; ++w) {
                    lanes.entry[w][lane] = pick.entries[w];
                    lanes.negate[w][lane] = 0 - ((pick.negated >> w) & 1);
                }
            }
            lane_sums(lanes, sums);
            for (std::size_t lane = 0; lane < count; ++lane) {
                Fr::Limbs x_limbs, z_limbs;
                for (std::size_t i = 0; i < 4; ++i) {
                    x_limbs[i] = sums.x[i][lane];
                    z_limbs[i] = sums.z[i][lane];
                }
                x[done + lane] = Fr::from_montgomery_limbs(x_limbs);
                z[done + lane] = Fr::from_montgomery_limbs(z_limbs);
            }
            done += count;
        }
    }
    for (; done < inputs.size(); ++done) {
        const Point p = sum_picks_var(picks[done]);
        x[done] = p.x();
        z[done] = p.z();
    }
    // u = X / Z: prefix products of Z, one inversion, then back to front.
    std::vector<Fr> prefix(inputs.size());
    Fr acc = Fr::one();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        prefix[i] = acc;
        acc = acc * z[i];
    }
    Fr inv = acc.invert_or_zero();
    for (std::size_t i = inputs.size(); i-- > 0;) {
        out[i] = (x[i] * (inv * prefix[i])).to_bytes_le();
        inv = inv * z[i];
    }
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

std::array<std::uint8_t, 32> merkle_hash_var(std::size_t level, std::span<const std::uint8_t, 32> left,
                                             std::span<const std::uint8_t, 32> right)
{
    return merkle_point_var(level, left, right).to_affine().u.to_bytes_le();
}

void merkle_hash_batch_var(std::span<const MerkleHashInput> inputs, std::span<std::array<std::uint8_t, 32>> out)
{
    static const LaneSums lanes = point_lanes_ifma_available() ? node_hash_sums_lanes_ifma : nullptr;
    merkle_hash_batch_with(inputs, out, lanes);
}

void merkle_hash_batch_var_portable_lanes(std::span<const MerkleHashInput> inputs,
                                          std::span<std::array<std::uint8_t, 32>> out)
{
    merkle_hash_batch_with(inputs, out, node_hash_sums_lanes_portable);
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
