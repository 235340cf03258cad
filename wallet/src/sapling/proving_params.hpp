#pragma once
// The two Sapling Groth16 parameter files: found in a fixed list of folders or
// downloaded once into the wallet's own folder, always checked against their
// published BLAKE2b-512 digests, then read as the proving parameters.
//
// Nothing is cached: every load reads and hashes both files again, since the
// digest check is what makes them the published parameters.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/src/sapling_builder/builder.hpp"
#include "wallet/src/error.hpp"

namespace wallet {

inline constexpr std::string_view SAPLING_SPEND_NAME = "sapling-spend.params";
inline constexpr std::string_view SAPLING_OUTPUT_NAME = "sapling-output.params";
inline constexpr std::string_view SAPLING_SPEND_HASH =
    "8270785a1a0d0bc77196f000ee6d221c9c9894f55307bd9357c3f0105d31ca63991ab91324160d8f53e2bbd3c2633a6eb8bdf5205d822e7f3f73edac51b2b70c";
inline constexpr std::string_view SAPLING_OUTPUT_HASH =
    "657e3d38dbb5cb5e7dd2970e8b03d69b4787dd907285b5a7f0790dcc8072f60bf593b32cc2d1c030e00ff5ae64bf84c5c3beb84ddc841d48264b4a171744d028";
// The published sizes of the two files, in bytes.
inline constexpr std::uint64_t SAPLING_SPEND_BYTES = 47'958'396;
inline constexpr std::uint64_t SAPLING_OUTPUT_BYTES = 3'592'860;

// The download server; a file's address is this, "/" and the file's name.
inline constexpr std::string_view PARAMS_BASE_URL = "https://download.z.cash/downloads";
inline constexpr std::uint64_t PARAMS_DOWNLOAD_TIMEOUT_SECS = 900;
inline constexpr std::size_t PARAMS_MAX_DOWNLOAD_BYTES = 209'715'200;  // 200 MiB

using ParamBytes = std::vector<std::uint8_t>;

// Where the files are looked for and fetched from: the roaming
// application-data folder, the program's folder (either may be unknown) and
// the download server.
struct ParamsPlaces {
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> executable;
    std::string base_url;
};

// The digests and sizes the two files must have: the published ones unless a
// test brings parameters of its own.
struct ParamsDigests {
    std::string_view spend = SAPLING_SPEND_HASH;
    std::string_view output = SAPLING_OUTPUT_HASH;
    std::uint64_t spend_bytes = SAPLING_SPEND_BYTES;
    std::uint64_t output_bytes = SAPLING_OUTPUT_BYTES;
};

// The places of this machine: platform folders and PARAMS_BASE_URL.
ParamsPlaces default_params_places();

// <roaming>/vorlane-wallet/params, where downloads go.
std::filesystem::path params_download_dir(const std::filesystem::path& roaming);

// The folders searched, in order: <roaming>/ZcashParams, the download folder,
// the program's folder and its "params" folder. A folder whose base is
// unknown is left out.
std::vector<std::filesystem::path> find_local_param();
std::vector<std::filesystem::path> find_local_param(const ParamsPlaces& places);

// Unkeyed BLAKE2b with a 64-byte output, as 128 lowercase hex digits.
std::string blake2b_hex(std::span<const std::uint8_t> bytes);

// The file's bytes when it is a regular file of exactly `expected_bytes`
// bytes that reads whole and its digest text equals `expected` exactly;
// nothing for a missing or unreadable file, another size or a wrong digest.
// The size is checked before anything is read, and the digest is computed
// as the file is read.
std::optional<ParamBytes> file_digest(const std::filesystem::path& path, std::string_view expected,
                                      std::uint64_t expected_bytes);

// GET <base_url>/<file_name> (900 s at most, a body of at most 200 MiB),
// checked against `expected` and then written atomically to
// <folder>/<file_name>. A body that fails its check writes nothing.
[[nodiscard]] std::expected<ParamBytes, WalletError> download_param(std::string_view base_url,
                                                                    std::string_view file_name,
                                                                    std::string_view expected,
                                                                    const std::filesystem::path& folder);

// download_param from the places' server into their download folder.
[[nodiscard]] std::expected<ParamBytes, WalletError> fetch_param(std::string_view file_name, std::string_view expected);
[[nodiscard]] std::expected<ParamBytes, WalletError> fetch_param(const ParamsPlaces& places, std::string_view file_name,
                                                                 std::string_view expected);

// The first file of that name in the searched folders that passes its size
// and digest, else a download.
[[nodiscard]] std::expected<ParamBytes, WalletError> find_or_fetch_param(const ParamsPlaces& places,
                                                                         std::string_view file_name,
                                                                         std::string_view expected,
                                                                         std::uint64_t expected_bytes);

// The spend file, then the output file (not looked at when the spend file
// cannot be had), read as the parameters of both circuits.
[[nodiscard]] std::expected<protocol::sapling_builder::ProvingParameters, WalletError> load_sapling_params();
[[nodiscard]] std::expected<protocol::sapling_builder::ProvingParameters, WalletError> load_sapling_params(
    const ParamsPlaces& places);
[[nodiscard]] std::expected<protocol::sapling_builder::ProvingParameters, WalletError> load_sapling_params(
    const ParamsPlaces& places, const ParamsDigests& digests);

}  // namespace wallet
