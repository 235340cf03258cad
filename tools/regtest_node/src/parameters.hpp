#pragma once
// The Groth16 keys the node works with. The Output parameters are the
// published sapling-output.params, checked against its published BLAKE2b-512
// digest before use; the node proves shielded coinbase outputs with them and
// verifies every Output proof under their key. The Spend verifying key comes
// from a file that the node's starter names (tests give a generated one, see
// test_spend_params.hpp); without it the node accepts no Sapling spend.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/src/groth16/parameters.hpp"

namespace regtest {

inline constexpr std::string_view SAPLING_OUTPUT_BLAKE2B =
    "657e3d38dbb5cb5e7dd2970e8b03d69b4787dd907285b5a7f0790dcc8072f60b"
    "f593b32cc2d1c030e00ff5ae64bf84c5c3beb84ddc841d48264b4a171744d028";

// The verifying key of the Output parameter file, after the digest check.
[[nodiscard]] std::expected<protocol::groth16::VerifyingKey, std::string> output_verifying_key(
    const std::filesystem::path& file);

// The whole Output parameter file, read and checked once per process and
// path, then shared.
[[nodiscard]] std::expected<std::shared_ptr<const protocol::groth16::Parameters>, std::string> output_parameters(
    const std::filesystem::path& file);

}  // namespace regtest
