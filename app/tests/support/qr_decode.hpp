#pragma once
// Reads a module grid back with zbarimg: the grid is written as a greyscale
// image (a few pixels per module) and the decoded text is returned.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace app_tests {

// A binary PGM of the grid, dark modules black, `scale` pixels per module.
inline void write_qr_pgm(const std::filesystem::path& file, const std::string& modules, std::size_t size,
                         std::size_t scale = 4)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "P5\n" << size * scale << " " << size * scale << "\n255\n";
    for (std::size_t row = 0; row < size * scale; ++row)
        for (std::size_t col = 0; col < size * scale; ++col)
            out.put(modules[(row / scale) * size + col / scale] == '1' ? '\0' : static_cast<char>(255));
}

// The text zbarimg decodes from the image; none when it finds no symbol.
inline std::optional<std::string> zbar_decode(const std::filesystem::path& image)
{
    const std::string command = "zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + image.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    if (!text.empty() && text.back() == '\n') text.pop_back();  // zbarimg ends each symbol with a line feed
    return text;
}

}  // namespace app_tests
