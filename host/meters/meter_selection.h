// Which of its sites' items a meter shows, by newsmeter's own keys in the
// meter's section of the host profile (keys the plug-in does not read, so it
// and its dialog leave them alone):
//
//   Include1=REGEX, Include2=...   only items whose title matches one of them
//   Exclude1=REGEX, ...            no item whose title matches one of them
//   MaxAge=DURATION                no item older than that ("90m", "24h", "7d")
//   Merge1=SITE, Merge2=...        the items of these sites too, newest first
//   Unread=1                       only the items not marked read (read_state.h)
//
// A number after Include, Exclude and Merge tells keys apart and is otherwise
// of no account; the keys count in the order of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/host_profile.h"
#include "host/meters/title_filter.h"
#include "host/state/read_state.h"

namespace newsmeter {

class TextCodec;

// Whether the key is one of newsmeter's selection keys (any letter case).
bool IsSelectionKey(std::string_view key);

// A key of the profile and its value.
struct KeyValue {
    std::string key;    // as spelled in the file
    std::string value;  // plug-in code page
};

// The selection keys of a meter as the profile has them, in file order; keys
// with empty values count as missing.
struct SelectionSettings {
    std::vector<KeyValue> include, exclude;  // the expressions
    std::vector<KeyValue> merge;             // the merged sites' names
    std::optional<KeyValue> maxAge;
    std::optional<KeyValue> unread;  // "1": only unread items; "0": all

    bool UnreadOnly() const { return unread && unread->value == "1"; }
    bool Any() const {
        return !include.empty() || !exclude.empty() || !merge.empty() || maxAge ||
               (unread && unread->value != "0");
    }
};

SelectionSettings ReadSelectionSettings(const ProfileIndex& profile, const std::string& meter);

// The keys that give these values: Include1, Include2, ..., Exclude1, ...,
// MaxAge, Merge1, ..., Unread; each value written so that it reads back as it is.
std::vector<KeyValue> SelectionKeys(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                                    const std::string& maxAge, const std::vector<std::string>& merge,
                                    bool unreadOnly = false);

// What is wrong with the settings, by key: an expression that is none (or
// filters where there is no ICU), a maximum age that is no duration; empty when
// nothing is. (Merged sites are checked against the site list by the meter's
// check.)
struct SelectionProblem {
    std::string key;
    std::string text;  // UTF-8
};
std::vector<SelectionProblem> SelectionProblems(const SelectionSettings& settings, const TextCodec& codec);

// What keeps this build of newsmeter from picking items at all: on Windows any
// selection key (the items are picked from the records the Linux plug-in
// reports; the Windows plug-in reports none); nothing elsewhere.
std::optional<SelectionProblem> PlatformSelectionProblem(const SelectionSettings& settings);

// A meter's selection, ready to apply.
struct MeterSelection {
    TitleFilter filter;
    std::optional<std::int64_t> maxAgeSeconds;
    std::vector<std::string> mergeSites;  // plug-in code page, without the meter's own site
    // Only the items not marked read, by the read state taken last (null: none
    // taken yet, every item unread).
    bool unreadOnly = false;
    std::shared_ptr<const ReadItems> readItems;
};

// The selection of the settings; false, with error saying why, when a setting
// cannot be used (SelectionProblems names it).
bool MakeSelection(const SelectionSettings& settings, const std::string& ownSite, const TextCodec& codec,
                   MeterSelection& selection, std::string& error);

}  // namespace newsmeter
