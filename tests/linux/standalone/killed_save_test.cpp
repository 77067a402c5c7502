// A save of an instance's settings (src_save_settings) killed at any moment
// leaves the host profile as it was or as the save makes it, never between: the
// saving process is killed right after its first rename, its second, ..., until
// a save runs to its end. A save replaces the file once.
//
// A program of its own: it puts its own rename in place of the C library's, for
// the plug-in's code linked into it, to count the renames and to kill the
// process after the one asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vardel/host_window.h"
#include "vardel/vardel2.h"

namespace {

int gRenames = 0;
int gKillAfterRename = 0;  // 0: never

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    const int result = renameat(AT_FDCWD, from, AT_FDCWD, to);
    if (++gRenames == gKillAfterRename) std::raise(SIGKILL);
    return result;
}

namespace vardel::testing {
namespace {

namespace fs = std::filesystem;

// The host window: answers the folder query with the host's folder.
struct Host {
    vardel_host_window window;
    std::string folder;
};

intptr_t Answer(void* handle, uint32_t message, uintptr_t, intptr_t) {
    const auto* host = static_cast<Host*>(handle);
    return message == VARDEL_MSG_FOLDER_QUERY ? reinterpret_cast<intptr_t>(host->folder.c_str()) : 0;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Write(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// Two meters on two sites, in disk-copy mode, and a section "DLF" that names a
// site no meter uses any longer: a save rewrites it and every key of meter A.
constexpr char kProfile[] =
    "[DLF]\nGone=1\nIsDLF=1\n[A]\nSiteName=Eins\nStartZeile=2\nTemplate=<title>\n[B]\nSiteName=Zwei\n";

class KilledSave : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vardel-killed-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder / "plugins" / "Vardel");
        Write(folder / "plugins" / "Vardel" / "Vardel2.ini", "[Sites]\nEins=eins.xml\nZwei=zwei.xml\n");
        profile = folder / "newsmeter.ini";
    }
    void TearDown() override { fs::remove_all(folder); }

    // In a child process: opens both meters, changes meter A and saves it, killed
    // after the rename given (0: not). The child's exit status, and the renames
    // it made in its "renames" file.
    int SaveInChild(int killAfterRename) {
        Write(profile, kProfile);
        const pid_t child = fork();
        if (child == 0) {
            gKillAfterRename = killAfterRename;
            Host host{{Answer}, folder.string() + "/"};
            const int32_t a = dllstartup(&host, 0);
            const int32_t b = dllstartup(&host, 0);
            src_load_settings(a, profile.c_str(), "A");
            src_load_settings(b, profile.c_str(), "B");
            src_save_settings(a, profile.c_str(), "A");
            Write(folder / "renames", std::to_string(gRenames));
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    fs::path folder;
    fs::path profile;
};

TEST_F(KilledSave, LeavesTheOldProfileOrTheNewOne) {
    ASSERT_TRUE(WIFEXITED(SaveInChild(0)));
    const std::string saved = Read(profile);
    ASSERT_NE(saved, kProfile);
    ASSERT_NE(saved.find("Eins=1"), std::string::npos) << saved;
    EXPECT_EQ(Read(folder / "renames"), "1") << "a save replaces the profile once";

    for (int k = 1;; ++k) {
        SCOPED_TRACE("killed after rename " + std::to_string(k));
        const int status = SaveInChild(k);
        const std::string left = Read(profile);
        EXPECT_TRUE(left == kProfile || left == saved) << left;
        if (WIFEXITED(status)) break;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_LT(k, 100) << "the save never ends";
    }
}

}  // namespace
}  // namespace vardel::testing
