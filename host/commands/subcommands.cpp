/*
 * Chooses a subcommand from a table by the first operand, checks how many operands follow it, and
 * builds the usage lines. The header's template overloads gather pointers to each row's Subcommand
 * and call these functions.
 */
#include "host/commands/subcommands.h"

#include <cstdio>

#include "host/messages.h"

namespace newsmeter {

std::string SubcommandsUsage(std::span<const Subcommand* const> rows) {
    std::string out;
    // The first line starts with "usage: " and the rest are indented to line up under it. Each row
    // uses its usage text, or its order when it has none.
    for (const Subcommand* row : rows)
        out += std::string(out.empty() ? "usage: " : "       ") + (row->usage ? row->usage : row->order) + "\n";
    return out;
}

int PickSubcommand(std::span<const Subcommand* const> rows, const char* command, const std::string& usage,
                   std::vector<std::string>& operands, std::size_t& found) {
    found = rows.size();
    // When no operands are given, found stays at rows.size(), which is treated as no subcommand.
    for (std::size_t i = 0; i < rows.size() && !operands.empty(); ++i)
        if (operands.front() == rows[i]->name) found = i;
    if (found == rows.size()) {
        std::fputs(usage.c_str(), stderr);
        return kExitUsage;
    }
    operands.erase(operands.begin());
    const std::size_t arguments = rows[found]->arguments;
    // Either exactly the row's arguments, or one more taken as FOLDER. For example, add with 2
    // arguments accepts 2 or 3 operands once its name is removed.
    if (operands.size() != arguments && operands.size() != arguments + 1)
        return Fail(kExitUsage, "wrong number of arguments: the order is " + std::string(rows[found]->order) +
                                    " (see newsmeter " + command + " --help)");
    return -1;
}

std::string FolderAfter(const Subcommand& subcommand, const std::vector<std::string>& operands) {
    return operands.size() > subcommand.arguments ? operands.back() : std::string();
}

}  // namespace newsmeter
