// The host profile as newsmeter reads it: which meters to run. The plug-in reads
// each meter's own keys itself (src_load_settings with the file and section).
//
// The profile is read with the same INI reader as the plug-in's own profile
// layer, so both see the same sections, keys, comments and byte-order mark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/ini_file.h"

namespace newsmeter {

using ProfileIndex = vardel::platform::linux_layer::ini::Index;

// A whole value of a profile key (the reader cuts to a buffer size otherwise).
inline constexpr std::size_t kWholeValue = static_cast<std::size_t>(-1);

// The meters of a host profile, in the order they are shown:
// - the names listed in "meters" of section "newsmeter", separated by commas;
// - otherwise every section except "newsmeter" and the plug-in's own "DLF".
std::vector<std::string> MeterSections(const ProfileIndex& profile);

// Whether two section names are the same for the reader: ASCII letters in either case.
bool SameSectionName(std::string_view a, std::string_view b);

// The whole of a profile file, as its text (a UTF-16 or UTF-8 file with its byte
// order mark in UTF-8, without the mark); false when it cannot be read.
bool ReadProfileFile(const std::string& path, std::string& content);

// What keeps the plug-in from reading the site list at path ("there is no site
// list PATH", "the site list PATH cannot be read (Permission denied)"); "" when
// nothing does.
std::string SiteListProblem(const std::string& path);

}  // namespace newsmeter
