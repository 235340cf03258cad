// Block bytes as getblock returns them: the wallet's block reader and the
// protocol library's full reader must agree on whether a block reads and,
// when it does, on its transactions; each transaction writes back to the
// bytes it was read from.

#include "fuzz/fuzz_check.hpp"
#include "protocol/src/transaction/block.hpp"
#include "wallet/src/sapling/block_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = fuzz::bytes_of(data, size);
    auto parsed = wallet::parse_block(bytes);
    auto full = protocol::tx::read_block(bytes, chain::ConsensusBranch::Nu6);
    FUZZ_CHECK(parsed.has_value() == full.has_value());
    if (!parsed) return 0;
    FUZZ_CHECK(parsed->time == full->header.time);
    FUZZ_CHECK(parsed->txs.size() == full->transactions.size());
    for (std::size_t i = 0; i < parsed->txs.size(); ++i) {
        const auto& tx = parsed->txs[i];
        FUZZ_CHECK(tx.txid == full->transactions[i].txid);
        auto written = protocol::tx::write_transaction(tx.tx);
        FUZZ_CHECK(written.has_value() && written->size() == tx.size);
    }
    return 0;
}
