// Finding, downloading and checking the Sapling parameter files, against
// scratch folders and a loopback HTTP server that serves the real output file.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wallet/src/sapling/proving_params.hpp"

#include "platform/src/files.hpp"
#include "platform/src/folders.hpp"

#include "tests/support/scoped_env.hpp"
#include "tests/support/testdata.hpp"
#include "tools/test_node/test_node.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace wallet {
namespace {

namespace fs = std::filesystem;
using testnode::HttpReply;
using testsupport::ScopedEnv;
using testnode::HttpRequest;
using testnode::TestNode;
using wallet_tests::bytes_of;
using wallet_tests::fresh_dir;
using wallet_tests::read_text;

// Checks how the Sapling parameter files are looked up, verified, downloaded and saved. A lookup
// goes through the folders of find_local_param in order, takes the first file that has the right
// size and digest, and otherwise downloads one, which is checked before it is saved. Most tests
// pair a Places, a scratch folder tree, with a ParamsServer, whose address must be known first
// because it becomes the base address. The real output file is read once and kept here for all
// tests, while the served spend file is a short false text, so any download of it must fail its
// check.
const std::string& output_file()
{
    static const std::string bytes = testsupport::read_testdata("sapling-params/sapling-output.params");
    return bytes;
}

ParamBytes as_bytes(const std::string& s)
{
    return ParamBytes(s.begin(), s.end());
}

// Returns void because ASSERT_TRUE needs that. A failed write ends only this helper and marks the
// test as failed; the calling test runs on.
void write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::write_file_atomic(path, bytes_of(content)).has_value());
}

// A server that answers GET /<name> with the file's bytes, 404 otherwise.
struct ParamsServer {
    TestNode node;
    // Its 24 bytes are quoted in the expected error texts, so a change of length must be carried
    // over there. It is read at each request, not when the server is built.
    std::string spend_body = "not the spend parameters";

    ParamsServer()
    {
        // The handler keeps a pointer to this object, so a ParamsServer must stay where it was
        // built and not be copied or moved.
        node.set_raw_handler([this](const HttpRequest& r) -> std::optional<HttpReply> {
            if (r.method == "GET" && r.target == "/sapling-output.params") return HttpReply::text(200, output_file());
            if (r.method == "GET" && r.target == "/sapling-spend.params") return HttpReply::text(200, spend_body);
            return HttpReply::text(404, "not found");
        });
    }
    // Comparing the whole list checks which files were asked for, in what order, and that nothing
    // else was requested.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> out;
        for (const auto& r : node.requests()) out.push_back(r.target);
        return out;
    }
};

struct Places {
    fs::path root;
    ParamsPlaces places;

    Places(const std::string& name, std::string base_url) : root(fresh_dir(name))
    {
        // These are only path names and nothing is created under them here, so a test can later
        // check that a failed download left no folder behind.
        places.roaming = root / "roaming";
        places.executable = root / "program";
        places.base_url = std::move(base_url);
    }
    // Runs on an early return from a failed ASSERT too, so the scratch tree does not outlast the
    // test.
    ~Places() { fs::remove_all(root); }
    // The four paths below, in this order, are the lookup order. They are spelled out by hand so
    // that the tests do not take their expectation from the code they check.
    fs::path zcash() const { return root / "roaming" / "ZcashParams"; }
    fs::path download() const { return root / "roaming" / "vorlane-wallet" / "params"; }
    fs::path program() const { return root / "program"; }
    fs::path program_params() const { return root / "program" / "params"; }
};

