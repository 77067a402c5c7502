// The site list file of a host folder (FOLDER/plugins/Vardel/Vardel2.ini) and
// the feed copies beside it, as newsmeter reads and changes them: the list is
// read with the plug-in's reader and changed under the plug-in's lock in one
// replacement (see profile_file.h); a site's feed copy goes and moves with it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/files/profile_file.h"
#include "host/files/site_list.h"
#include "text/code_page.h"

namespace newsmeter {

class SiteListFile {
public:
    // The site list of the host folder; codePage is the plug-in's.
    SiteListFile(const std::filesystem::path& hostFolder, const vardel::text::CodePage& codePage);
    SiteListFile(const SiteListFile&) = delete;
    SiteListFile& operator=(const SiteListFile&) = delete;

    // Reads the list; a missing file is an empty list (Exists() false). "" or
    // the problem.
    std::string Read();
    bool Exists() const { return file_.Exists(); }
    // The list as read last (empty before the first read).
    const SiteList& List() const { return *list_; }

    // Changes the list under the lock: edit gets the list as the file holds it
    // now and returns "" to go on or why it refuses; the file is replaced when
    // the edit changed it. List() is the list after the change.
    ChangeOutcome Change(const std::function<std::string(SiteList&)>& edit,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(kLockWait));

    const std::string& Path() const { return file_.Path(); }
    const std::filesystem::path& Folder() const { return folder_; }

    // The path of the feed copy of a site of this name (the plug-in's name for
    // it); empty when such a name keeps no copy.
    std::string FeedCopyOf(std::string_view name) const;

private:
    TextConversion Conversion() const;

    std::filesystem::path folder_;
    const vardel::text::CodePage* codePage_;
    ProfileFile file_;
    std::optional<SiteList> list_;
};

}  // namespace newsmeter
