#include "tools/regtest_node/src/genesis.hpp"

#include "chain_protocol/src/value/txid.hpp"

namespace regtest {

namespace {

// Version 4, no previous block, the Merkle root of the coinbase below,
// reserved field zero, time, bits, nonce 9, solution.
constexpr std::string_view GENESIS_HEADER =
    "04000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "db4d7a85b768123f1dff1d4c4cece70083b2d27e117b4ac2e31d087988a5eac4"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "dae5494d"
    "0f0f0f20"
    "0900000000000000000000000000000000000000000000000000000000000000"
    "24"
    "01936b7db1eb4ac39f151b8704642d0a8bda13ec547d54cd5e43ba142fc6d8877cab07b3";

// One transaction: the coinbase with the "Zcash" + BLAKE2s timestamp text,
// paying nothing.
constexpr std::string_view GENESIS_TRANSACTIONS =
    "01"
    "01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff4d04ffff071f0104455a6361"
    "736830623963346565663862376363343137656535303031653335303039383462366665613335363833613763616331343161303433"
    "633432303634383335643334ffffffff010000000000000000434104678afdb0fe5548271967f1a67130b7105cd6a828e03909a67962"
    "e0ea1f61deb649f6bc3f4cef38c4f35504e51ec112de5c384df7ba0b8d578a4c702b6bf11d5fac00000000";

}  // namespace

std::vector<std::uint8_t> regtest_genesis_block()
{
    std::string hex(GENESIS_HEADER);
    hex += GENESIS_TRANSACTIONS;
    return *chain::from_hex(hex);
}

}  // namespace regtest