TEST(ProvingParams, DigestTextOfEmptyInputAndOfThePublishedOutputFile)
{
    EXPECT_EQ(blake2b_hex({}),
              "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
              "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
    const auto facts = nlohmann::json::parse(testsupport::read_testdata("sapling-params/digests.json"));
    const auto& published = facts["published"];
    // Ties the digests built into the program to the recorded published ones.
    EXPECT_EQ(published["sapling-spend.params"]["blake2b_512"], std::string(SAPLING_SPEND_HASH));
    EXPECT_EQ(published["sapling-output.params"]["blake2b_512"], std::string(SAPLING_OUTPUT_HASH));
    // Also shows that the test data is the real file, on which the later tests rely.
    EXPECT_EQ(output_file().size(), published["sapling-output.params"]["bytes"].get<std::size_t>());
    EXPECT_EQ(blake2b_hex(bytes_of(output_file())), SAPLING_OUTPUT_HASH);
}

TEST(ProvingParams, FoldersFollowTheRoamingFolderAndTheProgram)
{
    const fs::path roaming = fresh_dir("params-xdg");
    // Must be set before the calls without arguments, which work out the folders from the
    // environment. It points them at the scratch folder instead of the user's own data.
    ScopedEnv xdg("XDG_DATA_HOME", roaming.c_str());
    const auto exe = platform::executable_dir();
    ASSERT_TRUE(exe.has_value());
    EXPECT_EQ(find_local_param(), (std::vector<fs::path>{roaming / "ZcashParams", roaming / "vorlane-wallet" / "params",
                                                         *exe, *exe / "params"}));
    EXPECT_EQ(default_params_places().base_url, "https://download.z.cash/downloads");

    // A base that cannot be determined drops its folders.
    ParamsPlaces places{std::nullopt, fs::path("/opt/vw"), "https://x"};
    // Each base yields two folders, so with one base missing two of the four remain, in the same
    // order.
    EXPECT_EQ(find_local_param(places), (std::vector<fs::path>{"/opt/vw", "/opt/vw/params"}));
    places = ParamsPlaces{fs::path("/r"), std::nullopt, "https://x"};
    EXPECT_EQ(find_local_param(places), (std::vector<fs::path>{"/r/ZcashParams", "/r/vorlane-wallet/params"}));
    fs::remove_all(roaming);
}

TEST(ProvingParams, FileDigestAcceptsOnlyTheExactDigest)
{
    const fs::path dir = fresh_dir("params-digest");
    write(dir / "good", output_file());
    write(dir / "short", output_file().substr(0, output_file().size() - 1));
    write(dir / "empty", "");
    fs::create_directories(dir / "folder");
    // The same digest in capitals, to show that the comparison is exact and expects lower-case
    // hex.
    std::string upper(SAPLING_OUTPUT_HASH);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::uint64_t size = SAPLING_OUTPUT_BYTES;
    EXPECT_EQ(output_file().size(), size);
    EXPECT_EQ(file_digest(dir / "good", SAPLING_OUTPUT_HASH, size), as_bytes(output_file()));
    EXPECT_EQ(file_digest(dir / "good", upper, size), std::nullopt);
    EXPECT_EQ(file_digest(dir / "good", SAPLING_SPEND_HASH, size), std::nullopt);
    // The digest is right and only the size is off by one, so the size is a condition of its own.
    EXPECT_EQ(file_digest(dir / "good", SAPLING_OUTPUT_HASH, size + 1), std::nullopt);
    EXPECT_EQ(file_digest(dir / "short", SAPLING_OUTPUT_HASH, size), std::nullopt);
    EXPECT_EQ(file_digest(dir / "missing", SAPLING_OUTPUT_HASH, size), std::nullopt);
    EXPECT_EQ(file_digest(dir / "folder", SAPLING_OUTPUT_HASH, size), std::nullopt);
    // An empty file with the matching digest is a success with no bytes, which differs from
    // nullopt.
    EXPECT_EQ(file_digest(dir / "empty", blake2b_hex({}), 0), ParamBytes{});

    // Files of another size are never read: an endless device, and a huge
    // (sparse) file.
    fs::create_symlink("/dev/zero", dir / "endless");
    EXPECT_EQ(file_digest(dir / "endless", SAPLING_OUTPUT_HASH, size), std::nullopt);
    // Grows the empty file in place, so the check of the empty file above has to come first.
    std::filesystem::resize_file(dir / "empty", std::uint64_t{1} << 40);
    EXPECT_EQ(file_digest(dir / "empty", blake2b_hex({}), 0), std::nullopt);
    fs::remove_all(dir);
}

TEST(ProvingParams, FirstCorrectFileInFolderOrderIsUsedWithoutDownload)
{
    const std::string wrong = output_file().substr(0, 1000);
    const std::string name(SAPLING_OUTPUT_NAME);
    // For each case: the folder index holding the correct file; the earlier
    // folders hold a wrong file of that name.
    for (std::size_t good = 0; good < 4; ++good) {
        SCOPED_TRACE("correct file in folder " + std::to_string(good));
        ParamsServer server;
        Places p("params-order", server.node.url());
        const std::vector<fs::path> folders{p.zcash(), p.download(), p.program(), p.program_params()};
        // The loops below write by index, so the order must be confirmed before a folder number
        // means anything.
        ASSERT_EQ(find_local_param(p.places), folders);
        for (std::size_t i = 0; i < good; ++i) write(folders[i] / name, wrong);
        write(folders[good] / name, output_file());

        auto got = find_or_fetch_param(p.places, SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH, SAPLING_OUTPUT_BYTES);
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, as_bytes(output_file()));
        // The server would have delivered a correct file, so only this count shows that the local
        // copy was used.
        EXPECT_EQ(server.node.request_count(), 0u);
        for (std::size_t i = 0; i < good; ++i) EXPECT_EQ(read_text(folders[i] / name), wrong);  // never deleted
    }
}

