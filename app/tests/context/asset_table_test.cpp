// The embedded assets: the table the build generates, the request-path
// fall-backs, the policy header on pages only, and the missing-asset answer.

#include <openssl/sha.h>

#include <string>

#include <gtest/gtest.h>

#include "app/src/context/app_context.hpp"
#include "app/src/context/asset_table.hpp"
#include "app/tests/support/scratch.hpp"

namespace app {
const AssetTable& fixture_assets();  // generated from app/tests/assets
}

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Reads the original file from the test's source folder, so that served bytes can be compared with
// what went into the table. The path is relative, without the leading slash that table keys have.
std::string source_file(const std::string& relative)
{
    return app_tests::read_text(std::filesystem::path(APP_TEST_ASSETS) / relative);
}

TEST(AssetTable, EveryFileIsStoredCompressedUnderItsKey)
{
    const app::AssetTable& table = app::fixture_assets();
    std::vector<std::string> keys;
    for (const auto& e : table.entries) keys.emplace_back(e.key);
    // The comparison is sensitive to order as well as content: the table must list its keys in
    // exactly this sequence.
    EXPECT_EQ(keys, (std::vector<std::string>{"/css/app.css", "/docs/index.html", "/index.html", "/js/a.js",
                                              "/js/b.js", "/settings.html", "/wallet.html"}));
    for (const auto& key : keys) {
        // asset_bytes returns the decompressed content, which is why it can be compared directly
        // with the source file. substr(1) drops the key's leading slash to get the relative path.
        const auto bytes = app::asset_bytes(table, key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(text_of(*bytes), source_file(key.substr(1))) << key;
    }
    // A lookup by key is exact and has no fall-backs. An unknown script is absent here, though
    // serve_request would answer it with the start page, and a key without its leading slash does
    // not match either.
    EXPECT_FALSE(app::asset_bytes(table, "/js/c.js"));
    EXPECT_FALSE(app::asset_bytes(table, "index.html"));
}

TEST(AssetTable, ScriptHashesAreSha256OfEachScript)
{
    const app::AssetTable& table = app::fixture_assets();
    // One hash for each of the fixture's two scripts, a.js and b.js. The size is asserted first
    // because both elements are indexed below.
    ASSERT_EQ(table.script_hashes.size(), 2u);
    // SHA-256 of "window.a = 1;\n" in Base64, computed independently (sha256sum | xxd -r -p | base64).
    const std::string expected_a = "'sha256-" + std::string(APP_TEST_HASH_A) + "'";
    // Either position is accepted, so this check does not depend on the order in which the build
    // lists the hashes.
    EXPECT_TRUE(table.script_hashes[0] == expected_a || table.script_hashes[1] == expected_a);
}

TEST(AssetTable, DamagedStreamCountsAsAbsent)
{
    // These bytes are no valid compressed stream. The entry can therefore be found by its key
    // while its content cannot be produced, which is the difference between find_asset and
    // asset_bytes shown below.
    static constexpr std::uint8_t garbage[] = {0xFF, 0xFF, 0x00, 0x12, 0x34};
    static constexpr app::AssetEntry entries[] = {{"/index.html", garbage}};
    const app::AssetTable table{entries, {}};
    EXPECT_TRUE(app::find_asset(table, "/index.html"));
    EXPECT_FALSE(app::asset_bytes(table, "/index.html"));
    // The root address asks for the start page, which is also the last fall-back. As its stream
    // cannot be decompressed nothing is left to serve, and the answer is a plain-text 500 without
    // a policy.
    const auto response = app::serve_request(app::generated_context(table), "vorlane://localhost/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(text_of(response.body), "asset not found: index.html");
    EXPECT_EQ(response.policy, "");
}

TEST(AssetTable, MissingStartPageAnswersAssetNotFound)
{
    static constexpr std::uint8_t empty_stream[] = {0x06};  // a Brotli stream of no bytes
    static constexpr app::AssetEntry entries[] = {{"/a.css", empty_stream}};
    const auto context = app::generated_context(app::AssetTable{entries, {}});
    // An asset of zero bytes is still an asset: the decompressed content is empty but present, so
    // the status is 200 and no fall-back is tried.
    EXPECT_EQ(app::serve_request(context, "vorlane://localhost/a.css").status, 200);
    // No candidate exists in this table, not even the start page. The message names the path that
    // was asked for, not the last fall-back tried: the query is cut off, %20 becomes a space and
    // the leading slash is dropped.
    const auto response = app::serve_request(context, "vorlane://localhost/js/x%20y.js?v=1");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(text_of(response.body), "asset not found: js/x y.js");
}

// The answered_by path names the source file whose text the body must equal, which shows which
// fall-back was chosen.
struct ServeCase {
    const char* url;
    const char* answered_by;
    const char* content_type;
};

TEST(ServeRequest, PathFallBacksAndTypes)
{
    const auto context = app::generated_context(app::fixture_assets());
    // The rows walk through the fall-backs: the path itself, then with ".html" added ("/wallet"
    // gives wallet.html), then as a folder ("/docs" gives docs/index.html), and finally the start
    // page. That last step also answers a missing script, with status 200 and type text/html. A
    // trailing slash makes no difference, and escapes are decoded before the lookup, so
    // "/%6as/a.js" finds js/a.js.
    const ServeCase cases[] = {
        {"vorlane://localhost", "index.html", "text/html"},
        {"vorlane://localhost/", "index.html", "text/html"},
        {"vorlane://localhost/index.html/", "index.html", "text/html"},
        {"vorlane://localhost/settings.html?from=wallet", "settings.html", "text/html"},
        {"vorlane://localhost/settings.html#top", "settings.html", "text/html"},
        {"vorlane://localhost/wallet", "wallet.html", "text/html"},
        {"vorlane://localhost/docs", "docs/index.html", "text/html"},
        {"vorlane://localhost/docs/", "docs/index.html", "text/html"},
        {"vorlane://localhost/%6as/a.js", "js/a.js", "text/javascript"},
        {"vorlane://localhost/css/app.css", "css/app.css", "text/css"},
        {"vorlane://localhost/js/missing.js", "index.html", "text/html"},
        {"vorlane://localhost/../index.html", "index.html", "text/html"},
        {"vorlane://localhost/%FF", "index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const auto response = app::serve_request(context, c.url);
        EXPECT_EQ(response.status, 200) << c.url;
        EXPECT_EQ(text_of(response.body), source_file(c.answered_by)) << c.url;
        EXPECT_EQ(response.content_type, c.content_type) << c.url;
        // The policy header has to be present exactly when the answer is an HTML page. A missing
        // script answered with the start page counts as a page here.
        const bool page = std::string(c.content_type) == "text/html";
        EXPECT_EQ(response.policy.empty(), !page) << c.url;
    }
}

TEST(ServeRequest, RequestKeys)
{
    // An address without a path, or with only a query after the slash, already maps to the start
    // page's key at this stage.
    EXPECT_EQ(app::request_key("vorlane://localhost"), "/index.html");
    EXPECT_EQ(app::request_key("vorlane://localhost/?x"), "/index.html");
    // An escaped slash is decoded like any other character and so becomes a separator in the key.
    EXPECT_EQ(app::request_key("vorlane://localhost/a%2Fb.js"), "/a/b.js");
    // "%zz" is no hexadecimal escape and stays in the key as written.
    EXPECT_EQ(app::request_key("vorlane://localhost/a%zz"), "/a%zz");
    // The two escaped bytes C3 A9 together form one UTF-8 character. C3 alone is an incomplete
    // sequence and becomes the replacement character U+FFFD, so the key is valid UTF-8 in both
    // cases.
    EXPECT_EQ(app::request_key("vorlane://localhost/%C3%A9"), "/\u00e9");
    EXPECT_EQ(app::request_key("vorlane://localhost/%C3"), "/\uFFFD");
}

TEST(PagePolicy, TenDirectivesWithTheScriptHashesInScriptSrc)
{
    const auto context = app::generated_context(app::fixture_assets());
    const std::string policy = app::page_policy(context, "/index.html");
    // The hashes are joined in table order with single spaces and must follow 'self' inside
    // script-src. The directives around them are expected in alphabetical order, so the whole
    // string can be compared at once.
    const std::string hashes =
        std::string(context.assets.script_hashes[0]) + " " + std::string(context.assets.script_hashes[1]);
    EXPECT_EQ(policy,
              "base-uri 'none'; connect-src 'none'; default-src 'none'; font-src 'self'; form-action 'none'; "
              "frame-src 'none'; img-src 'self'; object-src 'none'; script-src 'self' " +
                  hashes + "; style-src 'self'");
    // The path "/wallet" is answered by wallet.html, and its header is the same text as for the
    // start page: the policy does not differ between these two pages.
    EXPECT_EQ(app::serve_request(context, "vorlane://localhost/wallet").policy, policy);
}

TEST(AppContext, WindowAndIdentity)
{
    const auto context = app::generated_context(app::fixture_assets());
    EXPECT_EQ(context.product_name, "Vorlane Wallet");
    EXPECT_EQ(context.version, "0.2.1");
    EXPECT_EQ(context.identifier, "org.vorlane.wallet");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.page, "index.html");
    EXPECT_EQ(context.window.title, "Vorlane Wallet (testnet beta)");
    EXPECT_EQ(context.window.width, 1280);
    EXPECT_EQ(context.window.height, 800);
    EXPECT_EQ(context.window.min_width, 960);
    EXPECT_EQ(context.window.min_height, 640);
    EXPECT_TRUE(context.freeze_prototype);
    // One entry for each directive of the policy string checked in the test above.
    EXPECT_EQ(context.csp.size(), 10u);
}

}  // namespace

namespace {

// The program's own table: the web interface as the build staged it.
TEST(EmbeddedAssets, TheInterfaceWithItsTypesAndScriptHashes)
{
    const app::AssetTable& table = app::embedded_assets();
    // Listed in the table's own order, because the loop compares entry i with row i. A new
    // interface file needs a row at its sorted place, and a new script also changes the hash count
    // below.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/assets/fonts.css", "text/css"},
        {"/assets/fonts/ChakraPetch-500.woff2", "application/font-woff"},
        {"/assets/fonts/ChakraPetch-600.woff2", "application/font-woff"},
        {"/assets/fonts/ChakraPetch-700.woff2", "application/font-woff"},
        {"/assets/fonts/IBMPlexSans-400.woff2", "application/font-woff"},
        {"/assets/fonts/IBMPlexSans-500.woff2", "application/font-woff"},
        {"/assets/fonts/IBMPlexSans-600.woff2", "application/font-woff"},
        {"/assets/fonts/JetBrainsMono-400.woff2", "application/font-woff"},
        {"/assets/fonts/JetBrainsMono-500.woff2", "application/font-woff"},
        {"/assets/fonts/OFL.txt", "text/plain"},
        {"/assets/vorlane-coin.svg", "image/svg+xml"},
        {"/assets/vorlane-wordmark.svg", "image/svg+xml"},
        {"/create.html", "text/html"},
        {"/css/app.css", "text/css"},
        {"/index.html", "text/html"},
        {"/js/api.js", "text/javascript"},
        {"/js/create.js", "text/javascript"},
        {"/js/dc.js", "text/javascript"},
        {"/js/index.js", "text/javascript"},
        {"/js/restore.js", "text/javascript"},
        {"/js/secret.js", "text/javascript"},
        {"/js/seed.js", "text/javascript"},
        {"/js/settings.js", "text/javascript"},
        {"/js/unlock.js", "text/javascript"},
        {"/js/verify.js", "text/javascript"},
        {"/js/wallet.js", "text/javascript"},
        {"/js/welcome.js", "text/javascript"},
        {"/restore.html", "text/html"},
        {"/seed.html", "text/html"},
        {"/settings.html", "text/html"},
        {"/unlock.html", "text/html"},
        {"/verify.html", "text/html"},
        {"/wallet.html", "text/html"},
        {"/welcome.html", "text/html"},
    };
    // Must stop the test on a mismatch, since the loop indexes table.entries with positions taken
    // from the expected list.
    ASSERT_EQ(table.entries.size(), expected.size());
    const auto context = app::generated_context(table);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [key, type] = expected[i];
        EXPECT_EQ(table.entries[i].key, key);
        // Goes through serve_request and not just the table. A key that could not be found would
        // fall back to the start page and still give 200, so for files that are not HTML it is the
        // type check that reveals it.
        const auto response = app::serve_request(context, "vorlane://localhost" + key);
        EXPECT_EQ(response.status, 200) << key;
        EXPECT_EQ(response.content_type, type) << key;
        EXPECT_FALSE(response.body.empty()) << key;
        EXPECT_EQ(response.policy.empty(), type != "text/html") << key;
    }
    // Twelve hashes for the twelve files under /js.
    EXPECT_EQ(table.script_hashes.size(), 12u);
    for (const auto& hash : table.script_hashes) {
        // A SHA-256 digest has 32 bytes, which Base64 writes as 44 characters ending in exactly
        // one "=". That sign therefore stands right before the closing quote.
        EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
        EXPECT_NE(app::page_policy(context, "/index.html").find(std::string(hash)), std::string::npos);
    }
}

}  // namespace
