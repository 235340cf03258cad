#pragma once
// A text as a QR code: one symbol at error-correction level M in the
// smallest version that holds it, with a quiet zone of four light modules on
// every side, as a grid of "1" (dark) and "0" (light) characters.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::uint64_t QR_QUIET_ZONE = 4;

struct QrModules {
    std::string modules;    // size × size characters, row by row from the top
    std::uint64_t size = 0;  // modules per side, quiet zone included
};

// The bytes are encoded unchanged. On refusal: "QR encoding failed: " and
// the encoder's reason ("data too long" beyond version 40 at level M).
std::expected<QrModules, std::string> render_qr(std::string_view bytes);

}  // namespace app
