#pragma once
// Groth16 parameters for the Sapling Spend circuit made from a fixed, public
// seed by the protocol library's test set-up. Anyone who knows the seed can
// forge Spend proofs under them, so only tests ever choose them: the node
// takes their verifying key from a file named on its command line, and the
// wallet never reads such a setting. (Output proofs always use the published
// sapling-output.params.)

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/src/groth16/parameters.hpp"

namespace regtest {

// The seed of the test set-up.
inline constexpr std::string_view TEST_SPEND_SEED = "vorlane regtest spend parameters";

// Generates the parameters (seconds of work) and writes them atomically.
[[nodiscard]] std::expected<void, std::string> write_test_spend_params(const std::filesystem::path& file);

// Room enough for the verifying key at the front of a Sapling parameter file
// (a few kilobytes for either circuit).
inline constexpr std::size_t VERIFYING_KEY_ROOM = 64 * 1024;

// At most `limit` bytes from the front of a file.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_file_front(const std::filesystem::path& file,
                                                                                    std::size_t limit);

// Reads the verifying key at the front of a Spend parameter file and checks
// that it has the Spend circuit's number of public inputs.
[[nodiscard]] std::expected<protocol::groth16::VerifyingKey, std::string> read_spend_verifying_key(
    const std::filesystem::path& file);

}  // namespace regtest
