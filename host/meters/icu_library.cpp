#include "host/meters/icu_library.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

namespace newsmeter {

IcuLibrary::IcuLibrary(const char* name)
    : file_(std::string("lib") + name + ".so." + std::to_string(U_ICU_VERSION_MAJOR_NUM)) {
    // Bound lazily: of a large library a run calls a few functions.
    module_ = dlopen(file_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module_) {
        const char* why = dlerror();
        error_ = "cannot load ICU's " + file_ + ": " + (why ? why : "not found");
    }
}

void* IcuLibrary::Find(const char* versionedName) {
    if (!module_) return nullptr;
    void* entry = dlsym(module_, versionedName);
    if (!entry && error_.empty()) error_ = file_ + " has no " + versionedName;
    return entry;
}

}  // namespace newsmeter
