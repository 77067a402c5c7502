// Site numbers are 16-bit wherever they travel (SiteIndex, FindSite): a list
// longer than the largest number keeps the sites that can be referred to, a
// later site never aliases an earlier number, and the user is told which sites
// stay unknown. (Linux only: the Windows profile functions would take minutes
// over a list of this length.)
#include <gtest/gtest.h>

#include <string>

#include "config/site_table.h"
#include "support/fakes.h"

namespace vardel::testing {
namespace {

using SiteTableLimitTest = PluginTest;

TEST_F(SiteTableLimitTest, SitesBeyondTheLargestSiteNumberAreLeftOutAndNamed) {
    TempFolder folder;
    host.folder = folder.Path();
    StartInstance();
    const struct {
        int sites;
        const char* message;  // "" for none
    } cases[] = {
        {32767, ""},
        {32768, "Mehr als 32767 Seiten in der Seitenliste: die Seite \"s32768\" bleibt unbekannt."},
        {32769, "Mehr als 32767 Seiten in der Seitenliste: 2 Seiten ab \"s32768\" bleiben unbekannt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sites);
        std::string list = "[Sites]\n";
        for (int i = 1; i <= c.sites; ++i) list += "s" + std::to_string(i) + "=u\n";
        folder.Write("plugins/Vardel/Vardel2.ini", list);
        messageBox.shown.clear();
        config::SiteTable().clear();

        config::LoadSites();
        EXPECT_EQ(config::LastSiteNumber(), 32767);
        EXPECT_EQ(config::FindSite("s32767"), 32767);
        EXPECT_EQ(config::FindSite("s32768"), -1);
        if (c.message[0] == '\0') {
            EXPECT_TRUE(messageBox.shown.empty());
            continue;
        }
        ASSERT_EQ(messageBox.shown.size(), 1u);
        EXPECT_EQ(messageBox.shown[0].text, c.message);
        EXPECT_EQ(messageBox.shown[0].caption, "Vardel2");
    }
}

}  // namespace
}  // namespace vardel::testing
