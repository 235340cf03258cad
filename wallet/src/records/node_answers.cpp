#include "wallet/src/records/node_answers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "wallet/src/json/reader.hpp"

namespace wallet {

namespace {

constexpr const char* NODE_UTXO = "struct NodeUtxo";
constexpr const char* NODE_UTXO_ARRAY = "struct NodeUtxo with 6 elements";
constexpr std::size_t NODE_UTXO_MEMBERS = 6;
constexpr const char* MEMBER_NAMES[NODE_UTXO_MEMBERS] = {"address", "txid", "outputIndex", "script", "satoshis", "height"};

std::string invalid_type(const nlohmann::json& found, std::string_view expected)
{
    return "invalid type: " + json_value_description(found) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> read_text(const nlohmann::json& v)
{
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view type)
{
    if (v.is_number_unsigned()) {
        const std::uint64_t n = v.get<std::uint64_t>();
        if (n > max)
            return std::unexpected("invalid value: " + json::describe_integer(std::to_string(n)) + ", expected " + std::string(type));
        return n;
    }
    if (v.is_number_integer()) {
        const std::int64_t n = v.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max)
            return std::unexpected("invalid value: " + json::describe_integer(std::to_string(n)) + ", expected " +
                                   std::string(type));
        return static_cast<std::uint64_t>(n);
    }
    return std::unexpected(invalid_type(v, type));
}

// Reads member i of a NodeUtxo from its value.
std::optional<std::string> read_member(NodeUtxo& out, std::size_t i, const nlohmann::json& v)
{
    switch (i) {
    case 0: {
        auto t = read_text(v);
        if (!t) return t.error();
        out.address = std::move(*t);
        return std::nullopt;
    }
    case 1: {
        auto t = read_text(v);
        if (!t) return t.error();
        out.txid = std::move(*t);
        return std::nullopt;
    }
    case 2: {
        auto n = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
        if (!n) return n.error();
        out.output_index = static_cast<std::uint32_t>(*n);
        return std::nullopt;
    }
    case 3: {
        auto t = read_text(v);
        if (!t) return t.error();
        out.script = std::move(*t);
        return std::nullopt;
    }
    case 4: {
        auto n = read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
        if (!n) return n.error();
        out.satoshis = *n;
        return std::nullopt;
    }
    default: {
        auto n = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
        if (!n) return n.error();
        out.height = static_cast<std::uint32_t>(*n);
        return std::nullopt;
    }
    }
}

}  // namespace

std::string json_value_description(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return json::describe_integer(std::to_string(value.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: return json::describe_integer(std::to_string(value.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float: {
        // Fixed notation with a decimal point, as the wallet's reader writes it.
        const double v = value.get<double>();
        char buf[400];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        std::string text = ec == std::errc() ? std::string(buf, end) : std::string("0");
        if (std::isfinite(v) && text.find('.') == std::string::npos) text += ".0";
        return "floating point `" + text + "`";
    }
    case nlohmann::json::value_t::string:
        return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
    }
}

std::expected<NodeUtxo, std::string> node_utxo_from_json(const nlohmann::json& value)
{
    NodeUtxo out;
    if (value.is_object()) {
        // Members are read in member order; unknown members are skipped.
        for (std::size_t i = 0; i < NODE_UTXO_MEMBERS; ++i) {
            auto it = value.find(MEMBER_NAMES[i]);
            if (it == value.end()) continue;
            if (auto error = read_member(out, i, *it)) return std::unexpected(*error);
        }
        for (std::size_t i = 0; i < NODE_UTXO_MEMBERS; ++i)
            if (!value.contains(MEMBER_NAMES[i]))
                return std::unexpected(json::missing_field(MEMBER_NAMES[i]));
        return out;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < NODE_UTXO_MEMBERS; ++i) {
            if (i >= value.size())
                return std::unexpected(json::invalid_length(value.size(), NODE_UTXO_ARRAY));
            if (auto error = read_member(out, i, value[i])) return std::unexpected(*error);
        }
        if (value.size() > NODE_UTXO_MEMBERS)
            return std::unexpected(json::invalid_length(value.size(), "fewer elements in array"));
        return out;
    }
    return std::unexpected(invalid_type(value, NODE_UTXO));
}

std::expected<std::vector<std::string>, std::string> strings_from_json(const nlohmann::json& elements)
{
    if (!elements.is_array()) return std::unexpected(invalid_type(elements, "a sequence"));
    std::vector<std::string> out;
    out.reserve(elements.size());
    for (const auto& e : elements) {
        auto t = read_text(e);
        if (!t) return std::unexpected(t.error());
        out.push_back(std::move(*t));
    }
    return out;
}

std::expected<std::vector<NodeUtxo>, std::string> node_utxos_from_json(const nlohmann::json& elements)
{
    if (!elements.is_array()) return std::unexpected(invalid_type(elements, "a sequence"));
    std::vector<NodeUtxo> out;
    out.reserve(elements.size());
    for (const auto& e : elements) {
        auto u = node_utxo_from_json(e);
        if (!u) return std::unexpected(u.error());
        out.push_back(std::move(*u));
    }
    return out;
}

}  // namespace wallet
