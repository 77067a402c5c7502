// What a newsmeter run works on: the host folder, its host profile with the
// meters to show, and the plug-in, all resolved before the program moves into
// the folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/files/host_profile.h"
#include "host/messages.h"

namespace newsmeter {

class TextCodec;

struct SessionRequest {
    std::string folder;
    std::string profile;  // empty: FOLDER/newsmeter.ini
    std::string library;  // empty: found from the program's place
    std::vector<std::string> meters;  // empty: the profile's meters
    bool needsLibrary = true;  // false: a command that does not load the plug-in
};

struct Session {
    std::string folder;   // absolute, with a trailing separator
    std::string profile;  // absolute
    std::string library;  // absolute; empty when not needed
    std::string profileText;  // the host profile as read, in the plug-in's code page
    std::vector<std::string> meters;
    std::vector<std::string> sites;  // each meter's SiteName, as its section gives it

    // The site list's path below the folder.
    std::string SiteList() const;
};

// Resolves the request; -1 to go on, else the exit status (the message is out,
// or, given problem, is kept there instead: a bar shows it its own way).
int PrepareSession(const SessionRequest& request, const char* argv0, Session& session,
                   std::string* problem = nullptr);

// The address of each site of the folder's site list, by SiteKey, in UTF-8 (none
// when there is no site list).
std::map<std::string, std::string> ReadSiteAddresses(const Session& session, const TextCodec& codec);

}  // namespace newsmeter
