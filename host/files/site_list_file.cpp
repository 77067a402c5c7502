/*
 * Ties the SiteList document to the plug-in's site list in a host folder. Read loads the file and
 * parses its text. Change rebuilds the list from the text ChangeProfileFile hands over, runs the
 * edit on it and puts the edited text back to be written. Conversions follow the file's encoding,
 * and feed copies are located in the plug-in folder.
 */
#include "host/files/site_list_file.h"

#include "files/plugin_files.h"
#include "host/files/host_folder.h"
#include "text/text.h"

namespace newsmeter {

SiteListFile::SiteListFile(const std::filesystem::path& hostFolder, const vardel::text::CodePage& codePage)
    : folder_(hostFolder),
      codePage_(&codePage),
      file_(SiteListIn(hostFolder).string(), "the site list", codePage),
      list_(SiteList("")) {}

TextConversion SiteListFile::Conversion() const {
    // A plain file needs no conversion, so the list takes names as they stand.
    if (file_.Encoding() == ini::FileEncoding::Plain) return {};
    return {[this](std::string_view text) { return file_.In(text); },
            [this](std::string_view text) { return file_.Out(text); }};
}

std::string SiteListFile::Read() {
    std::string problem = file_.Read();
    // The list is rebuilt even when Read reports a problem.
    list_.emplace(file_.Text(), Conversion());
    return problem;
}

ChangeOutcome SiteListFile::Change(const std::function<std::string(SiteList&)>& edit,
                                   std::chrono::milliseconds wait) {
    return ChangeProfileFile(
        file_,
        [&](ProfileFile& file) {
            list_.emplace(file.Text(), Conversion());
            // A refusal leaves file.Text() untouched and is passed back.
            if (std::string refusal = edit(*list_); !refusal.empty()) return refusal;
            file.Text() = list_->Text();
            return std::string();
        },
        wait);
}

std::string SiteListFile::FeedCopyOf(std::string_view name) const {
    const std::string_view trimmed = vardel::text::TrimBlanks(name);
    if (!vardel::files::IsFeedCopyName(trimmed)) return {};
    return (PluginFolderIn(folder_) / codePage_->FileName(std::string(trimmed) + ".xml")).string();
}

}  // namespace newsmeter
