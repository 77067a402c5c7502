// Companion modules: the parts of the Linux layer that pull in large libraries
// (libcurl and its TLS stack for HTTP, ncurses for the terminal dialogs) live in
// shared objects of their own beside the plug-in and are opened on first use, so
// a news cycle that needs neither loads neither.
//
// A module is looked up in the folder of the object that holds this code (the
// plug-in, or a test program linked with the layer) and nowhere else; a file
// name with a "/" in it is opened as given. A module that is missing or cannot
// be loaded gives null; the feature it serves is then unavailable, never a
// crash.
#pragma once

#include <string>

namespace vardel::platform::linux_layer {

// The loaded module of that file name ("Vardel2-http.so"), opened once per
// process and kept open; null when it cannot be had (the reason in error, when
// given).
void* OpenCompanionModule(const char* fileName, std::string* error = nullptr);

// Whether OpenCompanionModule was asked for that file name before, so that it
// answers at once.
bool CompanionModuleTried(const char* fileName);

// The address of a symbol of the module of that file name when the process
// has it loaded already (opened by this code, or by other code of the process
// that opened the same file); null when it is not loaded. Loads nothing, and
// counts as no attempt of OpenCompanionModule.
void* SymbolOfLoadedModule(const char* fileName, const char* name);

// The address of a symbol of a module OpenCompanionModule returned; null when
// it has none.
void* CompanionSymbol(void* module, const char* name);

}  // namespace vardel::platform::linux_layer
