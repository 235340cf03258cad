// Memos: the bytes as a memo text typed by the user, and the same bytes as a
// received memo field (zero-padded to 512 bytes). A text memo's field decodes
// to the same text, less any zero bytes at its end (the field's padding
// cannot tell them apart); a field that decodes encodes back to the same
// field.

#include "chain_protocol/src/memo/memo.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto text = fuzz::text_of(data, size);
    auto memo = chain::memo_from_text(text);
    if (memo) {
        auto decoded = chain::decode_memo(chain::encode_memo(*memo));
        FUZZ_CHECK(decoded.has_value());
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        if (text.empty() || std::holds_alternative<chain::DecodedMemo::Empty>(memo->value))
            FUZZ_CHECK(*decoded == *memo || *decoded == chain::DecodedMemo{chain::DecodedMemo::Text{}});
        else
            FUZZ_CHECK(*decoded == chain::DecodedMemo{chain::DecodedMemo::Text{std::string(text)}});
    }

    auto field = chain::memo_from_slice(fuzz::bytes_of(data, size));
    if (!field) {
        FUZZ_CHECK(size > chain::MEMO_SIZE);
        return 0;
    }
    auto decoded = chain::decode_memo(*field);
    if (decoded) FUZZ_CHECK(chain::encode_memo(*decoded) == *field);
    return 0;
}
