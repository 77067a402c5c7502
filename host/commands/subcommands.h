// Commands of subcommands ("newsmeter sites add ...", "newsmeter meters list
// ..."): a table of the subcommands, each with its arguments before [FOLDER],
// the order they go in and what runs it, from which the command picks one, its
// usage lines are written and a wrong count of arguments is refused.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace newsmeter {

// What every row of a subcommand table has, as its member subcommand; the
// command's own row adds what runs the subcommand, in the command's terms.
struct Subcommand {
    const char* name;
    std::size_t arguments;        // before [FOLDER]
    const char* order;            // "newsmeter sites add NAME ADDRESS [FOLDER]", as the refusals give it
    const char* usage = nullptr;  // the usage line, where it says more than order
};

// "usage: " and each row's usage line, one a line.
std::string SubcommandsUsage(std::span<const Subcommand* const> rows);

// operands: the subcommand's name, its arguments and maybe FOLDER. Picks the
// row, takes the name off operands and checks their count. -1 to go on (found
// set), else status 2: without a subcommand the usage on standard error, with
// a wrong count the subcommand's order (see newsmeter COMMAND --help).
int PickSubcommand(std::span<const Subcommand* const> rows, const char* command, const std::string& usage,
                   std::vector<std::string>& operands, std::size_t& found);

// The same for a command's own table of rows (each with its Subcommand as subcommand).
template <typename Row>
int PickSubcommand(std::span<const Row> rows, const char* command, const std::string& usage,
                   std::vector<std::string>& operands, const Row*& picked) {
    std::vector<const Subcommand*> shapes;
    for (const Row& row : rows) shapes.push_back(&row.subcommand);
    std::size_t found = 0;
    const int status = PickSubcommand(shapes, command, usage, operands, found);
    if (status < 0) picked = &rows[found];
    return status;
}

template <typename Row>
std::string SubcommandsUsage(std::span<const Row> rows) {
    std::vector<const Subcommand*> shapes;
    for (const Row& row : rows) shapes.push_back(&row.subcommand);
    return SubcommandsUsage(shapes);
}

// The operands after the subcommand's arguments: FOLDER, or "" for the default.
std::string FolderAfter(const Subcommand& subcommand, const std::vector<std::string>& operands);

}  // namespace newsmeter
