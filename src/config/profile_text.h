// How a text setting is written into a profile so that it reads back as it was.
#pragma once

#include <string>
#include <string_view>

namespace vardel::config {

// The profile functions trim the blanks around a value when they read it and
// remove one pair of enclosing quotes (double or single). A value that starts
// or ends with a blank, or that is itself enclosed in a pair of quotes, is
// therefore written inside double quotes; every other value as it is.
std::string ProfileTextAsWritten(std::string_view value);

}  // namespace vardel::config
