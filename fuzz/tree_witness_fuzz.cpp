// Sapling tree and witness forms, as the node's tree-state answer and the
// stored records hold them. The first byte chooses the form (even: tree,
// odd: witness); the rest is the form. The protocol reader takes a prefix and
// writes it back exactly; the stored-record reader takes the whole form or
// refuses it, so what it accepts writes back to the same hex.

#include <algorithm>

#include "fuzz/fuzz_check.hpp"
#include "protocol/src/encoding/byte_reader.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "wallet/src/records/hex_forms.hpp"

namespace {

namespace ps = protocol::sapling;

template <class Form>
void check_form(std::span<const std::uint8_t> bytes)
{
    const auto& hashing = ps::sapling_hashing();
    protocol::encoding::ByteReader in(bytes);
    auto read = Form::read(in, hashing);
    if (read) {
        const auto written = read->serialize();
        FUZZ_CHECK(std::ranges::equal(written, bytes.first(in.position())));
        auto again = Form::parse(written, hashing);
        FUZZ_CHECK(again.has_value() && *again == *read);
    }

    const std::string hex = fuzz::hex_of(bytes);
    if constexpr (std::is_same_v<Form, ps::CommitmentTree>) {
        auto stored = wallet::parse_stored_tree(hex, hashing);
        if (stored) FUZZ_CHECK(wallet::stored_tree_hex(*stored) == hex);
    } else {
        auto stored = wallet::parse_stored_witness(hex, hashing);
        if (stored) FUZZ_CHECK(wallet::stored_witness_hex(*stored) == hex);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const auto form = fuzz::bytes_of(data + 1, size - 1);
    if (data[0] % 2 == 0) check_form<ps::CommitmentTree>(form);
    else check_form<ps::IncrementalWitness>(form);
    return 0;
}
