#include "host/plugin/page_fetch.h"

#include <filesystem>

#include "host/plugin/plugin_path.h"
#include "platform/linux/http_client.h"
#include "platform/linux/http_module.h"

namespace fs = std::filesystem;
namespace linux_layer = vardel::platform::linux_layer;

namespace newsmeter {

std::string FetchPageStart(const std::string& address, std::size_t maxBytes, std::uint32_t limitMs,
                           PageStart& page) {
    std::string why;
    const std::string plugin = LocatePlugin("", nullptr, why);
    if (plugin.empty()) return why;
    linux_layer::UseHttpModuleFile((fs::path(plugin).parent_path() / VARDEL_HTTP_MODULE_FILE).string());
    linux_layer::LimitLoadTime(limitMs);
    linux_layer::HttpTransferRequest request;
    request.url = address;
    request.receiverStopsEarly = true;
    std::string& bytes = page.bytes;
    const linux_layer::HttpTransferOutcome outcome =
        linux_layer::HttpTransfer(request, [&bytes, maxBytes](long, std::string_view piece) {
            bytes.append(piece.substr(0, maxBytes - bytes.size()));
            return bytes.size() < maxBytes;
        });
    linux_layer::LimitLoadTime(0);
    page.redirects = outcome.redirects;
    // The stored answer that a 304 (or a wait the server asked for) keeps current.
    if (outcome.fromCache) return {};
    // What ended a transfer on the way (a redirect loop, too many of them, one
    // to an address of another kind) says more than the status of the last
    // response, the redirect's own.
    if (!outcome.completed && !outcome.stoppedByReceiver)
        return outcome.error.empty() ? std::string("no answer") : outcome.error;
    if (outcome.status >= 300)
        return "HTTP " + std::to_string(outcome.status) +
               (outcome.reasonPhrase.empty() ? std::string() : " " + outcome.reasonPhrase);
    return {};
}

}  // namespace newsmeter
