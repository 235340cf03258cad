/*
 * Finds the two Sapling parameter files on disk or downloads them, and turns them into proving
 * parameters. Loading takes the spend file and then the output file through the same path: the
 * candidate folders are tried in order, and a download follows only when none holds a file of the
 * right size and digest. The parser gets the very buffer that was hashed, not a second read of the
 * file. The shorter overloads fill in this machine's places and the published digests.
 */
#include "wallet/src/sapling/proving_params.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

#include "chain_protocol/src/value/txid.hpp"
#include "platform/src/files.hpp"
#include "platform/src/folders.hpp"
#include "protocol/src/hash/blake2.hpp"
#include "protocol/src/parallel/thread_pool.hpp"
#include "wallet/src/rpc/client.hpp"
#include "wallet/src/rpc/http.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace wallet {

namespace {

// Joins the parts as they stand and escapes nothing, so the base must come without a trailing
// slash: "a/b" and "x.params" give "a/b/x.params".
std::string download_address(std::string_view base_url, std::string_view file_name)
{
    std::string url(base_url);
    url += '/';
    url += file_name;
    return url;
}

}  // namespace

ParamsPlaces default_params_places()
{
    return ParamsPlaces{platform::roaming_app_data_dir(), platform::executable_dir(), std::string(PARAMS_BASE_URL)};
}

std::filesystem::path params_download_dir(const std::filesystem::path& roaming)
{
    return roaming / "vorlane-wallet" / "params";
}

std::vector<std::filesystem::path> find_local_param()
{
    return find_local_param(default_params_places());
}

std::vector<std::filesystem::path> find_local_param(const ParamsPlaces& places)
{
    std::vector<std::filesystem::path> folders;
    // Unknown bases shorten the list instead of failing: with only the program's folder known two
    // folders remain, and with neither the list is empty, so find_or_fetch_param goes straight to
    // fetch_param.
    if (places.roaming) {
        folders.push_back(*places.roaming / "ZcashParams");
        folders.push_back(params_download_dir(*places.roaming));
    }
    if (places.executable) {
        folders.push_back(*places.executable);
        folders.push_back(*places.executable / "params");
    }
    return folders;
}

std::string blake2b_hex(std::span<const std::uint8_t> bytes)
{
    return chain::to_hex(protocol::hash::blake2b512(bytes));
}

std::optional<ParamBytes> file_digest(const std::filesystem::path& path, std::string_view expected,
                                      std::uint64_t expected_bytes)
{
    // A file of another size is not the file: it is never read.
    std::error_code ec;
    // On an error file_size returns the largest value of its type; testing ec last keeps even that
    // from passing as a match.
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) != expected_bytes || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    ParamBytes bytes(static_cast<std::size_t>(expected_bytes));
    protocol::hash::Blake2bPersonal digest("", 64);
    constexpr std::size_t CHUNK = std::size_t{1} << 20;
    // Reads and hashes in steps of 1 MiB: the 3,592,860 bytes of the output file take three full
    // steps and a last one of 447,132. If the file shrank after the size check, read comes up
    // short and the file is given up.
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min(CHUNK, bytes.size() - done);
        if (!in.read(reinterpret_cast<char*>(bytes.data() + done), static_cast<std::streamsize>(n))) return std::nullopt;
        digest.update(std::span<const std::uint8_t>(bytes.data() + done, n));
        done += n;
    }
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;  // it grew while being read
    std::array<std::uint8_t, 64> out{};
    digest.finish(out);
    if (chain::to_hex(out) != expected) return std::nullopt;
    return bytes;
}

