/*
 * Reads Groth16 parameters from bytes and computes the sizes they must have for a given circuit. A
 * single Cursor moves forward through the input, first over the fixed key points, then over the
 * length-prefixed vectors, so the order of the read calls is the file format. Each step returns an
 * error naming the element at fault, and the first error ends the read. Large vectors can be
 * decoded in parallel on an optional thread pool.
 */
#include "protocol/src/groth16/parameters.hpp"

#include <optional>
#include <string>

#include "protocol/src/parallel/thread_pool.hpp"

namespace protocol::groth16 {

using bls12_381::G1_UNCOMPRESSED_BYTES;
using bls12_381::G1Affine;
using bls12_381::G2_UNCOMPRESSED_BYTES;
using bls12_381::G2Affine;
using bls12_381::SubgroupCheck;

namespace {

constexpr std::size_t TRAILER_HASH_BYTES = 64;
constexpr std::size_t CONTRIBUTION_BYTES = 544;
// Three G1 and three G2 points without length prefixes: 3 * 96 + 3 * 192 = 864 bytes.
constexpr std::size_t VK_FIXED_BYTES = 3 * G1_UNCOMPRESSED_BYTES + 3 * G2_UNCOMPRESSED_BYTES;

// A view with a read position that never passes the end: both reading methods check remaining()
// first and leave the position unchanged on failure. It does not own the bytes, so they must
// outlive it.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    std::size_t position() const { return m_pos; }

    Result<std::uint32_t> u32(const char* what)
    {
        if (remaining() < 4) return fail(std::string("parameters end before the length of ") + what);
        const std::uint8_t* p = m_bytes.data() + m_pos;
        m_pos += 4;
        // Big-endian, the counterpart of put_u32 in the generator.
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
    }

