#include "platform/linux/companion_module.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

namespace vardel::platform::linux_layer {
namespace {

// The folder of the shared object (or program) that holds this function, with a
// trailing "/"; empty when it cannot be told.
std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Opened {
    void* handle = nullptr;
    std::string error;
};

// Lazy binding: the libraries a module pulls in bind a function when it is first
// called, as they would in a program that links them, instead of every function
// they could call at once (libcurl's thirty libraries hold some 13,000 such
// references, most never used). A module itself is linked with "-z now", so a
// function it needs and its libraries lack still fails the load here, not a
// call later.
void* TryOpen(const std::string& path, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        if (error.empty() && why) error = why;
    }
    return handle;
}

// A bare file name only in the object's own folder: a module from anywhere else
// (a build folder, the loader's search path) could be another build's, or
// anyone's.
Opened Open(const char* fileName) {
    Opened opened;
    if (std::strchr(fileName, '/')) {
        opened.handle = TryOpen(fileName, opened.error);
        return opened;
    }
    const std::string folder = OwnFolder();
    if (!folder.empty()) opened.handle = TryOpen(folder + fileName, opened.error);
    if (!opened.handle && opened.error.empty()) opened.error = std::string("cannot find ") + fileName;
    return opened;
}

std::mutex& ModulesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by ModulesMutex.
std::map<std::string, Opened>& Modules() {
    static auto& modules = *new std::map<std::string, Opened>;
    return modules;
}

}  // namespace

void* OpenCompanionModule(const char* fileName, std::string* error) {
    // Modules are opened at most once: a failed attempt is not repeated on every
    // fetch.
    std::lock_guard lock(ModulesMutex());
    auto& modules = Modules();
    auto found = modules.find(fileName);
    if (found == modules.end()) found = modules.emplace(fileName, Open(fileName)).first;
    if (error) *error = found->second.error;
    return found->second.handle;
}

bool CompanionModuleTried(const char* fileName) {
    std::lock_guard lock(ModulesMutex());
    return Modules().count(fileName) != 0;
}

void* SymbolOfLoadedModule(const char* fileName, const char* name) {
    {
        std::lock_guard lock(ModulesMutex());
        const auto found = Modules().find(fileName);
        if (found != Modules().end()) return found->second.handle ? dlsym(found->second.handle, name) : nullptr;
    }
    const std::string path = std::strchr(fileName, '/') ? std::string(fileName) : OwnFolder() + fileName;
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // the reference RTLD_NOLOAD took: the module stays, as its opener holds it
    return symbol;
}

void* CompanionSymbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

}  // namespace vardel::platform::linux_layer
