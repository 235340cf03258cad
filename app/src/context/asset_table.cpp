/*
 * Looks up embedded files by key and decompresses them on request. The lookup is a binary search,
 * and the bytes then pass through a streaming Brotli decoder in fixed-size pieces. Decompressed
 * data is not kept, so each call decodes again. The key's ending alone decides the content type
 * and whether the file counts as a page.
 */
#include "app/src/context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace app {

namespace {

constexpr std::size_t DECODE_BUFFER = 4096;

bool ends_with(std::string_view text, std::string_view tail) noexcept
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) noexcept
{
    // Binary search depends on the entries being sorted by byte order of the key; an entry out of
    // place may not be found.
    const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                                     [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first key not below the wanted one, so equality still has to be
    // checked.
    if (it == table.entries.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::vector<std::uint8_t>> asset_bytes(const AssetTable& table, std::string_view key)
{
    const AssetEntry* entry = find_asset(table, key);
    if (!entry) return std::nullopt;
    // Owning the decoder here releases it on every return path, including the failures below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(entry->compressed.size());
    std::array<std::uint8_t, DECODE_BUFFER> in_buffer{};
    std::array<std::uint8_t, DECODE_BUFFER> out_buffer{};
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = in_buffer.data();
    for (;;) {
        // Input is refilled only once the decoder has used it up, so unread bytes are not
        // overwritten. A 10000-byte stream arrives as 4096, 4096 and 1808 bytes.
        if (available_in == 0 && consumed < entry->compressed.size()) {
            const std::size_t n = std::min(DECODE_BUFFER, entry->compressed.size() - consumed);
            std::copy_n(entry->compressed.data() + consumed, n, in_buffer.data());
            consumed += n;
            available_in = n;
            next_in = in_buffer.data();
        }
        std::size_t available_out = out_buffer.size();
        std::uint8_t* next_out = out_buffer.data();
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Output is collected before the result is examined, because a call that asks for more
        // input or space, or finishes, may have produced bytes.
        out.insert(out.end(), out_buffer.data(), next_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes left after the end of the stream make the asset invalid; an entry must be
            // exactly one stream.
            if (available_in != 0 || consumed != entry->compressed.size()) return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The decoder wants more but nothing is left, so the stream is truncated. Returning
            // here also keeps the loop from running forever; an empty entry ends this way.
            if (consumed == entry->compressed.size()) return std::nullopt;
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
        default: return std::nullopt;
        }
    }
}

bool is_page_key(std::string_view key) noexcept { return ends_with(key, ".html"); }

std::string_view content_type_for(std::string_view key) noexcept
{
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Kind, 11> KINDS{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".woff2", "application/font-woff"},
        {".woff", "application/font-woff"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain"},
        {".png", "image/png"},
        {".ico", "image/vnd.microsoft.icon"},
        {".json", "application/json"},
        {".webp", "image/webp"},
    }};
    // The whole ending is compared, dot included, so ".json" does not match ".js" and the order of
    // the table does not matter. The comparison is case-sensitive.
    for (const auto& kind : KINDS)
        if (ends_with(key, kind.extension)) return kind.type;
    return "application/octet-stream";
}

}  // namespace app
