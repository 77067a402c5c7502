// The opener's command lines: words as a shell splits them (without running
// one), where the address goes, and which variable names the command.
#include "host/commands/opener.h"

#include <gtest/gtest.h>

namespace newsmeter {
namespace {

using Words = std::vector<std::string>;

// The cases pin the quoting rules. Single quotes keep everything as text, and inside double quotes
// a backslash escapes a quote but leaves "\n" as a backslash and an n. Outside quotes a backslash
// escapes a blank, adjacent quoted pieces join into one word, and "" still makes an empty word. An
// empty line gives no words.
TEST(CommandWords, SplitAsAShellWouldWithoutExpandingAnything) {
    struct Case {
        const char* line;
        Words words;
    };
    const Case cases[] = {
        {"firefox --new-tab", {"firefox", "--new-tab"}},
        {"  xdg-open  ", {"xdg-open"}},
        {"'/opt/My Browser/run' -x", {"/opt/My Browser/run", "-x"}},
        {"\"a \\\"b\\\" \\n\" c\\ d", {"a \"b\" \\n", "c d"}},
        {"run $HOME `id` ;rm", {"run", "$HOME", "`id`", ";rm"}},  // no shell: all of it is text
        {"a''b \"\"", {"ab", ""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Words words;
        std::string error;
        EXPECT_TRUE(CommandWords(c.line, words, error)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    Words words;
    std::string error;
    // An unclosed quote fails, and the error names the quote character; for the double quote only
    // the failure itself is checked.
    EXPECT_FALSE(CommandWords("firefox 'new", words, error));
    EXPECT_EQ(error, "a ' is not closed");
    EXPECT_FALSE(CommandWords("firefox \"new", words, error));
}

TEST(OpenerArguments, TheAddressWherePercentSStandsElseLast) {
    const std::string address = "https://x.example/a?b=1&c=%41";
    // With no "%s" in any word, the address is added as the last word. Otherwise "%s" is replaced
    // inside its word. "100%%" becomes "100%", and since it holds no "%s", the address still goes
    // last.
    EXPECT_EQ(OpenerArguments({"firefox", "--new-tab"}, address), (Words{"firefox", "--new-tab", address}));
    EXPECT_EQ(OpenerArguments({"browser", "--url=%s", "--x"}, address), (Words{"browser", "--url=" + address, "--x"}));
    EXPECT_EQ(OpenerArguments({"b", "100%%"}, address), (Words{"b", "100%", address}));
}

TEST(OpenerCommands, NewsmetersOwnElseEachEntryOfBrowser) {
    // A non-empty first argument is the only command. Otherwise the second is split at ":", and
    // empty pieces are dropped, so "links2 %s::" adds one entry. Null for both gives none.
    EXPECT_EQ(OpenerCommands("my-opener --x", "firefox"), Words{"my-opener --x"});
    EXPECT_EQ(OpenerCommands("", "firefox --new-tab:links2 %s::"), (Words{"firefox --new-tab", "links2 %s"}));
    EXPECT_EQ(OpenerCommands(nullptr, nullptr), Words{});
}

}  // namespace
}  // namespace newsmeter
