#pragma once
// The pages, scripts, styles, fonts and images compiled into the program:
// each file of the interface folder stored as one Brotli stream under its
// key ("/" and its path inside the folder), with the SHA-256 hash sources
// of the scripts for the pages' policy. Generated when the program is built.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace app {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
};

struct AssetTable {
    std::span<const AssetEntry> entries;      // sorted by key
    std::span<const std::string_view> script_hashes;  // "'sha256-<Base64>'", one per script
};

// The program's own table, generated from the interface folder.
const AssetTable& embedded_assets();

// The entry whose key equals `key` exactly; no allocation.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key) noexcept;

// The entry's bytes decompressed; none when the key is absent or its stream
// does not decompress.
std::optional<std::vector<std::uint8_t>> asset_bytes(const AssetTable& table, std::string_view key);

// Whether the key names a page (ends in ".html").
bool is_page_key(std::string_view key) noexcept;

// The content type by the key's extension.
std::string_view content_type_for(std::string_view key) noexcept;

}  // namespace app
