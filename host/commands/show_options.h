// The options of newsmeter itself (the show command): one table, from which
// the command reads its arguments, --help lists them and the man page's
// OPTIONS are written at build time (newsmeter_manual.cpp).
#pragma once

#include "host/commands/options.h"

namespace newsmeter {

const OptionTable& ShowCommandOptions();

}  // namespace newsmeter
