// What a newsmeter run works on: the host folder, its host profile with the
// meters to show, and the plug-in, all resolved before the program moves into
// the folder; and the exit statuses the commands share.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_profile.h"

namespace newsmeter {

class TextCodec;

constexpr int kExitDone = 0;
constexpr int kExitTrouble = 1;  // missing or unusable library, folder or profile
constexpr int kExitUsage = 2;
constexpr int kExitNoFeed = 3;   // a meter's feed could not be had (open: nothing to open)
constexpr int kExitRefused = 4;  // nothing changed: a change refused, a form closed without "Okay"
constexpr int kExitUrgent = 33;  // i3blocks: show the block as urgent

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
// The host profile in the host folder, unless --profile names another.
constexpr char kDefaultProfile[] = "newsmeter.ini";

// The plug-in's folder in a host folder (its site list and feed copies), and the
// site list there.
std::filesystem::path PluginFolderIn(const std::filesystem::path& hostFolder);
std::filesystem::path SiteListIn(const std::filesystem::path& hostFolder);

// "newsmeter: <message>" on standard error; the status.
int Fail(int status, const std::string& message);
// "newsmeter: <message>" on standard error.
void Note(const std::string& message);

struct SessionRequest {
    std::string folder;
    std::string profile;  // empty: FOLDER/newsmeter.ini
    std::string library;  // empty: found from the program's place
    std::vector<std::string> meters;  // empty: the profile's meters
};

struct Session {
    std::string folder;   // absolute, with a trailing separator
    std::string profile;  // absolute
    std::string library;  // absolute
    std::string profileText;  // the host profile as read
    std::vector<std::string> meters;
    std::vector<std::string> sites;  // each meter's SiteName, as its section gives it

    // The site list's path below the folder.
    std::string SiteList() const;
};

// Resolves the request; -1 to go on, else the exit status (the message is out).
int PrepareSession(const SessionRequest& request, const char* argv0, Session& session);

// The address of each site of the folder's site list, by SiteKey, in UTF-8 (none
// when there is no site list).
std::map<std::string, std::string> ReadSiteAddresses(const Session& session, const TextCodec& codec);

// A number of seconds above 0 and at most a day ("0.5" and "60" alike).
bool ParseSeconds(const std::string& text, double& seconds);

// Ends a one-shot run once its output is out, without handing back what the
// plug-in holds piece by piece (a sanitizer build ends normally instead, so
// that its leak check runs).
void EndAtOnce(int status);

}  // namespace newsmeter
