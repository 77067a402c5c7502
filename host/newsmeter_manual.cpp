// newsmeter_manual IN OUT: the man page with its OPTIONS section written from
// the table newsmeter reads its options with (commands/show_options.cpp), so
// that the page and --help never disagree. IN is the page as configured; its
// line kMarker is replaced by the section. Run at build time (cmake/install.cmake).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/commands/show_options.h"

namespace {

constexpr char kMarker[] = ".\\\" OPTIONS: written here from newsmeter's table of options at build time";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: newsmeter_manual IN OUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "newsmeter_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream page;
    bool replaced = false;
    for (std::string line; std::getline(in, line);) {
        if (line == kMarker) {
            page << newsmeter::ManualOptions(newsmeter::ShowCommandOptions());
            replaced = true;
        } else {
            page << line << '\n';
        }
    }
    if (!replaced) {
        std::fprintf(stderr, "newsmeter_manual: %s has no line \"%s\"\n", argv[1], kMarker);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "newsmeter_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