TEST(ProvingParams, MissingFileIsDownloadedSavedOverAWrongOneAndThenFound)
{
    ParamsServer server;
    Places p("params-fetch", server.node.url());
    // Wrong copies lie in two folders. The download may replace only the one in its own folder;
    // the other must stay as it was.
    write(p.zcash() / SAPLING_OUTPUT_NAME, "a wrong copy");
    write(p.download() / SAPLING_OUTPUT_NAME, "a stale copy, replaced by the download");

    auto got = find_or_fetch_param(p.places, SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH, SAPLING_OUTPUT_BYTES);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, as_bytes(output_file()));
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/sapling-output.params"});
    EXPECT_EQ(server.node.requests()[0].method, "GET");
    EXPECT_EQ(read_text(p.download() / SAPLING_OUTPUT_NAME), output_file());
    EXPECT_EQ(read_text(p.zcash() / SAPLING_OUTPUT_NAME), "a wrong copy");
    // The saved file is the only entry, so no temporary file remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.download()), fs::directory_iterator()), 1);

    // The second call finds the saved file: the request count stays at 1. The wrong copy in the
    // earlier folder is still there and is passed over again.
    auto again = find_or_fetch_param(p.places, SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH, SAPLING_OUTPUT_BYTES);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, as_bytes(output_file()));
    EXPECT_EQ(server.node.request_count(), 1u);
}

TEST(ProvingParams, BodyWithTheWrongDigestIsNotUsedNorWritten)
{
    ParamsServer server;
    Places p("params-wrong", server.node.url());
    // An older file in the place where the download would be saved shows whether a rejected body
    // overwrites it.
    write(p.download() / SAPLING_SPEND_NAME, "previous");
    const std::string url = server.node.url() + "/sapling-spend.params";

    auto got = fetch_param(p.places, SAPLING_SPEND_NAME, SAPLING_SPEND_HASH);
    ASSERT_FALSE(got.has_value());
    // The text names the file, the full address and the size of the body received, here the 24
    // bytes of spend_body.
    EXPECT_EQ(got.error(), WalletError::params_download(
                               "sapling-spend.params from " + url + " failed its BLAKE2b check (24 bytes); not used"));
    EXPECT_EQ(got.error().display(), "could not get the Sapling parameters: sapling-spend.params from " + url +
                                         " failed its BLAKE2b check (24 bytes); not used");
    EXPECT_EQ(read_text(p.download() / SAPLING_SPEND_NAME), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(p.download()), fs::directory_iterator()), 1);
}

