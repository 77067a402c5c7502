/*
 * Checks and converts the argument values the commands share (seconds, item numbers), and refuses
 * a host-folder argument that is plainly a web address or a file, or a folder given where a name
 * or address belongs. Each refusal goes out through Fail with kExitUsage, and InOrder appends the
 * command's right order. Every refusing function returns -1 to mean go on.
 */
#include "host/commands/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/bars/bar_format.h"
#include "host/files/host_folder.h"
#include "host/messages.h"

namespace fs = std::filesystem;

namespace newsmeter {
namespace {

// "scheme://...": what the user meant as an address, never a folder.
bool IsAddress(const std::string& text) {
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    const auto schemeCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    };
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), schemeCharacter) &&
           !(text[0] >= '0' && text[0] <= '9');
}

bool HoldsHostFiles(const fs::path& folder) {
    std::error_code ec;
    // One error_code serves both checks, and a check that errs counts as no file.
    return fs::exists(folder / kDefaultProfile, ec) || fs::exists(SiteListIn(folder), ec);
}

std::string InOrder(const std::string& order) { return ": the order is " + order; }

}  // namespace

bool ParseSeconds(const std::string& text, double& seconds) {
    // Digits with a "." for a fraction, nothing else: no blanks, signs,
    // exponents or hexadecimal, in any locale.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    // "1.2.3" stops at the second dot, so end != last. "0.05" parses but falls below kMinSeconds.
    if (error != std::errc() || end != last || !(value >= kMinSeconds && value <= kMaxSeconds)) return false;
    seconds = value;
    return true;
}

std::string SecondsWanted(const std::string& option, const std::string& given) {
    return option + " needs a number of seconds from 0.1 to 86400, not \"" + given + "\"";
}

bool ParseItemNumber(const std::string& text, int& item) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // No digits leaves end at the start, and "12x" leaves end at 'x'. A value strtol clamps on
    // overflow fails the 32767 bound.
    if (end == text.c_str() || *end || n < 1 || n > 32767) return false;
    item = static_cast<int>(n);
    return true;
}

std::string ItemNumberWanted(const std::string& given) {
    return "--item needs a number from 1 to 32767, not \"" + given + "\"";
}

std::string FormatWanted(const std::string& given) {
    return "--format needs " + FormatNames() + ", not \"" + given + "\"";
}

int TakeHostFolder(std::string& folder, const std::string& order) {
    if (folder.empty()) {
        folder = DefaultHostFolder();
        if (folder.empty())
            return Fail(kExitUsage, "no FOLDER given, and neither XDG_CONFIG_HOME nor HOME is set for the default "
                                    "one" + InOrder(order));
        // The default folder skips the address and file checks below.
        return -1;
    }
    if (IsAddress(folder))
        return Fail(kExitUsage, "\"" + folder + "\" is a web address, not a host folder" + InOrder(order));
    std::error_code ec;
    // A path that does not exist yet passes.
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        return Fail(kExitUsage, "\"" + folder + "\" is a file, not a host folder" + InOrder(order));
    return -1;
}

int RefuseFolderInPlaceOf(const std::string& arg, const char* expected, const std::string& order) {
    std::error_code ec;
    if (!expected || arg.empty() || !fs::is_directory(arg, ec)) return -1;
    const bool writtenAsPath = arg.find('/') != std::string::npos || arg == "." || arg == "..";
    // A plain word such as "news" is refused only when that folder holds a profile or a site list.
    // "./news" is always refused.
    if (!writtenAsPath && !HoldsHostFiles(arg)) return -1;
    return Fail(kExitUsage, "\"" + arg + "\" is a folder, not " + expected + InOrder(order));
}

int RefuseAddressInPlaceOf(const std::string& arg, const char* expected, const std::string& order) {
    if (!IsAddress(arg)) return -1;
    return Fail(kExitUsage, "\"" + arg + "\" is a web address, not " + expected + InOrder(order));
}

std::string FolderInHint(const std::string& folder) {
    return IsDefaultHostFolder(folder) ? std::string() : " " + folder;
}

}  // namespace newsmeter
