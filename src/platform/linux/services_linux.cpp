// The Linux layer's clock, host window link and message box, and the service set.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/calendar.h"
#include "platform/linux/linux_layer.h"
#include "platform/linux/terminal_dialogs.h"
#include "vardel/host_window.h"

namespace vardel::platform::linux_layer {
namespace {

class LinuxClock final : public Clock {
public:
    std::uint32_t TickCount() override {
        timespec ts{};
        // The time the machine slept counts, as it does for GetTickCount: a hold
        // or a refresh stamp set before a suspend ends on time after it.
        clock_gettime(CLOCK_BOOTTIME, &ts);
        // Milliseconds since start-up, kept to their low 32 bits like GetTickCount.
        const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);
    }
    LocalTime Now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        LocalTime t;
        t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
        t.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
        t.dayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
        t.day = static_cast<std::uint16_t>(tm.tm_mday);
        t.hour = static_cast<std::uint16_t>(tm.tm_hour);
        t.minute = static_cast<std::uint16_t>(tm.tm_min);
        t.second = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
        t.milliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
        return t;
    }
    bool ToVariantTime(const LocalTime& t, double& serial) override {
        return CalendarToDaySerial(t, serial);
    }
};

class LinuxHostLink final : public HostLink {
public:
    std::intptr_t SendToHost(HostWindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t lparam) override {
        if (!window) return 0;
        auto* host = static_cast<vardel_host_window*>(window);
        if (!host->send_message) return 0;
        return host->send_message(window, message, wparam, lparam);
    }
    bool TakesFetchReports() const override { return true; }
    bool TakesDialogReports() const override { return true; }
    bool TakesItemRecords() const override { return true; }
};

// There is no modal box on a terminal: the message goes to standard error as one
// line, the caption first, carriage returns shown as " | ". A box the user would
// click away each time (the missing feed copy of a site that several meters
// show, at every cycle) is one line repeated: each line is written once per
// process. A host that says what went wrong in its own words sets
// VARDEL_MESSAGES=off in its environment: the lines are then not written.
class LinuxMessageBox final : public MessageBoxService {
public:
    void Show(std::string_view text, std::string_view caption, MessageIcon /*icon*/) override {
        if (const char* setting = std::getenv("VARDEL_MESSAGES"); setting && std::string_view(setting) == "off") return;
        std::string line(caption);
        line += ": ";
        for (char c : text) {
            if (c == '\r')
                line += " | ";
            else if (c != '\n')
                line += c;
        }
        line += '\n';
        if (!FirstTime(line)) return;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

private:
    // Remembers the lines written (a host with a great many different messages
    // finds the later ones written again and again).
    bool FirstTime(const std::string& line) {
        if (written_.count(line) > 0) return false;
        if (written_.size() < kRemembered) written_.insert(line);
        return true;
    }
    static constexpr std::size_t kRemembered = 1024;
    std::unordered_set<std::string> written_;
};

}  // namespace

Clock& SystemClock() {
    static LinuxClock clock;
    return clock;
}

HostLink& HostWindowLink() {
    static LinuxHostLink link;
    return link;
}

MessageBoxService& StderrMessageBox() {
    static LinuxMessageBox box;
    return box;
}

std::string NativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

}  // namespace vardel::platform::linux_layer

namespace vardel::platform {

std::string SystemFileName(std::string_view path) { return linux_layer::NativePath(path); }

ServiceSet DefaultServices() {
    ServiceSet s;
    s.clock = &linux_layer::SystemClock();
    s.profiles = &linux_layer::IniProfileStore();
    s.host = &linux_layer::HostWindowLink();
    s.messageBox = &linux_layer::StderrMessageBox();
    s.components = &linux_layer::XmlHttpComponents();
    s.dialogs = &linux_layer::TerminalDialogService();
    return s;
}

}  // namespace vardel::platform
