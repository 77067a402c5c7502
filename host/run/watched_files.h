// The two files a --watch follows while it runs: the host profile (its meters)
// and the site list (the sites' addresses, and in disk-copy mode the download
// stamps that hold each site's next download). newsmeter takes an edit of
// either as a new start would: the plug-in reads both only when it starts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/plugin/session.h"
#include "host/plugin/text_codec.h"

namespace newsmeter {

// What a file looked like on disk (no file: all zero).
struct FileLook {
    std::int64_t modifiedNs = 0;
    std::int64_t size = -1;
    std::uint64_t inode = 0;
    bool operator==(const FileLook&) const = default;
};
FileLook LookAt(const std::string& path);

struct WatchedFiles {
    FileLook profileLook, siteListLook;
    std::string profileText;
    std::vector<std::string> sites;  // the site list's "Sites" lines
    // By SiteKey: the download stamp (a day serial) that holds the site's
    // download in disk-copy mode, where it was made for the address the site has
    // now.
    std::map<std::string, double> stamps;

    static WatchedFiles Read(const Session& session, const TextCodec& codec);
    // Whether the files may have changed since they were read (a cheap look).
    bool MayHaveChanged(const Session& session) const;
    // Whether the meters the files define differ: another profile, other sites.
    bool MetersDiffer(const WatchedFiles& other) const {
        return profileText != other.profileText || sites != other.sites;
    }
};

// Milliseconds from now until a day serial's local time passes (negative when
// it has).
std::int64_t MillisecondsUntil(double daySerial);

}  // namespace newsmeter
