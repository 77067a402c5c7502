#include "host/desktop/new_item_hook.h"

#include "host/desktop/detached_program.h"

namespace newsmeter {

bool NewItemHook::Parse(const std::string& commandLine, std::string& error) {
    if (!CommandWords(commandLine, words_, error)) return false;
    if (words_.empty()) {
        error = "no program";
        return false;
    }
    return true;
}

std::vector<std::string> NewItemHook::Arguments(const std::string& title, const std::string& link) const {
    std::vector<std::string> arguments = words_;
    arguments.push_back(title);
    arguments.push_back(link);
    return arguments;
}

bool NewItemHook::Run(const std::string& meter, const std::string& title, const std::string& link,
                      std::string& error) const {
    return StartDetached(Arguments(title, link), error, {"NEWSMETER_METER=" + meter});
}

}  // namespace newsmeter