std::expected<ParamBytes, WalletError> download_param(std::string_view base_url, std::string_view file_name,
                                                      std::string_view expected, const std::filesystem::path& folder)
{
    const std::string url = download_address(base_url, file_name);

    // The agent verifies TLS, follows no redirect, speaks only http and https
    // and stops reading past the limit.
    HttpAgentSettings settings;
    settings.timeout_secs = PARAMS_DOWNLOAD_TIMEOUT_SECS;
    settings.keep_connections = false;
    settings.max_body_bytes = PARAMS_MAX_DOWNLOAD_BYTES;
    settings.user_agent = std::string(RPC_USER_AGENT);
    HttpAgent agent(std::move(settings));

    auto answer = agent.get(url);
    if (!answer) {
        const char* step = answer.error().answer_started ? "reading " : "downloading ";
        return std::unexpected(WalletError::params_download(step + url + ": " + answer.error().text));
    }
    // An error page is not the file; say so rather than blame its digest.
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(
            WalletError::params_download("downloading " + url + ": HTTP status " + std::to_string(answer->status)));

    ParamBytes body(answer->body.begin(), answer->body.end());
    // The swap frees the text's buffer at once, where clear() may keep it, so that two copies of
    // the body are not held while it is hashed and saved.
    std::string().swap(answer->body);
    if (blake2b_hex(body) != expected)
        return std::unexpected(WalletError::params_download(std::string(file_name) + " from " + url +
                                                            " failed its BLAKE2b check (" + std::to_string(body.size()) +
                                                            " bytes); not used"));

    // Only bytes that passed the digest get this far. A failed save fails the whole call although
    // the bytes are good, so success also means that the file was stored for later loads.
    if (auto saved = write_file_atomic(folder / file_name, body); !saved)
        return std::unexpected(
            WalletError::params_download("saving " + std::string(file_name) + ": " + saved.error().display()));
    return body;
}

std::expected<ParamBytes, WalletError> fetch_param(std::string_view file_name, std::string_view expected)
{
    return fetch_param(default_params_places(), file_name, expected);
}

std::expected<ParamBytes, WalletError> fetch_param(const ParamsPlaces& places, std::string_view file_name,
                                                   std::string_view expected)
{
    // Without the roaming folder there is nowhere to save, so no request is made;
    // find_or_fetch_param has by then already tried the program's folders.
    if (!places.roaming)
        return std::unexpected(WalletError::params_download("no data directory to store the parameters in"));
    return download_param(places.base_url, file_name, expected, params_download_dir(*places.roaming));
}

std::expected<ParamBytes, WalletError> find_or_fetch_param(const ParamsPlaces& places, std::string_view file_name,
                                                           std::string_view expected, std::uint64_t expected_bytes)
{
    // A copy with a wrong size or digest does not end the search, the next folder is tried. The
    // move hands the buffer over instead of copying up to 48 MB.
    for (const auto& folder : find_local_param(places))
        if (auto bytes = file_digest(folder / file_name, expected, expected_bytes)) return std::move(*bytes);
    return fetch_param(places, file_name, expected);
}

std::expected<protocol::sapling_builder::ProvingParameters, WalletError> load_sapling_params()
{
    return load_sapling_params(default_params_places());
}

std::expected<protocol::sapling_builder::ProvingParameters, WalletError> load_sapling_params(
    const ParamsPlaces& places)
{
    return load_sapling_params(places, ParamsDigests{});
}

std::expected<protocol::sapling_builder::ProvingParameters, WalletError> load_sapling_params(
    const ParamsPlaces& places, const ParamsDigests& digests)
{
    auto spend = find_or_fetch_param(places, SAPLING_SPEND_NAME, digests.spend, digests.spend_bytes);
    if (!spend) return std::unexpected(std::move(spend.error()));
    // If this fails, a spend file downloaded just before stays on disk, so the next load can take
    // it from there and fetch only the output file.
    auto output = find_or_fetch_param(places, SAPLING_OUTPUT_NAME, digests.output, digests.output_bytes);
    if (!output) return std::unexpected(std::move(output.error()));

    auto params =
        protocol::sapling_builder::read_proving_parameters(*spend, *output, &protocol::parallel::ThreadPool::global());
    if (!params)
        return std::unexpected(WalletError::params_download("reading the parameters: " + params.error().message));
    return std::move(*params);
}

}  // namespace wallet
