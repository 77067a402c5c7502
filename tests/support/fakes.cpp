/*
 * Implements the doubles from fakes.h. Messages from the plug-in go through
 * FakeHostLink::SendToHost to the function stored at the start of the window handle, which is
 * FakeHostWindow::Receive. Receive answers queries from its settings and keeps counts and copies
 * for the test to check. The fixture points the services at its own fakes and releases plug-in
 * state before and after each test. TempFolder gives each test its own folder on disk.
 */
#include "plugin/library_unload.h"
#include "support/fakes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "timeutil/timestamp.h"
#include "vardel/vardel2.h"

namespace vardel::testing {

bool FakeClock::ToVariantTime(const platform::LocalTime& t, double& serial) {
    // Only tick and now are scripted; conversion uses the platform's default clock, so serial
    // numbers are real.
    return platform::DefaultServices().clock->ToVariantTime(t, serial);
}

std::intptr_t FakeHostWindow::Receive(void* handle, std::uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t) {
    // The handle is the address of handle_, which starts with the window's message function, so it
    // casts back to Handle_ to reach its owner.
    FakeHostWindow* host = static_cast<Handle_*>(handle)->owner;
    if (message == VARDEL_MSG_FOLDER_QUERY) {
        ++host->folderQueries;
        // The reply is a pointer into folder, which stays valid only while folder is unchanged;
        // answerFolder false replies 0.
        return host->answerFolder ? reinterpret_cast<std::intptr_t>(host->folder.c_str()) : 0;
    }
    if (message == VARDEL_MSG_NEWS_CYCLE) ++host->newsCycles;
    if (message == VARDEL_MSG_FETCH_REPORT) {
        const auto* report = reinterpret_cast<const vardel_fetch_report*>(wparam);
        // Keeping newsCycles with each report lets a test check whether the report came before or
        // after news-cycle messages.
        host->fetchReports.push_back({report->outcome, report->http_status, report->site, report->address,
                                      report->reason, host->newsCycles});
    }
    if (message == VARDEL_MSG_ITEM_RECORDS_QUERY) {
        ++host->itemRecordQueries;
        return host->wantItemRecords ? 1 : 0;
    }
    if (message == VARDEL_MSG_ITEM_RECORDS) {
        const auto* list = reinterpret_cast<const vardel_item_records*>(wparam);
        ItemRecords copy{list->instance, list->site, list->address, list->item_name, list->left_out, {}, {}};
        for (std::uint32_t i = 0; i < list->count; ++i) {
            const vardel_item_record& r = list->records[i];
            vardel_item_record numbers = r;  // the texts die with the message: kept in texts
            // The copied records keep only numbers, so nothing points into memory that ends with
            // the message.
            numbers.display = numbers.title = numbers.link = numbers.atom_href = numbers.guid = nullptr;
            numbers.published = numbers.updated = numbers.root_base = numbers.item_base = numbers.link_base = nullptr;
            copy.records.push_back(numbers);
            copy.texts.push_back({r.display, r.title, r.link, r.atom_href, r.guid, r.published, r.updated,
                                  r.root_base, r.item_base, r.link_base});
        }
        host->itemRecords.push_back(std::move(copy));
    }
    // Every message except the two queries is answered with 0.
    return 0;
}

std::intptr_t FakeHostLink::SendToHost(platform::HostWindowHandle window, std::uint32_t message,
                                       std::uintptr_t wparam, std::intptr_t lparam) {
    // A null window reaches nothing and returns 0.
    if (!window) return 0;
    auto* host = static_cast<vardel_host_window*>(window);
    return host->send_message(window, message, wparam, lparam);
}

PluginTest::PluginTest()
    : services_([this] {
          platform::ServiceSet s;
          s.clock = &clock;
          s.messageBox = &messageBox;
          s.host = &hostLink;
          s.dialogs = &dialogs;
          return s;
      }()) {
    // Releasing here and in the destructor keeps plug-in state from passing between tests.
    plugin::ReleaseAll();
}

PluginTest::~PluginTest() { plugin::ReleaseAll(); }

std::int32_t PluginTest::StartInstance() { return dllstartup(host.Handle(), 0); }

TempFolder::TempFolder() {
    std::random_device rd;
    std::ostringstream name;
    // Two random values in hex make the name, so tests running at once are unlikely to share a
    // folder.
    name << "vardel-test-" << std::hex << rd() << rd();
    std::filesystem::path p = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(p);
    path_ = p.string();
    // The trailing separator lets File append a name directly.
    path_ += static_cast<char>(std::filesystem::path::preferred_separator);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::Write(const std::string& name, const std::string& content) const {
    std::filesystem::path p(File(name));
    // Parent folders are created, so a name such as "a/b.xml" works; binary mode writes the bytes
    // unchanged.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string TempFolder::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FixturePath(const std::string& name) {
    // VARDEL_FIXTURE_DIR is a build definition, joined to the name with a forward slash.
    return std::string(VARDEL_FIXTURE_DIR) + "/" + name;
}

}  // namespace vardel::testing
