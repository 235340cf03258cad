#pragma once
// One address of the sync's look-ahead window.

#include <cstdint>
#include <string>

namespace wallet {

struct WindowAddress {
    std::uint32_t index = 0;  // the child index on its chain
    std::uint8_t chain = 0;   // 0 external (receive), 1 internal (change)
    std::string address;      // the P2PKH address text

    bool operator==(const WindowAddress&) const = default;
};

}  // namespace wallet
