/*
 * Exercises loading of encrypted wallet files, from a clean round trip to damaged, hostile and
 * randomly mutated texts. The fixture saves one real file at the cheap key derivation costs and
 * keeps both its text and its parsed form; a test copies one of these, changes it, writes it back
 * over the same path and loads it. What comes back is compared with the saved plaintext, or with
 * the expected error. The cost bounds, the key derivation and the base64 decoder are also tested
 * directly, without a file.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "platform/src/files.hpp"
#include "wallet/src/storage/base64.hpp"
#include "wallet/src/storage/wallet_file.hpp"
#include "wallet/tests/support/fixtures.hpp"

namespace fs = std::filesystem;
using wallet::FileRepr;
using wallet::WalletErrorKind;

namespace {

constexpr std::string_view PASS = "correct horse battery";
// The escapes are the two UTF-8 bytes of one accented letter, so the comparisons also cover bytes
// outside ASCII.
constexpr std::string_view PLAIN = "{\"seed_phrase\":\"abandon \xC3\xA9\"}";

using wallet_tests::bytes_of;
using wallet_tests::read_text;

// A failed write is recorded as a fatal failure but returns only from this helper, so the calling
// test still runs on.
void write_text(const fs::path& p, std::string_view text)
{
    ASSERT_TRUE(platform::write_file_atomic(p, bytes_of(text)).has_value());
}

// A file written from the given header by the same steps a save takes, so a
// test can choose any parameters (a save always picks its own).
std::string seal(const wallet::Header& header, std::string_view passphrase, std::string_view plaintext)
{
    // The header must already hold its final costs and salt, because the key is derived from them
    // here and the same header is authenticated below.
    auto key = wallet::derive_file_key(passphrase, header.kdf);
    EXPECT_TRUE(key.has_value());
    // A function that returns a value cannot use ASSERT, so the failure is recorded above and the
    // key is kept from being read here.
    if (!key) return {};
    auto nonce = wallet::base64_decode(header.nonce);
    // The header travels in clear but is bound to the ciphertext as additional data, so a later
    // change to one of its authenticated values makes the tag fail.
    const std::string aad = wallet::header_aad(header);
    // The cipher appends a 16-byte Poly1305 tag, so the output is that much longer than the
    // plaintext.
    std::vector<std::uint8_t> sealed(plaintext.size() + 16);
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &n, bytes_of(plaintext).data(), plaintext.size(),
                                               bytes_of(aad).data(), aad.size(), nullptr, nonce->data(),
                                               key->data());
    return wallet::write_file_repr(FileRepr{header, wallet::base64_encode(sealed)});
}

// Gives each test a freshly sealed file at `path`. Tests work on copies of `saved` or `file`, so
// the good originals stay at hand after the file on disk has been overwritten.
class WalletFileLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv(wallet::FAST_KDF_ENV, "", 1);
        // Naming the folder after the running test keeps the tests of this fixture from sharing
        // files.
        dir = wallet_tests::fresh_dir(std::string("load-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir / "testnet.wallet";
        // The network is Regtest although the file is named testnet.wallet: the network that a
        // load reports comes from the header, not from the file name. The variable for the fast
        // costs has to be set before this call, as the costs are fixed in the file when it is
        // sealed.
        ASSERT_TRUE(wallet::save_wallet_file(path, chain::Network::Regtest, PASS, bytes_of(PLAIN)).has_value());
        saved = read_text(path);
        auto parsed = wallet::read_file_repr(saved);
        ASSERT_TRUE(parsed.has_value());
        file = *parsed;
    }
    // The variable belongs to the whole process, so it is cleared here to keep the cheap costs
    // from leaking into tests that run later.
    void TearDown() override
    {
        ::unsetenv(wallet::FAST_KDF_ENV);
        fs::remove_all(dir);
    }

    // Replaces the fixture's file with `text` and loads that. The default passphrase is the right
    // one, so a refusal then comes from the text itself.
    std::expected<wallet::LoadedWallet, wallet::WalletError> load_text(std::string_view text,
                                                                       std::string_view pass = PASS)
    {
        write_text(path, text);
        return wallet::load_wallet_file(path, pass);
    }

    fs::path dir, path;
    // The exact text on disk after the save, for tests that edit characters and not values.
    std::string saved;
    // The same file parsed, for tests that change one value and write the file out again.
    FileRepr file;
};

}  // namespace

TEST_F(WalletFileLoad, RoundTripKeepsPlaintextAndNetwork)
{
    auto loaded = wallet::load_wallet_file(path, PASS);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->network, chain::Network::Regtest);
    EXPECT_EQ(std::string(loaded->plaintext.span().begin(), loaded->plaintext.span().end()), PLAIN);

    // The same plaintext, passphrase and network are saved a second time, so salt, nonce and
    // ciphertext can differ only because each save draws fresh random values. Reusing a nonce
    // under one key would break the cipher's secrecy.
    ASSERT_TRUE(wallet::save_wallet_file(path, chain::Network::Regtest, PASS, bytes_of(PLAIN)).has_value());
    auto second = wallet::read_file_repr(read_text(path));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->header.kdf.salt, file.header.kdf.salt);
    EXPECT_NE(second->header.nonce, file.header.nonce);
    EXPECT_NE(second->ciphertext, file.ciphertext);
}

// Passphrase, salt and costs feed the key, the nonce feeds the cipher, and the header is
// authenticated with the ciphertext. A change to one of them therefore surfaces as a failed tag,
// which cannot tell which value was wrong, so the answer is the same for each case.
TEST_F(WalletFileLoad, EveryTamperedValueGivesWrongPassphrase)
{
    // Each change must leave the file well formed, or an earlier check would answer first.
    // Swapping a base64 letter between A and B keeps it decodable, and 8200 KiB, 2 passes or 2
    // lanes are still accepted costs. The short ciphertext has 15 bytes, one less than the tag
    // alone.
    const std::vector<std::pair<const char*, std::function<void(FileRepr&)>>> tampers = {
        {"passphrase", [](FileRepr&) {}},
        {"ciphertext", [](FileRepr& f) { f.ciphertext[5] = f.ciphertext[5] == 'A' ? 'B' : 'A'; }},
        {"short ciphertext", [](FileRepr& f) { f.ciphertext = wallet::base64_encode(std::vector<std::uint8_t>(15)); }},
        {"nonce", [](FileRepr& f) { f.header.nonce[0] = f.header.nonce[0] == 'A' ? 'B' : 'A'; }},
        {"salt", [](FileRepr& f) { f.header.kdf.salt[0] = f.header.kdf.salt[0] == 'A' ? 'B' : 'A'; }},
        {"network", [](FileRepr& f) { f.header.network = chain::Network::Testnet; }},
        {"m_cost_kib", [](FileRepr& f) { f.header.kdf.m_cost_kib = 8200; }},
        {"t_cost", [](FileRepr& f) { f.header.kdf.t_cost = 2; }},
        {"p_cost", [](FileRepr& f) { f.header.kdf.p_cost = 2; }},
    };
    for (const auto& [what, change] : tampers) {
        FileRepr f = file;
        change(f);
        // The first case leaves the file untouched, so there the passphrase is the only thing that
        // is wrong.
        auto loaded = load_text(wallet::write_file_repr(f), std::string_view(what) == "passphrase" ? "wrong" : PASS);
        ASSERT_FALSE(loaded.has_value()) << what;
        EXPECT_EQ(loaded.error().kind(), WalletErrorKind::WrongPassphrase) << what << ": " << loaded.error().display();
    }
}

// The authenticated header bytes are built from the parsed values and not from the file's text,
// which is why spacing, member order and extra members can change without breaking the tag.
TEST_F(WalletFileLoad, LayoutOrderAndUnknownMembersDoNotMatter)
{
    const auto& h = file.header;
    // The literal costs 8192, 1 and 1 must equal those saved in SetUp: they are authenticated, so
    // a different number here would give WrongPassphrase.
    const std::string reordered =
        "\t{ \"ciphertext\" : \"" + file.ciphertext + "\", \"extra\": [ {\"x\": [1, null]} ],\r\n\"nonce\":\"" +
        h.nonce + "\",\"kdf\":{\"salt\":\"" + h.kdf.salt +
        "\",\"p_cost\":1,\"t_cost\":1,\"m_cost_kib\":8192,\"alg\":\"argon2id\",\"more\":{}},\n\"network\":" +
        "\"Regtest\",\"version\":1,\"format\":\"vorlane-wallet\"}\n\n";
    std::string reindented = saved;
    // Each match of three characters becomes four, and the search resumes after those four. A line
    // indented by four spaces thus ends up with three tabs and the two spaces left over.
    for (std::size_t at = 0; (at = reindented.find("\n  ", at)) != std::string::npos; at += 4)
        reindented.replace(at, 3, "\n\t\t\t");
    // The reader also takes the kdf as a plain list, in the order alg, m_cost_kib, t_cost, p_cost,
    // salt, and the network as an object with one member whose value is null.
    const std::string kdf_as_array = "{\"format\":\"vorlane-wallet\",\"version\":1,\"network\":{\"Regtest\":null},"
                                     "\"kdf\":[\"argon2id\",8192,1,1,\"" +
                                     h.kdf.salt + "\"],\"nonce\":\"" + h.nonce + "\",\"ciphertext\":\"" +
                                     file.ciphertext + "\"}";
    for (const auto& text : {reordered, reindented, kdf_as_array}) {
        auto loaded = load_text(text);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().display() << "\n" << text;
        EXPECT_EQ(std::string(loaded->plaintext.span().begin(), loaded->plaintext.span().end()), PLAIN);
    }
}

// Each file is loaded with a wrong passphrase. A case that got as far as the tag would answer
// WrongPassphrase, so the expected errors prove that the refusal came earlier.
TEST_F(WalletFileLoad, RefusalsInTheirOrder)
{
    struct Case {
        const char* what;
        std::function<void(FileRepr&)> change;
        WalletErrorKind kind;
        std::string text;
    };
    // A nonce has 24 bytes, so these are one byte too short and one too long, both in valid
    // base64.
    const std::string b64_23 = wallet::base64_encode(std::vector<std::uint8_t>(23, 7));
    const std::string b64_25 = wallet::base64_encode(std::vector<std::uint8_t>(25, 7));
    // Some cases break more than one rule to pin which check wins. With 2000 lanes at 8 KiB each,
    // 16000 KiB would be needed and only 8192 are given. With 16777216 lanes the memory is raised
    // to the largest value, so it is not too small for them, and the lane limit answers before the
    // upper memory limit. Three passes do not make up for 8191 KiB, one below the least memory.
    const std::vector<Case> cases = {
        {"format", [](FileRepr& f) { f.header.format = "vorlane-wallet "; }, WalletErrorKind::CorruptWalletFile,
         "not a vorlane-wallet file"},
        // The version is checked before any key is derived, whatever the passphrase.
        {"version", [](FileRepr& f) { f.header.version = 2; }, WalletErrorKind::UnsupportedWalletVersion, ""},
        {"nonce 23", [&](FileRepr& f) { f.header.nonce = b64_23; }, WalletErrorKind::CorruptWalletFile, "bad nonce"},
        {"nonce 25", [&](FileRepr& f) { f.header.nonce = b64_25; }, WalletErrorKind::CorruptWalletFile, "bad nonce"},
        {"nonce unpadded", [](FileRepr& f) { f.header.nonce = f.header.nonce.substr(0, 31); },
         WalletErrorKind::CorruptWalletFile, "bad nonce"},
        {"ciphertext alphabet", [](FileRepr& f) { f.ciphertext[3] = '!'; }, WalletErrorKind::CorruptWalletFile,
         "bad ciphertext"},
        {"alg", [](FileRepr& f) { f.header.kdf.alg = "argon2i"; }, WalletErrorKind::CorruptWalletFile,
         "unknown kdf argon2i"},
        {"m_cost 8191", [](FileRepr& f) { f.header.kdf.m_cost_kib = 8191, f.header.kdf.t_cost = 3; },
         WalletErrorKind::CorruptWalletFile, "kdf parameters too weak"},
        {"t_cost 0", [](FileRepr& f) { f.header.kdf.t_cost = 0; }, WalletErrorKind::CorruptWalletFile,
         "kdf parameters too weak"},
        {"salt", [](FileRepr& f) { f.header.kdf.salt = "AAAAAAAAAAAAAAAAAAAAAA="; },
         WalletErrorKind::CorruptWalletFile, "bad salt"},
        {"p_cost 2000", [](FileRepr& f) { f.header.kdf.p_cost = 2000; }, WalletErrorKind::CorruptWalletFile,
         "memory cost is too small"},
        {"p_cost 0", [](FileRepr& f) { f.header.kdf.p_cost = 0; }, WalletErrorKind::CorruptWalletFile,
         "not enough threads"},
        {"p_cost huge", [](FileRepr& f) { f.header.kdf.p_cost = 16777216, f.header.kdf.m_cost_kib = 4294967295U; },
         WalletErrorKind::CorruptWalletFile, "too many threads"},
        {"short salt", [](FileRepr& f) { f.header.kdf.salt = "AAAAAA=="; }, WalletErrorKind::Internal,
         "salt is too short"},
        // Costs that would hang or exhaust the machine are refused before any derivation.
        {"huge memory", [](FileRepr& f) { f.header.kdf.m_cost_kib = 4294967295U; },
         WalletErrorKind::CorruptWalletFile, "memory cost is too large"},
        {"huge passes", [](FileRepr& f) { f.header.kdf.t_cost = 4294967295U; }, WalletErrorKind::CorruptWalletFile,
         "too many passes"},
    };
    for (const auto& c : cases) {
        FileRepr f = file;
        c.change(f);
        auto loaded = load_text(wallet::write_file_repr(f), "not the passphrase");
        ASSERT_FALSE(loaded.has_value()) << c.what;
        EXPECT_EQ(loaded.error().kind(), c.kind) << c.what << ": " << loaded.error().display();
        // This error carries the file's version as a number, here 2, so the number is compared and
        // the empty text in the table is not.
        if (c.kind == WalletErrorKind::UnsupportedWalletVersion) EXPECT_EQ(loaded.error().first(), 2U);
        else EXPECT_EQ(loaded.error().text(), c.text) << c.what;
    }
}

// The reader stops at the first problem it meets, so most of these texts can lack other members
// too. Messages are compared whole, including line and column, which makes a change in the
// reader's position counting show up here.
TEST_F(WalletFileLoad, UnreadableTextsGiveTheReadersMessage)
{
    const std::string valid_kdf =
        R"({"alg":"argon2id","m_cost_kib":8192,"t_cost":1,"p_cost":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="})";
    // Left without its closing brace, so that a case can append the remaining members or leave one
    // out.
    const std::string head = R"({"format":"vorlane-wallet","version":1,"network":"Testnet","kdf":)" + valid_kdf;
    // A missing member is noticed only at the closing brace. With 13 characters appended to
    // `head`, the brace is the 13th, hence head.size() + 13; in the last case the stray x is the
    // 32nd. A duplicate is noticed at once, at the end of the second name, column 22. The version
    // 4294967296 is one more than 32 bits can hold.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"not json", "expected ident at line 1 column 2"},
        {"[]", "invalid type: sequence, expected struct FileRepr at line 1 column 0"},
        {"\"x\"", "invalid type: string \"x\", expected struct FileRepr at line 1 column 3"},
        {head + R"(,"nonce":"n"})", "missing field `ciphertext` at line 1 column " + std::to_string(head.size() + 13)},
        {R"({"nonce":"n","ciphertext":"c"})", "missing field `format` at line 1 column 30"},
        {R"({"format":"a","format":"b"})", "duplicate field `format` at line 1 column 22"},
        {"{\n  \"version\": 4294967296\n}", "invalid value: integer `4294967296`, expected u32 at line 2 column 23"},
        {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
        {R"({"network":"testnet"})",
         "unknown variant `testnet`, expected one of `Testnet`, `Regtest`, `Mainnet` at line 1 column 20"},
        {R"({"kdf":["argon2id",8192,1,1]})", "invalid length 4, expected struct KdfParams with 5 elements at line 1 "
                                              "column 28"},
        {R"({"kdf":{"alg":"argon2id"}})", "missing field `m_cost_kib` at line 1 column 25"},
        {R"({"kdf":5})", "invalid type: integer `5`, expected struct KdfParams at line 1 column 8"},
        {head + R"(,"nonce":"n","ciphertext":"c"} x)", "trailing characters at line 1 column " +
                                                          std::to_string(head.size() + 32)},
    };
    for (const auto& [text, message] : cases) {
        auto loaded = load_text(text);
        ASSERT_FALSE(loaded.has_value()) << text;
        EXPECT_EQ(loaded.error().kind(), WalletErrorKind::CorruptWalletFile) << text;
        EXPECT_EQ(loaded.error().text(), message) << text;
    }
    // With no file there is nothing to parse, so the error has a kind of its own and carries the
    // path as its text.
    auto missing = wallet::load_wallet_file(dir / "absent.wallet", PASS);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), WalletErrorKind::FileNotFound);
    EXPECT_EQ(missing.error().text(), (dir / "absent.wallet").string());
}

// Only the parameter check runs here and no key is derived, so even the largest accepted costs
// take no time.
TEST(WalletFileKdfBounds, CostsUpToTheBoundsPassTheChecks)
{
    // Memory up to 320 MiB, five times a normal save's, and memory times
    // passes up to 640 MiB, whatever the lanes.
    struct Case {
        std::uint32_t m_cost_kib;
        std::uint32_t t_cost;
        std::uint32_t p_cost;
        const char* refusal;  // empty: accepted
    };
    // The pairs sit on both sides of each limit. 65536 x 10, 8192 x 80 and 327680 x 2 all come to
    // exactly 655360 and pass, while one more pass is refused. 655360 KiB in a single pass meets
    // the product limit but not the memory limit, so the two are checked separately. 40960 lanes
    // of 8 KiB fill 327680 KiB exactly.
    const std::vector<Case> cases = {
        {wallet::KDF_M_COST_KIB, wallet::KDF_T_COST, 1, ""},
        {wallet::FAST_KDF_M_COST_KIB, wallet::FAST_KDF_T_COST, 1, ""},
        {327680, 2, 1, ""},
        {327681, 1, 1, "memory cost is too large"},
        {655360, 1, 1, "memory cost is too large"},
        {4194304, 1, 1, "memory cost is too large"},
        {4294967295U, 1, 4, "memory cost is too large"},
        {65536, 10, 1, ""},
        {65536, 11, 1, "too many passes"},
        {8192, 80, 1, ""},
        {8192, 81, 1, "too many passes"},
        {8192, 80, 1024, ""},
        {8192, 512, 1024, "too many passes"},
        {327680, 2, 40960, ""},
        {327680, 3, 16, "too many passes"},
        {327680, 4294967295U, 1, "too many passes"},
    };
    for (const auto& c : cases) {
        const wallet::KdfParams kdf{"argon2id", c.m_cost_kib, c.t_cost, c.p_cost, "AAAAAAAAAAAAAAAAAAAAAA=="};
        auto checked = wallet::check_kdf_params(kdf);
        const std::string what = std::to_string(c.m_cost_kib) + " KiB x " + std::to_string(c.t_cost);
        if (*c.refusal == '\0') {
            ASSERT_TRUE(checked.has_value()) << what << ": " << checked.error().display();
            // On success the check hands back the decoded salt, 16 bytes for the 24 characters
            // given above.
            EXPECT_EQ(checked->size(), 16U) << what;
        } else {
            ASSERT_FALSE(checked.has_value()) << what;
            EXPECT_EQ(checked.error().kind(), WalletErrorKind::CorruptWalletFile) << what;
            EXPECT_EQ(checked.error().text(), c.refusal) << what;
        }
    }
}

TEST_F(WalletFileLoad, AnyLaneCountOpens)
{
    wallet::Header h = file.header;
    // The lane count enters both the derived key and the authenticated header, so it must be set
    // before the file is sealed. Four lanes need only 32 KiB, far below the 8192 given.
    h.kdf.p_cost = 4;
    h.kdf.m_cost_kib = 8192;
    auto loaded = load_text(seal(h, PASS, PLAIN));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(std::string(loaded->plaintext.span().begin(), loaded->plaintext.span().end()), PLAIN);
}

TEST(WalletFileKey, MatchesAnIndependentArgon2id)
{
    // libsodium's own Argon2id (one lane) must give the same key.
    ASSERT_GE(sodium_init(), 0);
    const std::vector<std::uint8_t> salt{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The spaces at both ends and the accented letter would give another key if the derivation
    // altered the passphrase first.
    const std::string pass = " pass\xC3\xA9 ";  // as given: no trimming, no normalisation
    wallet::KdfParams kdf{"argon2id", 8192, 2, 1, wallet::base64_encode(salt)};
    auto key = wallet::derive_file_key(pass, kdf);
    ASSERT_TRUE(key.has_value());
    std::vector<std::uint8_t> expected(32);
    // libsodium takes the memory in bytes and the header holds KiB, hence the factor of 1024; the
    // 2 is the number of passes, as in `kdf`.
    ASSERT_EQ(crypto_pwhash(expected.data(), expected.size(), pass.data(), pass.size(), salt.data(), 2,
                            8192ULL * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_EQ(std::vector<std::uint8_t>(key->span().begin(), key->span().end()), expected);
}

// Bytes have exactly one accepted spelling. A lenient decoder would let a file's text change while
// its decoded values stay the same.
TEST(WalletFileBase64, StrictCanonicalDecoding)
{
    struct Case {
        std::string text;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    using B = std::vector<std::uint8_t>;
    // In "AB==" the second letter is 000001, and only its top two bits belong to the single byte;
    // the low four must be zero, so the text is refused although "AA==" is fine. "+/8=" is 111110
    // 111111 111100, which gives FB FF and two zero bits. "-_8=" uses the URL alphabet, which is
    // not accepted.
    const std::vector<Case> cases = {
        {"", B{}},
        {"AA==", B{0}},
        {"AAA=", B{0, 0}},
        {"AAAA", B{0, 0, 0}},
        {"+/8=", B{0xFB, 0xFF}},
        {"AB==", std::nullopt},  // unused bits set
        {"AAB=", std::nullopt},
        {"AA=", std::nullopt},
        {"AA", std::nullopt},
        {"A===", std::nullopt},
        {"AAAA====", std::nullopt},
        {"AA=A", std::nullopt},
        {" AAAA", std::nullopt},
        {"AA\n==", std::nullopt},
        {"-_8=", std::nullopt},
        {"AAAAAA==AAAA", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wallet::base64_decode(c.text), c.bytes) << c.text;
    EXPECT_EQ(wallet::base64_encode(B{0xFB, 0xFF}), "+/8=");
}

// Random edits must end in a normal result. The file is authenticated, so a mutant that still
// opens, for example after a change to white space, has to give the original plaintext.
TEST_F(WalletFileLoad, MutatedFilesGiveAValueOrAnError)
{
    // The seed is printed so that a failing run can be repeated by putting that number here.
    const std::uint32_t seed = std::random_device{}();
    std::cout << "seed " << seed << "\n";
    std::mt19937 rng(seed);
    static const std::string tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "null", "-1", "1e9", "0.5",
                                         "4294967296", "\"kdf\"", "\"nonce\"", "=", "\xFF", "\n"};
    // Most mutants still parse and pay one key derivation, so few are tried.
    for (int i = 0; i < 60; ++i) {
        // Each round starts again from the good text, so edits do not pile up over the rounds.
        std::string s = saved;
        wallet_tests::mutate(s, rng, tokens, 3);
        auto loaded = load_text(s);
        if (loaded) {
            EXPECT_EQ(std::string(loaded->plaintext.span().begin(), loaded->plaintext.span().end()), PLAIN);
        } else {
            EXPECT_FALSE(loaded.error().display().empty());
        }
    }
}
