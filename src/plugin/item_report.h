// Handing a host that asks for them the item records of an instance's site
// (the item-records messages of vardel/host_window.h), at the end of a cycle.
#pragma once

#include <cstdint>
#include <string_view>

namespace vardel::plugin {

// Asks the host whether it wants the instance's item records, and if so sends
// them, read by the template and key node its text was extracted with.
void ReportItemRecords(std::int32_t instance, std::string_view templateText, std::string_view keyNode);

}  // namespace vardel::plugin
