#include "protocol/src/jubjub/sqrt_ratio.hpp"

#include <array>
#include <cstdint>

namespace protocol::jubjub {

namespace {

static_assert(Fr::TWO_ADICITY == 32);

// g = Fr::root_of_unity(), of order 2^32: power[m][j] = g^(j 2^(8m)), and a
// lookup from each 2^8-th root of unity g^(j 2^24) back to j.
struct RootTables {
    std::array<std::array<Fr, 256>, 4> power;
    // Open addressing on the low Montgomery limb; 256 of 1024 slots used.
    struct Slot {
        std::uint64_t key = 0;
        std::int16_t j = -1;
    };
    std::array<Slot, 1024> slots;

    RootTables()
    {
        Fr base = Fr::root_of_unity();
        for (auto& row : power) {
            row[0] = Fr::one();
            for (std::size_t j = 1; j < 256; ++j) row[j] = row[j - 1] * base;
            base = row[255] * base;  // base^256
        }
        for (std::size_t j = 0; j < 256; ++j) {
            const std::uint64_t key = power[3][j].montgomery_limbs()[0];
            std::size_t i = key % slots.size();
            while (slots[i].j >= 0) i = (i + 1) % slots.size();
            slots[i] = {key, static_cast<std::int16_t>(j)};
        }
    }

    // j with x = g^(j 2^24); none when x is not a 2^8-th root of unity.
    std::optional<unsigned> log_of_256th_root(const Fr& x) const
    {
        const std::uint64_t key = x.montgomery_limbs()[0];
        for (std::size_t i = key % slots.size(); slots[i].j >= 0; i = (i + 1) % slots.size()) {
            if (slots[i].key == key && power[3][static_cast<std::size_t>(slots[i].j)] == x)
                return static_cast<unsigned>(slots[i].j);
        }
        return std::nullopt;
    }
};

const RootTables& root_tables()
{
    static const RootTables tables;
    return tables;
}

Fr square_times(Fr x, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) x = x.square();
    return x;
}

}  // namespace

SqrtRatioPowers sqrt_ratio_powers(const Fr& num, const Fr& den)
{
    // den^(2^32 - 1) by an addition chain, then
    // w = (num den^(2^33 - 1))^((T - 1) / 2) den^(2^32 - 1) = a^((T - 1) / 2) / den,
    // because den^(2^32 T) = 1.
    const Fr d2 = den.square() * den;                    // 2^2 - 1
    const Fr d4 = square_times(d2, 2) * d2;              // 2^4 - 1
    const Fr d8 = square_times(d4, 4) * d4;              // 2^8 - 1
    const Fr d16 = square_times(d8, 8) * d8;             // 2^16 - 1
    const Fr d32 = square_times(d16, 16) * d16;          // 2^32 - 1
    const Fr z = num * (d32.square() * den);             // num den^(2^33 - 1)
    const Fr w = z.pow_var(Fr::T_MINUS_1_HALF) * d32;
    const Fr x = w * num;                                // a^((T + 1) / 2)
    SqrtRatioPowers out{x, {x * w * den, Fr::zero(), Fr::zero(), Fr::zero()}};  // a^T, a 2^32-th root of unity
    for (std::size_t k = 1; k < 4; ++k) out.b[k] = square_times(out.b[k - 1], 8);
    return out;
}

std::optional<Fr> sqrt_ratio_var(const Fr& num, const Fr& den)
{
    if (num.is_zero()) return Fr::zero();
    return sqrt_ratio_from_powers_var(num, den, sqrt_ratio_powers(num, den));
}

std::optional<Fr> sqrt_ratio_from_powers_var(const Fr& num, const Fr& den, const SqrtRatioPowers& powers)
{
    if (num.is_zero()) return Fr::zero();
    const Fr& x = powers.x;
    const std::array<Fr, 4>& b_powers = powers.b;

    // t with b g^t = 1 (b = a^T), 8 bits at a time from the lowest: the bits
    // found so far cancel in b^(2^(8k)), leaving a 2^8-th root of unity.
    const RootTables& tables = root_tables();
    std::uint32_t t = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        Fr y = b_powers[3 - k];
        for (std::size_t i = 0; i < k; ++i) y = y * tables.power[3 - k + i][(t >> (8 * i)) & 255];
        const auto j = tables.log_of_256th_root(y);
        if (!j) return std::nullopt;
        t |= ((256 - *j) & 255u) << (8 * k);
    }
    // (x g^(t/2))^2 = a b g^t = a when a is a square (then t is even).
    const std::uint32_t half = t >> 1;
    Fr root = x;
    for (std::size_t m = 0; m < 4; ++m) {
        const std::uint32_t j = (half >> (8 * m)) & 255;
        if (j != 0) root = root * tables.power[m][j];
    }
    if (!(root.square() * den == num)) return std::nullopt;
    return root;
}

}  // namespace protocol::jubjub
