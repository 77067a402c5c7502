// ICU's libraries, opened when first needed rather than at newsmeter's start:
// a run that never measures a non-ASCII text nor filters a title loads none of
// ICU for newsmeter's own use. Linux only (the Windows build has no ICU).
//
// A library is the one of the ICU version newsmeter is built against
// (libicuuc.so.72); its entry points carry that version in their names
// (ubrk_open is ubrk_open_72), as ICU's headers rename them, so that
// NEWSMETER_ICU_NAME(ubrk_open) is the name to look up.
#pragma once

#include <string>
#include <type_traits>

#define NEWSMETER_ICU_NAME_TEXT(name) #name
#define NEWSMETER_ICU_NAME(name) NEWSMETER_ICU_NAME_TEXT(name)

namespace newsmeter {

class IcuLibrary {
public:
    // Opens libNAME.so.MAJOR ("icuuc", "icui18n"); error says why when it
    // cannot. Never closed: its entry points serve the rest of the run.
    explicit IcuLibrary(const char* name);

    // Binds an entry point by its versioned name; a missing one is the
    // library's error (the first said).
    template <typename Entry>
    void Bind(Entry& entry, const char* versionedName) {
        entry = reinterpret_cast<Entry>(Find(versionedName));
    }

    // Whether libNAME.so.MAJOR is installed beside ICU's common library
    // (opened for the look if it is not yet), without opening it: a cheap
    // look before a library of which a run may need nothing.
    static bool Installed(const char* name);

    bool Ready() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    static std::string FileName(const char* name);
    void* Find(const char* versionedName);

    std::string file_;
    void* module_ = nullptr;
    std::string error_;
};

}  // namespace newsmeter
