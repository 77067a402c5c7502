#include "host/meters/icu_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unicode/uvernum.h>
#include <unistd.h>

namespace newsmeter {

std::string IcuLibrary::FileName(const char* name) {
    return std::string("lib") + name + ".so." + std::to_string(U_ICU_VERSION_MAJOR_NUM);
}

IcuLibrary::IcuLibrary(const char* name) : file_(FileName(name)) {
    // Bound lazily: of a large library a run calls a few functions.
    module_ = dlopen(file_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module_) {
        const char* why = dlerror();
        error_ = "cannot load ICU's " + file_ + ": " + (why ? why : "not found");
    }
}

bool IcuLibrary::Installed(const char* name) {
    // The common library stays open: the widths, the filters and the XML
    // parser use it.
    void* common = dlopen(FileName("icuuc").c_str(), RTLD_LAZY | RTLD_LOCAL);
    char folder[PATH_MAX] = {};
    if (!common || dlinfo(common, RTLD_DI_ORIGIN, folder) != 0) return false;
    return access((std::string(folder) + "/" + FileName(name)).c_str(), R_OK) == 0;
}

void* IcuLibrary::Find(const char* versionedName) {
    if (!module_) return nullptr;
    void* entry = dlsym(module_, versionedName);
    if (!entry && error_.empty()) error_ = file_ + " has no " + versionedName;
    return entry;
}

}  // namespace newsmeter
