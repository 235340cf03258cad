// Groth16 parameter files (the Sapling parameters). Parameters that read
// write back to the bytes they were read from (less a ceremony trailer), and
// the verifying key read alone is the one at their front.

#include <algorithm>

#include "fuzz/fuzz_check.hpp"
#include "protocol/src/groth16/generator.hpp"
#include "protocol/src/groth16/parameters.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace g = protocol::groth16;
    const auto bytes = fuzz::bytes_of(data, size);
    auto vk = g::read_verifying_key(bytes);
    auto params = g::read_parameters(bytes);
    if (!params) return 0;
    FUZZ_CHECK(vk.has_value());
    FUZZ_CHECK(vk->alpha_g1 == params->vk.alpha_g1 && vk->delta_g2 == params->vk.delta_g2 &&
               std::ranges::equal(vk->ic, params->vk.ic));
    const auto written = g::write_parameters(*params);
    FUZZ_CHECK(written.size() <= size && std::ranges::equal(written, bytes.first(written.size())));
    return 0;
}
