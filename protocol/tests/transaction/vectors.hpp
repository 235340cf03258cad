/*
 * Turns test data into values the transaction tests can index: hex into bytes and back, vector
 * tables into rows with named fields, and block files paired with their manifest entries. Files
 * are read through testsupport, whose exceptions for a missing file or bad hex are not caught
 * here.
 */
#pragma once
// Loading the published transaction vectors and the real blocks for tests.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/testdata.hpp"

namespace txtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes unhex(const std::string& s)
{
    auto v = testsupport::from_hex(s);
    return {v.begin(), v.end()};
}

inline std::string hex(std::span<const std::uint8_t> b) { return testsupport::to_hex(b.data(), b.size()); }

// The rows of a zcash-test-vectors file as objects keyed by field name.
inline std::vector<nlohmann::json> vector_rows(const std::string& file)
{
    const auto all = nlohmann::json::parse(testsupport::read_testdata(file));
    std::vector<std::string> names;
    // The column names are one comma-separated string in the second entry, and the first entry is
    // skipped.
    std::string header = all.at(1).at(0).get<std::string>();
    // For "tx, txid" the comma at 2 ends the first name, and the second starts at 3 and loses its
    // space. No further comma is found, so the end, 8, is used and pos becomes 9, which stops the
    // loop.
    for (std::size_t pos = 0; pos <= header.size();) {
        std::size_t comma = header.find(',', pos);
        if (comma == std::string::npos) comma = header.size();
        std::string name = header.substr(pos, comma - pos);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        names.push_back(name);
        pos = comma + 1;
    }
    std::vector<nlohmann::json> rows;
    for (std::size_t i = 2; i < all.size(); ++i) {
        nlohmann::json row;
        for (std::size_t k = 0; k < names.size(); ++k) row[names[k]] = all[i][k];
        rows.push_back(row);
    }
    return rows;
}

struct RealBlock {
    nlohmann::json manifest;
    Bytes bytes;
};

inline std::vector<RealBlock> real_blocks()
{
    const auto manifest = nlohmann::json::parse(testsupport::read_testdata("chain/blocks_manifest.json"));
    std::vector<RealBlock> out;
    for (const auto& b : manifest.at("blocks")) {
        // The file holds hex text. Line ends are stripped below because from_hex throws on them.
        std::string text = testsupport::read_testdata("chain/blocks/" + b.at("file").get<std::string>());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        out.push_back({b, unhex(text)});
    }
    return out;
}

inline nlohmann::json real_transactions()
{
    return nlohmann::json::parse(testsupport::read_testdata("chain/transactions.json")).at("transactions");
}

}  // namespace txtest
