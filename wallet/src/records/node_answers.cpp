#include "wallet/src/records/node_answers.hpp"

#include <algorithm>
#include <limits>

namespace wallet {

namespace {

// Elements up to this size in memory always fit.
constexpr std::size_t SMALL_LIST_BYTES = std::size_t{1} << 20;

// Reads an array into a list of T. Beyond a small list, the elements may take
// no more memory than the answer's own text does for them: an answer of
// countless tiny elements is refused before anything is built.
template <class T, class ReadElement>
std::expected<std::vector<T>, std::string> read_list(const json::Value& elements, ReadElement&& read_element)
{
    const std::size_t most = std::max(elements.raw().size(), SMALL_LIST_BYTES) / sizeof(T);
    const std::size_t count = elements.size(most);
    if (count > most)
        return std::unexpected("too many elements for their size: more than " + std::to_string(most) + " in " +
                               std::to_string(elements.raw().size()) + " bytes");
    std::vector<T> out;
    out.reserve(count);
    auto read = elements.read<void>([&](json::Reader& r) {
        return json::read_seq(r, [&]() -> json::Result<void> {
            auto element = read_element(r);
            if (!element) return std::unexpected(std::move(element.error()));
            out.push_back(std::move(*element));
            return {};
        });
    });
    if (!read) return std::unexpected(std::move(read.error().message));
    return out;
}

}  // namespace

std::expected<std::uint32_t, WalletError> node_u32(std::uint64_t value, std::string_view what)
{
    if (value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(WalletError::internal(std::string(what) + " out of range: " + std::to_string(value)));
    return static_cast<std::uint32_t>(value);
}

std::expected<std::vector<std::string>, std::string> strings_from_json(const json::Value& elements)
{
    return read_list<std::string>(elements, [](json::Reader& r) { return r.read_string(); });
}

std::expected<std::vector<NodeUtxo>, std::string> node_utxos_from_json(const json::Value& elements)
{
    return read_list<NodeUtxo>(elements, [](json::Reader& r) { return read_node_utxo(r); });
}

}  // namespace wallet
