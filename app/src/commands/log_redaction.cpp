#include "app/src/commands/log_redaction.hpp"

namespace app {

namespace {

constexpr std::size_t LONGEST_KEPT = 24;
constexpr std::size_t KEPT_PREFIX = 6;

bool is_ascii_alnum(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void append_redacted_piece(std::string& out, std::string_view piece)
{
    std::size_t begin = 0;
    while (begin < piece.size() && !is_ascii_alnum(piece[begin])) ++begin;
    std::size_t end = piece.size();
    while (end > begin && !is_ascii_alnum(piece[end - 1])) --end;
    const std::string_view core = piece.substr(begin, end - begin);
    bool only_alnum = true;
    for (char c : core) only_alnum = only_alnum && is_ascii_alnum(c);
    if (core.size() <= LONGEST_KEPT || !only_alnum) {
        out += piece;
        return;
    }
    out += piece.substr(0, begin);
    out += core.substr(0, KEPT_PREFIX);
    out += "\u2026";
    out += piece.substr(end);
}

}  // namespace

std::string redact_for_log(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(' ', start);
        append_redacted_piece(out, text.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos) break;
        out += ' ';
        start = space + 1;
    }
    return out;
}

}  // namespace app
