#include "app/src/commands/command_table.hpp"

#include <array>

namespace app {

namespace {

constexpr std::array<CommandEntry, 0> COMMANDS{};

}  // namespace

const CommandEntry* find_command(std::string_view name)
{
    for (const auto& entry : COMMANDS)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace app
