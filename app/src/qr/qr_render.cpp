#include "app/src/qr/qr_render.hpp"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace app {

namespace {

struct QrcodeFree {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

constexpr std::size_t MAX_INPUT_BYTES = 1 << 16;

std::string refusal_reason(int error_number)
{
    switch (error_number) {
    case ERANGE: return "data too long";
    case ENOMEM: return "out of memory";
    default: return "invalid character";
    }
}

}  // namespace

std::expected<QrModules, std::string> render_qr(std::string_view bytes)
{
    // Far beyond what any version holds (and within the encoder's int sizes).
    if (bytes.size() > MAX_INPUT_BYTES) return std::unexpected("QR encoding failed: data too long");
    errno = 0;
    std::unique_ptr<QRcode, QrcodeFree> code;
    if (bytes.find('\0') == std::string_view::npos) {
        // The encoder splits the text into numeric, alphanumeric and byte
        // segments itself; it reads a NUL-terminated text.
        const std::string text(bytes);
        code.reset(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    } else {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        code.reset(QRcode_encodeData(static_cast<int>(bytes.size()), data, 0, QR_ECLEVEL_M));
    }
    if (!code) return std::unexpected("QR encoding failed: " + refusal_reason(errno));

    const auto width = static_cast<std::uint64_t>(code->width);
    QrModules out;
    out.size = width + 2 * QR_QUIET_ZONE;
    out.modules.assign(out.size * out.size, '0');
    for (std::uint64_t row = 0; row < width; ++row) {
        for (std::uint64_t col = 0; col < width; ++col) {
            // Bit 0 of each module byte is set for a dark module.
            if (code->data[row * width + col] & 1)
                out.modules[(row + QR_QUIET_ZONE) * out.size + col + QR_QUIET_ZONE] = '1';
        }
    }
    return out;
}

}  // namespace app
