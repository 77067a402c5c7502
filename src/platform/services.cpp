/*
 * Keeps the services in force in one function-local set, filled from DefaultServices() on first
 * use. Services() reads this set, and ScopedServices overlays its non-null members for the
 * object's lifetime, then restores the saved set.
 */
#include "platform/services.h"

namespace vardel::platform {
namespace {

ServiceSet& Current() {
    static ServiceSet current = DefaultServices();
    return current;
}

}  // namespace

const ServiceSet& Services() { return Current(); }

bool ProfileStore::Apply(const ProfileWrites& writes, std::string_view file) {
    bool allMade = true;
    for (const ProfileWrites::Write& w : writes.Writes()) {
        const bool made = w.wholeSection ? WriteSection(w.section, w.lines, file) : WriteString(w.section, w.key, w.value, file);
        // made is computed before this line, so a failed write does not skip the later ones; the
        // result is false if any write failed.
        allMade = allMade && made;
    }
    return allMade;
}

ScopedServices::ScopedServices(const ServiceSet& replacement) : previous_(Current()) {
    ServiceSet next = previous_;
    if (replacement.clock) next.clock = replacement.clock;
    if (replacement.profiles) next.profiles = replacement.profiles;
    if (replacement.host) next.host = replacement.host;
    if (replacement.messageBox) next.messageBox = replacement.messageBox;
    if (replacement.components) next.components = replacement.components;
    if (replacement.dialogs) next.dialogs = replacement.dialogs;
    Current() = next;
}

// Restores the set seen at construction, so nested scopes must end in reverse order to get back
// the earlier set.
ScopedServices::~ScopedServices() { Current() = previous_; }

}  // namespace vardel::platform