    // The next n bytes, or an error naming `what`.
    Result<std::span<const std::uint8_t>> take(std::size_t n, const char* what)
    {
        if (remaining() < n) return fail(std::string("parameters end inside ") + what);
        const auto out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return out;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// The span may be longer than one point, since only its first bytes are used, but it must not be
// shorter: first<N>() has that as its precondition.
Result<G1Affine> g1_at(std::span<const std::uint8_t> bytes, SubgroupCheck check)
{
    return bls12_381::g1_from_uncompressed(bytes.first<G1_UNCOMPRESSED_BYTES>(), check);
}

Result<G2Affine> g2_at(std::span<const std::uint8_t> bytes, SubgroupCheck check)
{
    return bls12_381::g2_from_uncompressed(bytes.first<G2_UNCOMPRESSED_BYTES>(), check);
}

// Decodes n points of `size` bytes each, none of which may be the identity.
template <class Point, std::size_t SIZE>
Result<std::vector<Point>> read_points(Cursor& in, std::size_t n, const char* what, SubgroupCheck check,
                                       parallel::ThreadPool* pool,
                                       Result<Point> (*decode)(std::span<const std::uint8_t>, SubgroupCheck))
{
    // Dividing instead of multiplying avoids overflow in n * SIZE, and the test comes before the
    // allocation, so a huge length in a short file fails without reserving memory for it.
    if (n > in.remaining() / SIZE) return fail(std::string("parameters end inside ") + what);
    const auto bytes = in.take(n * SIZE, what);
    if (!bytes) return std::unexpected(bytes.error());

    std::vector<Point> points(n);
    std::vector<std::optional<std::string>> errors;
    // Stops at the first bad point of its range and writes to the error slot it was given. Ranges
    // and slots are not shared between chunks, so no lock is needed.
    auto work = [&](std::size_t begin, std::size_t end, std::optional<std::string>& error) {
        for (std::size_t i = begin; i < end; ++i) {
            auto p = decode(bytes->subspan(i * SIZE, SIZE), check);
            if (!p) {
                error = std::string(what) + "[" + std::to_string(i) + "]: " + p.error().message;
                return;
            }
            if (p->is_identity()) {
                error = std::string(what) + "[" + std::to_string(i) + "] is the identity";
                return;
            }
            points[i] = *p;
        }
    };
    if (pool && pool->threads() > 1 && n > 1024) {
        const std::size_t chunks = 4 * pool->threads();
        // Rounded up so that the chunks cover all n points; the std::min calls clamp the ranges
        // past the end to empty ones. With n = 1025 and 16 threads there are 64 chunks of 17:
        // chunk 60 covers 1020 to 1025, and chunks 61 to 63 do nothing.
        const std::size_t per = (n + chunks - 1) / chunks;
        errors.resize(chunks);
        pool->run(chunks, [&](std::size_t c) { work(std::min(n, c * per), std::min(n, (c + 1) * per), errors[c]); });
    } else {
        errors.resize(1);
        work(0, n, errors[0]);
    }
    // Slots are scanned in chunk order, so the error reported is the one with the lowest index,
    // whatever order the threads finished in.
    for (const auto& e : errors)
        if (e) return fail(*e);
    return points;
}

Result<VerifyingKey> read_vk(Cursor& in, SubgroupCheck check, parallel::ThreadPool* pool)
{
    const auto fixed = in.take(VK_FIXED_BYTES, "the verifying key");
    if (!fixed) return std::unexpected(fixed.error());
    VerifyingKey vk;
    // Shared by both lambdas, which advance it by the size of the point they decode. The six calls
    // below must therefore keep the file order, in which G1 and G2 points alternate unevenly.
    std::size_t off = 0;
    auto next_g1 = [&](G1Affine& out, const char* name) -> Result<void> {
        auto p = g1_at(fixed->subspan(off), check);
        off += G1_UNCOMPRESSED_BYTES;
        if (!p) return fail(std::string(name) + ": " + p.error().message);
        out = *p;
        return {};
    };
    auto next_g2 = [&](G2Affine& out, const char* name) -> Result<void> {
        auto p = g2_at(fixed->subspan(off), check);
        off += G2_UNCOMPRESSED_BYTES;
        if (!p) return fail(std::string(name) + ": " + p.error().message);
        out = *p;
        return {};
    };
    if (auto r = next_g1(vk.alpha_g1, "alpha_g1"); !r) return std::unexpected(r.error());
    if (auto r = next_g1(vk.beta_g1, "beta_g1"); !r) return std::unexpected(r.error());
    if (auto r = next_g2(vk.beta_g2, "beta_g2"); !r) return std::unexpected(r.error());
    if (auto r = next_g2(vk.gamma_g2, "gamma_g2"); !r) return std::unexpected(r.error());
    if (auto r = next_g1(vk.delta_g1, "delta_g1"); !r) return std::unexpected(r.error());
    if (auto r = next_g2(vk.delta_g2, "delta_g2"); !r) return std::unexpected(r.error());

    const auto n = in.u32("ic");
    if (!n) return std::unexpected(n.error());
    auto ic = read_points<G1Affine, G1_UNCOMPRESSED_BYTES>(in, *n, "ic", check, pool, g1_at);
    if (!ic) return std::unexpected(ic.error());
    vk.ic = std::move(*ic);
    return vk;
}

Result<std::vector<G1Affine>> g1_vector(Cursor& in, const char* what, SubgroupCheck check,
                                        parallel::ThreadPool* pool)
{
    const auto n = in.u32(what);
    if (!n) return std::unexpected(n.error());
    return read_points<G1Affine, G1_UNCOMPRESSED_BYTES>(in, *n, what, check, pool, g1_at);
}

}  // namespace

// b is taken from b_g1 alone; b_g2 is expected to have the same length.
ParameterShape shape_of(const Parameters& p)
{
    return {p.vk.ic.size(), p.h.size(), p.l.size(), p.a.size(), p.b_g1.size()};
}

ParameterShape required_shape(const ConstraintCounter& circuit)
{
    // The smallest power of two that holds the constraints plus one per input: 5 constraints and 2
    // inputs need 7, so m = 8 and h has 7 entries.
    std::size_t m = 1;
    while (m < circuit.num_constraints() + circuit.num_inputs()) m <<= 1;
    const DensityTracker& d = circuit.density();
    // All inputs count towards a, because the added input constraints place each of them in A;
    // auxiliaries count only if the density marked them.
    return {circuit.num_inputs(), m - 1, circuit.num_aux(), circuit.num_inputs() + d.a_aux_count(),
            d.b_input_count() + d.b_aux_count()};
}

std::size_t encoded_size(const ParameterShape& s, std::size_t contributions)
{
    // The six 4-byte lengths belong to ic, h, l, a, b_g1 and b_g2. s.b is counted twice below,
    // once at G1 size and once at G2 size.
    std::size_t size = VK_FIXED_BYTES + 6 * 4;
    size += (s.ic + s.h + s.l + s.a + s.b) * G1_UNCOMPRESSED_BYTES + s.b * G2_UNCOMPRESSED_BYTES;
    // Zero contributions means no trailer at all, not an empty one.
    if (contributions > 0) size += TRAILER_HASH_BYTES + 4 + contributions * CONTRIBUTION_BYTES;
    return size;
}

// Stops after ic and does not look at what follows, so the bytes of a whole parameter file can be
// passed. Subgroup checks are on, and decoding stays on the calling thread.
Result<VerifyingKey> read_verifying_key(std::span<const std::uint8_t> bytes)
{
    Cursor in(bytes);
    return read_vk(in, SubgroupCheck::yes, nullptr);
}

Result<Parameters> read_parameters(std::span<const std::uint8_t> bytes, SubgroupCheck check,
                                   parallel::ThreadPool* pool)
{
    Cursor in(bytes);
    Parameters p;
    auto vk = read_vk(in, check, pool);
    if (!vk) return std::unexpected(vk.error());
    p.vk = std::move(*vk);

    // The list order is the file order of the three vectors.
    for (auto [vec, name] : {std::pair{&p.h, "h"}, std::pair{&p.l, "l"}, std::pair{&p.a, "a"}}) {
        auto v = g1_vector(in, name, check, pool);
        if (!v) return std::unexpected(v.error());
        *vec = std::move(*v);
    }
    auto b_g1 = g1_vector(in, "b_g1", check, pool);
    if (!b_g1) return std::unexpected(b_g1.error());
    p.b_g1 = std::move(*b_g1);
    const auto n = in.u32("b_g2");
    if (!n) return std::unexpected(n.error());
    // Compared before decoding, so a mismatch fails without the cost of reading the G2 points.
    if (*n != p.b_g1.size()) return fail("b_g2 and b_g1 differ in length");
    auto b_g2 = read_points<G2Affine, G2_UNCOMPRESSED_BYTES>(in, *n, "b_g2", check, pool, g2_at);
    if (!b_g2) return std::unexpected(b_g2.error());
    p.b_g2 = std::move(*b_g2);

    // Nothing, or exactly the ceremony trailer, may follow.
    if (in.remaining() > 0) {
        if (!in.take(TRAILER_HASH_BYTES, "the ceremony trailer")) return fail("parameters end inside the ceremony trailer");
        const auto k = in.u32("the ceremony contributions");
        if (!k) return std::unexpected(k.error());
        // Equality rather than a lower bound also turns down extra bytes after the last
        // contribution. The trailer is measured and passed over; nothing from it is stored in the
        // result.
        if (in.remaining() != std::size_t{*k} * CONTRIBUTION_BYTES)
            return fail("the ceremony trailer does not match the length of the parameters");
    }
    return p;
}

}  // namespace protocol::groth16
