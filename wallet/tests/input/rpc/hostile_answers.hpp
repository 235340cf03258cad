#pragma once
// Node answers built to hurt a reader: nesting far deeper than any real answer
// and valid answers of countless tiny elements. Shared by the node-client
// tests, the node-answer benchmark and the fuzz targets' regression run.

#include <cstddef>
#include <string>
#include <string_view>

namespace wallet::hostile {

// {"result":[[[…]]]}: `depth` arrays inside the result.
inline std::string deep_nesting_answer(std::size_t depth)
{
    std::string out = R"({"result":)";
    out.append(depth, '[');
    out.append(depth, ']');
    out += '}';
    return out;
}

// {"result":[<element>,<element>,…]} of about `bytes` bytes.
inline std::string huge_array_answer(std::size_t bytes, std::string_view element = "0")
{
    std::string out;
    out.reserve(bytes + element.size() + 16);
    out = R"({"result":[)";
    out += element;
    while (out.size() + element.size() + 3 <= bytes) {
        out += ',';
        out += element;
    }
    out += "]}";
    return out;
}

}  // namespace wallet::hostile
