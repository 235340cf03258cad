// The wallet record, the decrypted text of a wallet file: a record that
// reads writes back to a text that reads to the same record, and writing
// that record again gives the same text.

#include "fuzz/fuzz_check.hpp"
#include "wallet/src/records/wallet_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto record = wallet::read_wallet_data(fuzz::bytes_of(data, size));
    if (!record) {
        FUZZ_CHECK(!record.error().empty());
        return 0;
    }
    auto written = wallet::write_wallet_data(*record);
    if (!written) return 0;  // a cookie path without a UTF-8 form
    auto again = wallet::read_wallet_data(fuzz::bytes_of(written->view()));
    FUZZ_CHECK(again.has_value() && *again == *record);
    auto rewritten = wallet::write_wallet_data(*again);
    FUZZ_CHECK(rewritten.has_value() && rewritten->view() == written->view());
    return 0;
}
