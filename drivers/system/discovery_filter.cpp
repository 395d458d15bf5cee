/*
 * Merges a discovery's transport with beacon watching into one filter and appends it as
 * SetDiscoveryFilter's two-entry dictionary. With watchers, "bredr" becomes "auto" and repeated
 * advertisements are kept.
 */
#include "drivers/system/discovery_filter.h"

namespace zorBluetooth {

zorDiscoveryFilter SessionFilter(std::string_view discovery, bool watching) {
    if (!watching) return {std::string(discovery), false};
    return {discovery.empty() || discovery == "le" ? "le" : "auto", true};
}

int AppendDiscoveryFilter(sd_bus_message* call, const zorDiscoveryFilter& filter) {
    return sd_bus_message_append(call, "a{sv}", 2, "Transport", "s", filter.Transport.c_str(), "DuplicateData", "b",
                                 static_cast<int>(filter.DuplicateData));
}

}  // namespace zorBluetooth
