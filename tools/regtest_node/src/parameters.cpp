/*
 * Loads the Groth16 keys from the Output parameter file, refusing a file whose BLAKE2b-512 digest
 * differs from the published one. Both public functions get their bytes through the same digest
 * check before parsing. The verifying key is read afresh on each call, while the full parameters
 * stay in a cache shared across the process.
 */
#include "tools/regtest_node/src/parameters.hpp"

#include <map>
#include <mutex>

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/files.hpp"
#include "protocol/src/hash/blake2.hpp"

namespace regtest {

namespace {

// The file's bytes when they are the published sapling-output.params.
std::expected<std::vector<std::uint8_t>, std::string> published_output_file(const std::filesystem::path& file)
{
    auto bytes = platform::read_whole_file(file);
    if (!bytes) return std::unexpected(file.string() + ": " + bytes.error().message);
    // The digest is taken over the same buffer that is returned, so the parser sees exactly the
    // bytes that were checked.
    if (chain::to_hex(protocol::hash::blake2b512(*bytes)) != SAPLING_OUTPUT_BLAKE2B)
        return std::unexpected(file.string() + ": not the published sapling-output.params (digest differs)");
    return std::move(*bytes);
}

}  // namespace

std::expected<protocol::groth16::VerifyingKey, std::string> output_verifying_key(const std::filesystem::path& file)
{
    auto bytes = published_output_file(file);
    if (!bytes) return std::unexpected(bytes.error());
    auto key = protocol::groth16::read_verifying_key(*bytes);
    if (!key) return std::unexpected(file.string() + ": " + key.error().message);
    return std::move(*key);
}

std::expected<std::shared_ptr<const protocol::groth16::Parameters>, std::string> output_parameters(
    const std::filesystem::path& file)
{
    // The lock is held through the load, so a second caller waits and then finds the cached entry
    // instead of parsing again.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const protocol::groth16::Parameters>> cache;
    const std::lock_guard lock(mutex);
    if (const auto it = cache.find(file); it != cache.end()) return it->second;

    auto bytes = published_output_file(file);
    if (!bytes) return std::unexpected(bytes.error());
    auto params = protocol::groth16::read_parameters(*bytes);
    if (!params) return std::unexpected(file.string() + ": " + params.error().message);
    auto shared = std::make_shared<const protocol::groth16::Parameters>(std::move(*params));
    // Only a successful load is stored; after a failure the next call tries the file again.
    cache.emplace(file, shared);
    return shared;
}

}  // namespace regtest
