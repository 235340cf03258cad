#include "platform/src/random.hpp"

#include <sodium.h>

#include <cstdlib>

namespace platform {

namespace {
struct SodiumInit {
    SodiumInit()
    {
        // Without a working random source no key may be made; stopping is the only safe answer.
        if (sodium_init() < 0) std::abort();
    }
};
}  // namespace

void random_bytes(std::span<std::uint8_t> out) noexcept
{
    static SodiumInit init;
    if (!out.empty()) randombytes_buf(out.data(), out.size());
}

}  // namespace platform
