#pragma once
// Rows of the published zcash-test-vectors JSON files as name -> value maps.

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testdata.hpp"

namespace sapling_vectors {

using Row = std::map<std::string, nlohmann::json>;

inline std::vector<Row> load(const std::string& file)
{
    const auto doc = nlohmann::json::parse(testsupport::read_testdata("zcash-test-vectors/" + file));
    std::vector<std::string> names;
    std::stringstream fields(doc.at(1).at(0).get<std::string>());
    for (std::string name; std::getline(fields, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        names.push_back(name);
    }
    std::vector<Row> rows;
    for (std::size_t i = 2; i < doc.size(); ++i) {
        Row row;
        for (std::size_t k = 0; k < names.size(); ++k) row[names[k]] = doc[i].at(k);
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<unsigned char> bytes(const Row& row, const std::string& name)
{
    return testsupport::from_hex(row.at(name).get<std::string>());
}

template <std::size_t N>
std::array<std::uint8_t, N> array(const Row& row, const std::string& name)
{
    const auto v = bytes(row, name);
    if (v.size() != N) throw std::runtime_error("unexpected length of " + name);
    std::array<std::uint8_t, N> out;
    std::copy(v.begin(), v.end(), out.begin());
    return out;
}

inline bool present(const Row& row, const std::string& name)
{
    return !row.at(name).is_null();
}

}  // namespace sapling_vectors
