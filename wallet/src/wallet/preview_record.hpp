#pragma once
// What a preview shows (Preview) and what the engine keeps of it until it
// is confirmed (StoredPreview): the plan, the recipient and the figures the
// confirmation checks again.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/shield/sapling_plan.hpp"
#include "wallet/src/tx/transparent_plan.hpp"

namespace wallet {

inline constexpr std::string_view PREVIEW_KIND_TRANSPARENT = "transparent";  // funded by UTXOs
inline constexpr std::string_view PREVIEW_KIND_SHIELDED = "shielded";        // funded by Sapling notes
inline constexpr std::string_view PREVIEW_KIND_SHIELD = "shield";            // shielding

struct Preview {
    std::string id;  // 32 lowercase hex digits from 16 random bytes
    std::string to;  // the recipient as given, trimmed; a shield's is the Sapling change address
    std::string kind;
    std::optional<std::string> change_address;  // only when change > 0
    std::optional<std::string> memo;            // a Sapling recipient's text memo
    std::uint64_t amount = 0;
    std::uint64_t fee = 0;
    std::uint64_t change = 0;
    std::uint64_t total = 0;  // transparent inputs plus notes
    std::uint64_t dust = 0;   // transparent plans only
    std::uint32_t inputs = 0;
    std::uint32_t notes = 0;
    std::uint32_t expiry_height = 0;  // tip + 41
    bool sweep = false;               // sweeps and shields

    bool operator==(const Preview&) const = default;
};

// A transparent plan with its parsed recipient and, with change, the index
// of the internal key whose address the preview showed.
struct TransparentPreviewPlan {
    TransparentPlan plan;
    TransparentAddress recipient;
    std::optional<std::uint32_t> change_index;
};

struct StoredPreview {
    Preview preview;
    std::variant<TransparentPreviewPlan, SaplingPlan> plan;
    std::uint64_t created = 0;        // unix seconds; 0 when the clock reads before 1970
    std::uint32_t target_height = 0;  // tip + 1
};

}  // namespace wallet
