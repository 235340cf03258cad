// Writes the seed corpus of every fuzz target into the folder given, one
// folder per target: inputs cut from the reference data (read where it lies)
// and inputs that this program's own writers make, including the shapes of
// inputs that once broke a reader.
//
//   fuzz_seeds <folder>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "chain_protocol/src/memo/memo.hpp"
#include "chain_protocol/src/value/amount.hpp"
#include "platform/src/files.hpp"
#include "protocol/src/encoding/base58.hpp"
#include "protocol/src/groth16/generator.hpp"
#include "protocol/src/groth16/parameters.hpp"
#include "protocol/src/sapling/commitment_tree.hpp"
#include "tests/support/testdata.hpp"
#include "wallet/src/keys/phrase.hpp"
#include "wallet/src/keys/sapling.hpp"
#include "wallet/src/keys/transparent.hpp"
#include "wallet/src/records/hex_forms.hpp"
#include "wallet/src/records/wallet_data.hpp"
#include "wallet/src/storage/wallet_file.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Root of the corpus. main sets it before the first seed function runs, and all paths that are
// written as seeds start from it.
fs::path g_out;

// Ends the run with exit code 1. std::exit does not unwind the stack, so locals of the callers are
// not destroyed, and seeds already written stay in place.
[[noreturn]] void die(const std::string& what)
{
    std::cerr << "fuzz_seeds: " << what << "\n";
    std::exit(1);
}

// Writes one seed to <g_out>/<target>/<name>. An existing file of that name is replaced, so a
// second run refreshes the corpus, but two seeds of one target must not share a name or the later
// one wins.
void put(const std::string& target, const std::string& name, std::string_view bytes)
{
    const fs::path dir = g_out / target;
    fs::create_directories(dir);
    // Binary mode keeps the bytes as given. A failed open puts the stream in a failed state that
    // the test after the write reports.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("cannot write " + (dir / name).string());
}

