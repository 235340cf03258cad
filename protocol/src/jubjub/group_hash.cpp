#include "protocol/src/jubjub/group_hash.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/src/hash/blake2.hpp"

namespace protocol::jubjub {

namespace {

constexpr std::string_view URS = "096b36a5804bfacef1691e173c366a47ff5ba84a44f26ddd7e8d9f79d5b42df0";

std::span<const std::uint8_t> bytes_of(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Point find_or_die(std::string_view personalisation, std::span<const std::uint8_t> message)
{
    auto p = find_group_hash(personalisation, message);
    // The Sapling generators all exist (the first counter succeeds for each).
    if (!p) std::abort();
    return *p;
}

struct Generators {
    std::array<Point, 6> fixed;
    std::array<Point, PEDERSEN_GENERATORS> pedersen;

    Generators()
    {
        const std::uint8_t r = 'r', v = 'v';
        fixed[static_cast<std::size_t>(Generator::spending_key)] = find_or_die("Zcash_G_", {});
        fixed[static_cast<std::size_t>(Generator::proof_generation_key)] = find_or_die("Zcash_H_", {});
        fixed[static_cast<std::size_t>(Generator::nullifier_position)] = find_or_die("Zcash_J_", {});
        fixed[static_cast<std::size_t>(Generator::note_commitment_randomness)] =
            find_or_die("Zcash_PH", std::span<const std::uint8_t>(&r, 1));
        fixed[static_cast<std::size_t>(Generator::value_commitment_value)] =
            find_or_die("Zcash_cv", std::span<const std::uint8_t>(&v, 1));
        fixed[static_cast<std::size_t>(Generator::value_commitment_randomness)] =
            find_or_die("Zcash_cv", std::span<const std::uint8_t>(&r, 1));
        for (std::size_t i = 0; i < PEDERSEN_GENERATORS; ++i) {
            const std::array<std::uint8_t, 4> le32{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                                   static_cast<std::uint8_t>(i >> 16),
                                                   static_cast<std::uint8_t>(i >> 24)};
            pedersen[i] = find_or_die("Zcash_PH", le32);
        }
    }
};

const Generators& generators()
{
    static const Generators g;
    return g;
}

}  // namespace

std::optional<Point> group_hash(std::string_view personalisation, std::span<const std::uint8_t> message)
{
    hash::Blake2sPersonal h(personalisation);
    h.update(bytes_of(URS)).update(message);
    const auto digest = h.finish();
    auto p = Point::from_bytes(digest);
    if (!p) return std::nullopt;
    Point q = p->mul_by_cofactor();
    if (q.is_identity()) return std::nullopt;
    return q;
}

std::optional<Point> find_group_hash(std::string_view personalisation, std::span<const std::uint8_t> message)
{
    std::vector<std::uint8_t> m(message.begin(), message.end());
    m.push_back(0);
    for (unsigned i = 0; i < 256; ++i) {
        m.back() = static_cast<std::uint8_t>(i);
        if (auto p = group_hash(personalisation, m)) return p;
    }
    return std::nullopt;
}

const Point& generator(Generator g)
{
    return generators().fixed[static_cast<std::size_t>(g)];
}

const FixedBaseTable& generator_table(Generator g)
{
    struct Tables {
        std::array<std::unique_ptr<FixedBaseTable>, 6> t;
        std::array<std::once_flag, 6> once;
    };
    static Tables tables;
    const auto i = static_cast<std::size_t>(g);
    std::call_once(tables.once[i], [&] { tables.t[i] = std::make_unique<FixedBaseTable>(generator(g)); });
    return *tables.t[i];
}

const Point& pedersen_generator(std::size_t i)
{
    return generators().pedersen.at(i);
}

}  // namespace protocol::jubjub
