#pragma once
// Consensus branches with their ids, and the branch rule of this chain:
// height 0 is Sprout, every later height is Nu6 (Canopy is active from 1).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace chain {

enum class ConsensusBranch : std::uint8_t {
    Sprout = 0,
    Overwinter = 1,
    Sapling = 2,
    Blossom = 3,
    Heartwood = 4,
    Canopy = 5,
    Nu5 = 6,
    Nu6 = 7,
    Nu6_1 = 8,
    Nu6_2 = 9,
    Nu6_3 = 10,
};

inline constexpr std::array<std::uint32_t, 11> CONSENSUS_BRANCH_IDS{
    0x00000000, 0x5BA81B19, 0x76B809BB, 0x2BB40E60, 0xF5B9230B, 0xE9FF75A6,
    0xC2D6D0B4, 0x01524D5A, 0x4DEC4DF0, 0x5437F330, 0x37A5165B,
};

constexpr std::uint32_t branch_id(ConsensusBranch b) noexcept
{
    return CONSENSUS_BRANCH_IDS[static_cast<std::size_t>(b)];
}

constexpr std::optional<ConsensusBranch> branch_from_id(std::uint32_t id) noexcept
{
    for (std::size_t i = 0; i < CONSENSUS_BRANCH_IDS.size(); ++i)
        if (CONSENSUS_BRANCH_IDS[i] == id) return static_cast<ConsensusBranch>(i);
    return std::nullopt;
}

constexpr ConsensusBranch branch_for_height(std::uint32_t height) noexcept
{
    return height == 0 ? ConsensusBranch::Sprout : ConsensusBranch::Nu6;
}

// ZIP-212 after Canopy's activation at height 1 with a 32256-block grace period.
enum class Zip212 : std::uint8_t { Off, GracePeriod, Enforced };

inline constexpr std::uint32_t CANOPY_ACTIVATION_HEIGHT = 1;
inline constexpr std::uint32_t ZIP212_GRACE_PERIOD = 32256;

constexpr Zip212 zip212_for_height(std::uint32_t height) noexcept
{
    if (height < CANOPY_ACTIVATION_HEIGHT) return Zip212::Off;
    if (height < CANOPY_ACTIVATION_HEIGHT + ZIP212_GRACE_PERIOD) return Zip212::GracePeriod;
    return Zip212::Enforced;
}

}  // namespace chain