// Passes a string_view on, so the call picks the overload above and does not recurse.
void put(const std::string& target, const std::string& name, const Bytes& bytes)
{
    put(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes from_hex(const std::string& hex)
{
    const auto b = testsupport::from_hex(hex);
    return Bytes(b.begin(), b.end());
}

// Cuts line ends and spaces from the end only, so "ab \r\n" gives "ab". Text files of hex end in a
// line break that is not part of the form.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Malformed JSON throws, and nothing in this program catches it, so bad reference data stops the
// run.
nlohmann::json testdata_json(const std::string& relative)
{
    return nlohmann::json::parse(testsupport::read_testdata(relative));
}

// The rows of a zcash-test-vectors file: row 1 names the fields.
std::vector<std::string> vector_field(const std::string& relative, const std::string& field)
{
    const auto rows = testdata_json(relative);
    const std::string names = rows.at(1).at(0).get<std::string>();
    std::size_t index = 0;
    // Walks the names, which are joined by ", ". With "a, tx, b" and field "tx": at 0 gives "a",
    // then at 3 gives "tx" and the break leaves index at 1. The last name ends at the end of the
    // string, after which at passes names.size() and the loop stops.
    for (std::size_t at = 0, next; at <= names.size(); at = next + 2, ++index) {
        next = names.find(", ", at);
        if (next == std::string::npos) next = names.size();
        if (names.substr(at, next - at) == field) break;
    }
    std::vector<std::string> out;
    // Data starts at row 2. A field that was not found leaves index at the number of names, so
    // at() throws for rows of that width instead of yielding another column.
    for (std::size_t i = 2; i < rows.size(); ++i) out.push_back(rows[i].at(index).get<std::string>());
    return out;
}

// Each source has its own name prefix, which lets the counter restart at 0 without one source
// overwriting the seeds of another.
void transaction_and_block_seeds()
{
    for (const auto& tx : testdata_json("chain/transactions.json").at("transactions"))
        put("transaction", "chain-" + tx.at("txid").get<std::string>().substr(0, 16),
            from_hex(tx.at("raw_hex").get<std::string>()));
    int n = 0;
    for (const auto& hex : vector_field("zcash-test-vectors/zip_0244.json", "tx"))
        put("transaction", "zip244-" + std::to_string(n++), from_hex(hex));
    n = 0;
    for (const auto& hex : vector_field("zcash-test-vectors/zip_0243.json", "tx"))
        put("transaction", "zip243-" + std::to_string(n++), from_hex(hex));
    // The block files hold hex text. The stem names the seed, so two files that differ only in
    // extension would write to the same seed.
    for (const auto& entry : fs::directory_iterator(testsupport::testdata_path("chain/blocks")))
        put("block", entry.path().stem().string(),
            from_hex(trimmed(testsupport::read_testdata("chain/blocks/" + entry.path().filename().string()))));
}

// Saves one real wallet file, then derives the costly variants by changing cost fields in its
// parsed record. The rest of the record stays as saved, so the variants differ from a good file in
// nothing but their costs.
void wallet_file_seeds()
{
    ::setenv(wallet::FAST_KDF_ENV, "", 1);
    // The process id keeps the folders of two simultaneous runs apart, so the remove_all below
    // does not delete files another run still needs.
    const fs::path dir = fs::temp_directory_path() / ("fuzz-seeds-" + std::to_string(::getpid()));
    const fs::path path = dir / "testnet.wallet";
    const std::string plain = R"({"seed_phrase":"abandon ability"})";
    // The passphrase must equal the one in wallet_file_fuzz.cpp, or the target could not decrypt
    // this seed.
    auto saved = wallet::save_wallet_file(path, chain::Network::Testnet, "fuzz passphrase",
                                          std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    if (!saved) die("save: " + saved.error().display());
    auto bytes = platform::read_whole_file(path);
    // Removed before the read is checked, because die would exit without cleaning up.
    fs::remove_all(dir);
    if (!bytes) die("read back the wallet file");
    const std::string text(bytes->begin(), bytes->end());
    put("wallet_file", "saved", text);
    auto file = wallet::read_file_repr(text);
    if (!file) die("saved wallet file does not read");
    // Costs that once made an open hang or exhaust the memory.
    auto costly = *file;
    costly.header.kdf.t_cost = 4294967295U;
    put("wallet_file", "huge-t-cost", wallet::write_file_repr(costly));
    // Starts again from the saved record, so that the memory cost is the extreme one here and not
    // both. The variants after this one are not reset: each keeps whatever the assignments before
    // it left.
    costly = *file;
    costly.header.kdf.m_cost_kib = 4294967295U;
    put("wallet_file", "huge-m-cost", wallet::write_file_repr(costly));
    costly.header.kdf.t_cost = 3;
    // Three passes over 4194304 KiB make 12582912 KiB passes. wallet_file_fuzz.cpp checks accepted
    // costs by this product as well as by the memory alone.
    costly.header.kdf.m_cost_kib = 4194304;
    put("wallet_file", "product-above-bound", wallet::write_file_repr(costly));
    // A thousand lanes of 8 KiB: once a thread per lane for every slice of
    // every pass, which took half a minute at two passes.
    costly.header.kdf.m_cost_kib = 8192;
    costly.header.kdf.p_cost = 1024;
    costly.header.kdf.t_cost = 2;
    put("wallet_file", "many-lanes", wallet::write_file_repr(costly));
    // Memory and lanes carry over from the previous seed; the product rises from 8192 * 2 = 16384
    // to 8192 * 512 = 4194304 KiB passes.
    costly.header.kdf.t_cost = 512;
    put("wallet_file", "many-lanes-many-passes", wallet::write_file_repr(costly));
}

// Assembles a record from JSON fragments that are used more than once: the same point is both tip
// and history, and the same transaction appears on the Sapling and the transparent side.
void wallet_data_seeds()
{
    // The hex is spliced into a JSON string, where a raw line break is not allowed, so the file's
    // line end has to go.
    const std::string tree = trimmed(testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt"));
    const std::string note =
        R"({"txid":"aa","output_index":1,"height":419201,"value":5000,"internal":false,"recipient":"00",)"
        R"("rseed":"02","nullifier":"11","memo":"f6","witness":"000000","spent_in":"bb","spent_height":419300})";
    const std::string point = R"({"height":419201,"block_hash":"cc","tree":")" + tree + R"(","notes":[)" + note + "]}";
    const std::string tx =
        R"({"txid":"aa","height":419201,"time":1540000000,"coinbase":false,"inputs":[["dd",0]],)"
        R"("outputs":[[5,null],[6,"tmAddr"]],"sapling_spends":1,"sapling_value_balance":-3,"sent_to":[["zs",4]]})";
    const std::string record =
        R"({"seed_phrase":"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon )"
        R"(abandon about","network":"Testnet","rpc":{"url":"http://127.0.0.1:18732","cookie_path":"/tmp/c",)"
        R"("timeout_secs":30,"mode":"Custom"},"next_external":3,"next_internal":2,)"
        R"("imported":[{"secret_hex":"0101010101010101010101010101010101010101010101010101010101010101",)"
        R"("address":"tmX","label":"cold"}],"labels":{"tmA":"rent","tmB":"\u00e9\n"},)"
        R"("pending":[{"txid":"ee","inputs":["dd:0"],"to":"tmC","amount":5,"fee":10000,"change":1,)"
        R"("change_address":"tmD","expiry_height":9,"created":3,"nullifiers":["11"],"shielded_change":7}],)"
        R"("coinbase_cache":{"dd":true,"ff":false},"sapling":{"birthday":419200,"next_diversifier":7,)"
        R"("current_diversifier":6,"tip":)" + point + R"(,"history":[)" + point + R"(],"txs":{"aa":)" + tx + "}},"
        R"("transparent":{"height":419300,"utxos":[{"address":"tmA","txid":"dd","outputIndex":0,"script":"76a9",)"
        R"("satoshis":5000,"height":12,"coinbase":true}],"txs":{"aa":)" + tx + "}}}";
    // Stops the run if the fragments above no longer match what the reader accepts; otherwise the
    // seed would quietly become a rejected input.
    auto read = wallet::read_wallet_data(std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
    if (!read) die("wallet record seed: " + read.error());
    put("wallet_data", "full", record);
    auto written = wallet::write_wallet_data(*read);
    if (!written) die("write the wallet record seed");
    put("wallet_data", "written", written->view());
    put("wallet_data", "minimal", R"({"seed_phrase":"a","network":"Regtest","rpc":{"url":"u"},"next_external":0,)"
                                  R"("next_internal":0})");
}

// The first byte chooses the form: 0 a tree, 1 a witness.
void tree_witness_seeds()
{
    namespace ps = protocol::sapling;
    // Takes the form by value and puts the selector byte in front of that copy. The fuzz target
    // tests this byte modulo 2 and reads the rest as the form.
    auto with_kind = [](std::uint8_t kind, Bytes form) {
        form.insert(form.begin(), kind);
        return form;
    };
    put("tree_witness", "treestate-419201",
        with_kind(0, from_hex(trimmed(testsupport::read_testdata("chain/sapling-treestate-main-0-419-201.txt")))));
    int n = 0;
    // n grows only when a seed is written, so the first eight entries are taken and the rest are
    // passed over.
    for (const auto& hex : testdata_json("zcashd/merkle_serialization_sapling.json"))
        if (n < 8) put("tree_witness", "zcashd-tree-" + std::to_string(n++), with_kind(0, from_hex(hex.get<std::string>())));
    n = 0;
    for (const auto& hex : testdata_json("zcashd/merkle_witness_serialization_sapling.json"))
        if (n < 8) put("tree_witness", "zcashd-witness-" + std::to_string(n++), with_kind(1, from_hex(hex.get<std::string>())));
    // A tree and a witness of the chain's depth, grown here.
    ps::CommitmentTree tree;
    std::optional<ps::IncrementalWitness> witness;
    for (std::uint8_t i = 1; i <= 6; ++i) {
        ps::MerkleNode leaf{};
        leaf[0] = i;
        if (!tree.append(leaf)) die("tree append");
        // Comes before the witness is made below, so leaf 3 is not fed to it twice. The witness
        // starts at i = 3 for the third leaf and then takes leaves 4, 5 and 6 along with the tree.
        if (witness && !witness->append(leaf)) die("witness append");
        if (i == 3) witness = ps::IncrementalWitness::for_newest_leaf(tree);
    }
    put("tree_witness", "grown-tree", with_kind(0, tree.serialize()));
    put("tree_witness", "grown-witness", with_kind(1, witness->serialize()));
}

void parameter_seeds()
{
    namespace g = protocol::groth16;
    const fs::path real = testsupport::testdata_path("sapling-params/sapling-output.params");
    const std::string bytes = testsupport::read_testdata("sapling-params/sapling-output.params");
    auto params = g::read_parameters(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!params) die("published output parameters do not read");
    // The published file is read where it lies, through a link.
    std::error_code ec;
    fs::create_directories(g_out / "parameters");
    // create_symlink fails when the name exists, so a link from an earlier run is removed first.
    // This removes the link, not the file it points to, and a missing link is no error.
    fs::remove(g_out / "parameters" / "sapling-output", ec);
    fs::create_symlink(real, g_out / "parameters" / "sapling-output", ec);
    if (ec) die("link the published parameters: " + ec.message());
    // A small file of the same form: each list cut to two points.
    auto cut = [](auto& v) { v.resize(std::min<std::size_t>(v.size(), 2)); };
    // The minimum matters for lists shorter than two: a plain resize to 2 would add default points
    // to them.
    cut(params->vk.ic);
    cut(params->h);
    cut(params->l);
    cut(params->a);
    cut(params->b_g1);
    cut(params->b_g2);
    put("parameters", "small", g::write_parameters(*params));
}

// Answers in the JSON-RPC shape. The txid and raw hex come from the same reference transaction and
// are spliced in without escaping, which works because hex digits need none.
void node_answer_seeds()
{
    const auto transactions = testdata_json("chain/transactions.json").at("transactions");
    const std::string raw = transactions.at(0).at("raw_hex").get<std::string>();
    const std::string txid = transactions.at(0).at("txid").get<std::string>();
    put("node_answer", "tip", R"({"result":419201,"error":null,"id":1})");
    put("node_answer", "hash", R"({"result":")" + txid + R"(","error":null,"id":2})");
    put("node_answer", "mempool", R"({"result":[")" + txid + R"(","0a\u0041"],"error":null,"id":3})");
    // Holds one output as an object and one as a positional array, so both shapes are in a single
    // answer.
    put("node_answer", "utxos",
        R"({"result":[{"address":"tmA","txid":")" + txid + R"(","outputIndex":0,"script":"76a914",)"
        R"("satoshis":5000,"height":12},["tmB","aa",1,"a914",1,2]],"error":null,"id":4})");
    put("node_answer", "raw-transaction",
        R"({"result":{"hex":")" + raw + R"(","height":419201,"blocktime":1540000000},"error":null,"id":5})");
    put("node_answer", "blockchain-info",
        R"({"result":{"chain":"test","blocks":7,"bestblockhash":"00","consensus":{"nextblock":"c8e71055"},)"
        R"("upgrades":{"c8e71055":{"name":"NU6","activationheight":1,"status":"active"}}},"error":null,"id":6})");
    put("node_answer", "error", R"({"result":null,"error":{"code":-8,"message":"Block height out of range"},"id":7})");
    // The ids come in the order 2, 1 and mix a result with an error, as JSON-RPC lets a batch be
    // answered in any order.
    put("node_answer", "batch", R"([{"result":1,"error":null,"id":2},{"result":null,"error":{"code":-5,"message":"x"},"id":1}])");
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
    put("node_answer", "numbers", R"({"result":[0,-1,1.5e300,18446744073709551616,-0.0,1E-7],"id":8})");
    // Shapes that once crashed or exhausted the client.
    const std::size_t depth = 100000;
    // Opens and closes 100000 arrays, which costs a recursive parser one stack frame or more per
    // level.
    put("node_answer", "deep-nesting", "{\"result\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    std::string huge = "{\"result\":[0";
    // The text grows to 8388608 bytes at two bytes per ",0", giving 4194299 elements. Parsed
    // values usually take far more room than their two bytes of text.
    huge.reserve(8u << 20);
    while (huge.size() < (8u << 20)) huge += ",0";
    put("node_answer", "huge-array", huge + "]}");
}

void user_text_seeds()
{
    using chain::Network;
    const Network networks[] = {Network::Testnet, Network::Regtest, Network::Mainnet};
    // Addresses: this chain's forms, made by its writers, and Zcash's.
    const auto addresses = testdata_json("zcash-encodings/address_encodings.json");
    auto recipient = wallet::parse_stored_recipient(
        addresses.at("sapling_payment_address").at("payment_address_bytes").get<std::string>());
    if (!recipient) die("reference Sapling address bytes");
    int n = 0;
    for (Network network : networks) {
        wallet::PubkeyHash hash{};
        // Gives each network a different hash, so the addresses differ whatever prefixes the
        // networks use.
        hash[0] = static_cast<std::uint8_t>(n);
        put("address", "t-" + std::to_string(n), wallet::encode_t_address(network, hash));
        put("address", "p2sh-" + std::to_string(n),
            wallet::encode_transparent_address(network, {wallet::TransparentKind::P2sh, hash}));
        put("address", "sapling-" + std::to_string(n), "  " + wallet::sapling_address_text(network, *recipient) + "\n");
        ++n;
    }
    // n carries on from the loop above, so these names start at zcash-3.
    for (const auto& a : addresses.at("transparent_all_zero_hash").at("addresses"))
        put("address", "zcash-" + std::to_string(n++), a.at("address").get<std::string>());
    // WIF keys: the reference keys (Bitcoin's version bytes are this chain's).
    n = 0;
    // The reference list mixes addresses and keys; a row without isPrivkey counts as no key and is
    // skipped.
    for (const auto& row : testdata_json("zcashd/base58_keys_valid.json"))
        if (row.at(2).value("isPrivkey", false)) put("wif", "reference-" + std::to_string(n++), row.at(0).get<std::string>());
    // A compressed WIF payload is 1 version byte, 32 key bytes and a final 0x01 marker, 34 in all.
    Bytes payload(34, 0x42);
    payload[0] = 0x80;
    payload[33] = 0x01;
    put("wif", "compressed", protocol::encoding::base58check_encode(payload));
    payload[0] = 0xEF;
    // Taking the first 33 bytes drops the marker, which is how WIF tells an uncompressed key.
    put("wif", "uncompressed", protocol::encoding::base58check_encode(std::span(payload).first(33)));
    // Phrases: the reference vectors, and one in another case and spacing.
    n = 0;
    for (const auto& v : testdata_json("bip39/vectors.json").at("english"))
        put("phrase", "reference-" + std::to_string(n++), v.at(1).get<std::string>());
    // Twelve words with capitals, an ideographic space (U+3000), doubled spaces, a tab and blanks
    // at both ends.
    put("phrase", "spaced", " ABANDON\u3000abandon  abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon\tAbout ");
    // Round brackets matter: this is 32 bytes of value 7, which BIP 39 turns into 24 words,
    // whereas braces would make a list of two bytes.
    put("phrase", "generated", wallet::phrase_from_entropy(Bytes(32, 7)).view());
    // Amounts.
    for (std::uint64_t z : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100000}, std::uint64_t{123456789}, chain::MAX_MONEY})
        put("amount", "written-" + std::to_string(z), chain::format_amount(z));
    // n still holds the count of reference phrases, so the numbering of these names depends on
    // that file. The last text has a no-break space before it and an em space after it.
    for (const char* text : {" 0.5 ", "21000000", "1.00000001", "1e3", "-1", "\u00a01.2\u2003"})
        put("amount", "typed-" + std::to_string(n++), text);
    // Memos: reference fields, a text, and the special forms.
    n = 0;
    for (const auto& hex : vector_field("zcash-test-vectors/sapling_note_encryption.json", "memo"))
        if (n < 3) put("memo", "reference-" + std::to_string(n++), from_hex(hex));
    put("memo", "text", "Thanks for lunch \xF0\x9F\x8D\x9C");
    const auto empty = chain::empty_memo();
    put("memo", "empty", Bytes(empty.begin(), empty.end()));
    Bytes raw(512, 0xAB);
    raw[0] = 0xFF;
    put("memo", "raw", raw);
    // The lead byte decides how a memo is read, so the two seeds share the other 511 bytes and
    // differ in that one.
    raw[0] = 0xF5;
    put("memo", "reserved", raw);
    // URLs: the web platform's test inputs that have no base.
    n = 0;
    // Plain strings in this array are remarks, not tests. A base that is absent or null both come
    // out as null here, and inputs that need a base are left out.
    for (const auto& t : testdata_json("url/urltestdata.json"))
        if (t.is_object() && t.value("base", nlohmann::json()).is_null())
            put("url", "wpt-" + std::to_string(n++), t.at("input").get<std::string>());
    // These inputs are bare hosts, so each is wrapped into a full URL to reach the host parser.
    for (const auto& t : testdata_json("url/toascii.json"))
        if (t.is_object()) put("url", "host-" + std::to_string(n++), "https://" + t.at("input").get<std::string>() + "/");
    put("url", "own-node", "http://127.0.0.1:18732");
    put("url", "public", "https://user:pw@node.example:443/rpc?x#y");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) die("usage: fuzz_seeds <folder>");
    // Has to come before the calls below, which build their paths from it. The seed functions do
    // not depend on one another's output.
    g_out = argv[1];
    transaction_and_block_seeds();
    wallet_file_seeds();
    wallet_data_seeds();
    tree_witness_seeds();
    parameter_seeds();
    node_answer_seeds();
    user_text_seeds();
    std::cout << "seeds written to " << g_out.string() << "\n";
    return 0;
}
