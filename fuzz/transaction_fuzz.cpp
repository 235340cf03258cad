// Transaction bytes as a node sends them: read under the chain's branch; a
// transaction that reads must write back to exactly the bytes it took, and
// reading those bytes alone gives the same transaction and id.

#include <algorithm>

#include "fuzz/fuzz_check.hpp"
#include "protocol/src/transaction/transaction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = fuzz::bytes_of(data, size);
    auto read = protocol::tx::read_transaction_prefix(bytes, chain::ConsensusBranch::Nu6);
    if (!read) return 0;
    FUZZ_CHECK(read->size > 0 && read->size <= size);
    auto written = protocol::tx::write_transaction(read->tx);
    FUZZ_CHECK(written.has_value());
    FUZZ_CHECK(std::ranges::equal(*written, bytes.first(read->size)));
    auto whole = protocol::tx::read_transaction(bytes.first(read->size), chain::ConsensusBranch::Nu6);
    FUZZ_CHECK(whole.has_value());
    FUZZ_CHECK(whole->tx == read->tx && whole->txid == read->txid);
    return 0;
}
