/*
 * Finds test files below one folder, reads them whole, and converts between hex text and bytes. A
 * missing file or malformed hex throws std::runtime_error, so a test never goes on with partial
 * data.
 */
#pragma once
// Access to the shared reference data (../shared/testdata) from tests.
// VORLANE_TESTDATA overrides the folder; the build fixes the default.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline std::filesystem::path testdata_dir()
{
    // A variable that is set but empty counts as unset and falls through to the built-in folder.
    if (const char* env = std::getenv("VORLANE_TESTDATA"); env && *env) return env;
    return VORLANE_TESTDATA_DIR;
}

inline std::filesystem::path testdata_path(const std::string& relative)
{
    return testdata_dir() / relative;
}

inline std::string read_testdata(const std::string& relative)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends.
    std::ifstream in(testdata_path(relative), std::ios::binary);
    if (!in) throw std::runtime_error("missing test data: " + relative);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<unsigned char> from_hex(const std::string& hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("bad hex in test data");
    };
    // Two digits make one byte, so an odd length is refused before the loop reads pairs.
    if (hex.size() % 2) throw std::runtime_error("odd hex in test data");
    std::vector<unsigned char> out(hex.size() / 2);
    // For "1f" this gives 1 * 16 + 15 = 31.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    return out;
}

inline std::string to_hex(const unsigned char* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // The high half comes first and a leading zero is kept, so 0x0A becomes "0a".
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// For containers with data() and size(). The elements must be one byte wide, because size() is
// passed on as the byte count.
template <class Bytes>
std::string to_hex(const Bytes& b)
{
    return to_hex(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

}  // namespace testsupport
