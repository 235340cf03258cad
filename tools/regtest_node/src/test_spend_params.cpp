/*
 * Makes a Spend parameter file from the fixed test seed and reads the verifying key back from the
 * front of such a file. Writing generates everything in memory and then replaces the file
 * atomically; reading loads a bounded prefix, parses the key and checks its shape. Failures come
 * back as text for the operator.
 */
#include "tools/regtest_node/src/test_spend_params.hpp"

#include <fstream>

#include "platform/src/files.hpp"
#include "protocol/src/circuit/sapling.hpp"
#include "protocol/src/groth16/generator.hpp"

namespace regtest {

using namespace protocol;

std::expected<std::vector<std::uint8_t>, std::string> read_file_front(const std::filesystem::path& file,
                                                                      std::size_t limit)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(file.string() + ": cannot be opened");
    std::vector<std::uint8_t> bytes(limit);
    // A file shorter than the limit sets the end and fail bits but not the bad bit, so it is no
    // error; gcount then trims the buffer to what was really read.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    if (in.bad()) return std::unexpected(file.string() + ": cannot be read");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::expected<void, std::string> write_test_spend_params(const std::filesystem::path& file)
{
    // Generation needs only the circuit's constraints, so a spend without witness values is
    // enough.
    const circuit::SpendCircuit empty;
    const std::span<const std::uint8_t> seed(reinterpret_cast<const std::uint8_t*>(TEST_SPEND_SEED.data()),
                                             TEST_SPEND_SEED.size());
    auto params =
        groth16::generate_test_parameters([&](groth16::ConstraintSystem& cs) { circuit::synthesize(cs, empty); }, seed);
    if (!params) return std::unexpected("generating: " + params.error().message);
    const auto bytes = groth16::write_parameters(*params);
    if (auto made = platform::create_parent_dirs(file); !made) return std::unexpected(made.error().message);
    if (auto written = platform::write_file_atomic(file, bytes); !written)
        return std::unexpected(written.error().message);
    return {};
}

std::expected<groth16::VerifyingKey, std::string> read_spend_verifying_key(const std::filesystem::path& file)
{
    auto bytes = read_file_front(file, VERIFYING_KEY_ROOM);
    if (!bytes) return std::unexpected(bytes.error());
    auto vk = groth16::read_verifying_key(*bytes);
    if (!vk) return std::unexpected(file.string() + ": " + vk.error().message);
    // An Output key can parse just as well; the length of ic, which follows the number of public
    // inputs, tells the two circuits apart.
    if (vk->ic.size() != circuit::SPEND_INPUTS)
        return std::unexpected(file.string() + ": not a Sapling Spend parameter file");
    return std::move(*vk);
}

}  // namespace regtest
