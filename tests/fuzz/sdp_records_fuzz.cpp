// An SDP attribute list as a remote device sends it, parsed and turned into services as a
// search does.

#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/bluetooth/sdp_parser.h"
#include "framework/bluetooth/sdp_service.h"

namespace {

// Where the sum goes, so that no read of the results is optimised away.
volatile std::uint64_t sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorBluetooth;
    std::uint64_t sum = 0;
    for (const zorSdpServiceRecord& record : ParseSdpRecords(std::span(data, size))) {
        for (const zorSdpAttribute& attribute : record.Attributes) {
            for (const zorSdpElement& element : attribute.Elements) {
                for (std::uint8_t b : element.Data)
                    sum += b;
            }
        }
        if (const auto service = SdpRecordToService(record)) {
            sum += service->Handle + service->Channel + service->Name.size() + service->Description.size();
        }
    }
    sink = sum;
    return 0;
}
