/*
 * Inverts a whole span with one field inversion: for a, b, c the prefixes are 1, a, ab, and
 * 1/(abc) times ab gives 1/c.
 */
#include "protocol/src/circuit/point_values.hpp"

#include <cassert>

namespace protocol::circuit {

bool batch_invert(std::span<Fr> values)
{
    if (values.empty()) return true;
    std::vector<Fr> prefix(values.size());
    Fr acc = Fr::one();
    for (std::size_t i = 0; i < values.size(); ++i) {
        prefix[i] = acc;
        acc *= values[i];
    }
    const auto inv = acc.invert();
    if (!inv) return false;
    Fr running = *inv;
    for (std::size_t i = values.size(); i-- > 0;) {
        // Saved because the slot is overwritten before its factor is cancelled from the running
        // inverse.
        const Fr original = values[i];
        values[i] = running * prefix[i];
        running *= original;
    }
    return true;
}

}  // namespace protocol::circuit