TEST(ProvingParams, FailedRequestsAndBodies)
{
    struct Case {
        const char* what;
        HttpReply reply;
        std::string step;  // the text before the address
        // Left empty where the wording comes from the HTTP client; the test then asks only that
        // some text follows the address.
        std::string rest;  // the exact text after "<address>: ", or empty for the client's own text
    };
    HttpReply truncated = HttpReply::text(200, output_file().substr(0, 4096));
    // Announces the full size but sends 4096 bytes, so the client meets the end of the data too
    // early.
    truncated.declared_length = output_file().size();
    HttpReply oversized = HttpReply::text(200, "x");
    // Only one byte is sent, so the refusal has to come from the announced length. The limit is
    // 200 * 1024 * 1024 = 209715200 bytes, and this is one more.
    oversized.declared_length = PARAMS_MAX_DOWNLOAD_BYTES + 1;
    HttpReply redirect = HttpReply::text(302, "");
    // Following this would lead away from HTTP to a local file, so the 302 must be reported as a
    // plain failure.
    redirect.headers.emplace_back("Location", "file:///etc/passwd");
    HttpReply dropped;
    dropped.close_without_answer = true;

    // The 404 reply carries the correct file as its body, which shows that the status alone is
    // enough to reject it. Failures before the body say "downloading", those within it say
    // "reading".
    const std::vector<Case> cases{
        {"truncated body", truncated, "reading ", ""},
        {"body over 200 MiB", oversized, "reading ", "answer larger than 209715200 bytes"},
        {"not found", HttpReply::text(404, output_file()), "downloading ", "HTTP status 404"},
        {"redirect not followed", redirect, "downloading ", "HTTP status 302"},
        {"no answer", dropped, "downloading ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestNode node;
        // One reply is queued for one expected request; the count below confirms that the download
        // is not tried again.
        node.push_reply(c.reply);
        Places p("params-fail", node.url());
        const std::string head = c.step + node.url() + "/sapling-output.params: ";
        auto got = download_param(node.url(), SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH, p.download());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind(), WalletErrorKind::ParamsDownload);
        if (c.rest.empty())
            EXPECT_TRUE(got.error().text().starts_with(head) && got.error().text().size() > head.size())
                << got.error().text();
        else
            EXPECT_EQ(got.error().text(), head + c.rest);
        EXPECT_EQ(node.request_count(), 1u);
        // The folder did not exist before, so a failed download must not create it.
        EXPECT_FALSE(fs::exists(p.download()));
    }
}

TEST(ProvingParams, NoServerListening)
{
    std::string base;
    {
        // The server ends with this block while its address is kept, so the download goes to a
        // port that has just been closed.
        TestNode node;
        base = node.url();
    }
    const fs::path folder = fresh_dir("params-closed");
    auto got = download_param(base, SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH, folder);
    // Cleaned up before the checks, since a failed ASSERT would return and leave the folder
    // behind.
    fs::remove_all(folder);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), WalletErrorKind::ParamsDownload);
    EXPECT_TRUE(got.error().text().starts_with("downloading " + base + "/sapling-output.params: "))
        << got.error().text();
}

TEST(ProvingParams, NoDataFolderAndAFailedSave)
{
    ParamsServer server;
    // Without a roaming folder there is nowhere to save, and the request count of 0 below shows
    // that this is noticed before anything is downloaded.
    ParamsPlaces none{std::nullopt, std::nullopt, server.node.url()};
    auto got = fetch_param(none, SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), WalletError::params_download("no data directory to store the parameters in"));
    EXPECT_EQ(got.error().display(),
              "could not get the Sapling parameters: no data directory to store the parameters in");
    EXPECT_EQ(server.node.request_count(), 0u);

    // The download folder's place is taken by a plain file.
    Places p("params-save", server.node.url());
    // The parent of the download folder is now a file, so the folder cannot be created. The body
    // served is correct, which leaves saving as the only step that can fail.
    write(p.root / "roaming" / "vorlane-wallet", "a file, not a folder");
    got = fetch_param(p.places, SAPLING_OUTPUT_NAME, SAPLING_OUTPUT_HASH);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), WalletErrorKind::ParamsDownload);
    // What follows the prefix depends on the system, so only the fixed part is compared.
    EXPECT_TRUE(got.error().text().starts_with("saving sapling-output.params: I/O error: ")) << got.error().text();
}

TEST(ProvingParams, LoadingStopsAtTheSpendFile)
{
    ParamsServer server;
    Places p("params-load", server.node.url());
    // With the output file already in place, the spend file is the only one that can cause a
    // request or an error.
    write(p.zcash() / SAPLING_OUTPUT_NAME, output_file());

    auto got = load_sapling_params(p.places);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), WalletError::params_download("sapling-spend.params from " + server.node.url() +
                                                        "/sapling-spend.params failed its BLAKE2b check (24 bytes); "
                                                        "not used"));
    // One request in all: the spend file is tried once, and its failure ends the loading.
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/sapling-spend.params"});
    EXPECT_FALSE(fs::exists(p.download()));
}

}  // namespace
}  // namespace wallet
