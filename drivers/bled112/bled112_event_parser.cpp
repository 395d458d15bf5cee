/*
 * Decodes the payload of each dongle event by its identifier and calls the matching virtual
 * handler with fields read at fixed offsets. Events made only of fixed fields must have exactly
 * their expected length. Events that end in a byte array are checked by ArrayAfter before any
 * field is read.
 */
#include "drivers/bled112/bled112_event_parser.h"

#include "drivers/bled112/bgapi_encoding.h"
#include "drivers/bled112/bgapi_identifiers.h"

namespace zorBluetooth {
namespace {

// The byte array that follows `fixed` bytes. The payload may not exceed the longest array, and
// the array's length byte may not claim bytes that the payload lacks.
bool ArrayAfter(const std::uint8_t* payload, std::size_t length, std::size_t fixed,
                std::span<const std::uint8_t>& array) {
    // The first test makes payload[fixed] readable before it is used, and the limit of fixed + 256
    // allows a 255-byte array plus its length byte. For example, fixed 4, length 9 and a length
    // byte of 4 pass, since 4 + 1 + 4 = 9. Bytes beyond the array are tolerated.
    if (length < fixed + 1 || length > fixed + 256 || fixed + 1 + payload[fixed] > length) return false;
    array = {payload + fixed + 1, payload[fixed]};
    return true;
}

}  // namespace

void CzorBled112EventParser::ProcessEvent(std::uint16_t identifier, const std::uint8_t* p, std::size_t length) {
    std::span<const std::uint8_t> array;
    switch (identifier) {
    case kBgapiEvtAttClientAttributeValue:
        if (ArrayAfter(p, length, 4, array)) HandleAttributeValue(p[0], ReadLe16(p + 1), p[3], array);
        break;
    case kBgapiEvtAttClientFindInformationFound:
        if (ArrayAfter(p, length, 3, array)) HandleFindInformationFound(p[0], ReadLe16(p + 1), array);
        break;
    case kBgapiEvtAttClientGroupFound:
        if (ArrayAfter(p, length, 5, array)) HandleGroupFound(p[0], ReadLe16(p + 1), ReadLe16(p + 3), array);
        break;
    case kBgapiEvtAttClientProcedureCompleted:
        if (length == 5) HandleProcedureCompleted(p[0], ReadLe16(p + 1), ReadLe16(p + 3));
        break;
    case kBgapiEvtConnectionDisconnected:
        if (length == 3) HandleConnectionDisconnected(p[0], ReadLe16(p + 1));
        break;
    case kBgapiEvtConnectionFeatureInd:
        if (ArrayAfter(p, length, 1, array)) HandleFeatureInd(p[0], array);
        break;
    case kBgapiEvtConnectionStatus:
        if (length == 16)
            HandleConnectionStatus(
                {p[0], p[1], ReadBdAddress(p + 2), p[8], ReadLe16(p + 9), ReadLe16(p + 11), ReadLe16(p + 13), p[15]});
        break;
    case kBgapiEvtConnectionVersionInd:
        if (length == 6) HandleVersionInd(p[0], p[1], ReadLe16(p + 2), ReadLe16(p + 4));
        break;
    case kBgapiEvtGapScanResponse:
        if (ArrayAfter(p, length, 10, array))
            HandleScanResponse(static_cast<std::int8_t>(p[0]), p[1], ReadBdAddress(p + 2), p[8], p[9], array);
        break;
    case kBgapiEvtSmBondingFail:
        if (length == 3) HandleBondingFail(p[0], ReadLe16(p + 1));
        break;
    case kBgapiEvtSmPasskeyDisplay:
        if (length == 5) HandlePasskeyDisplay(p[0], ReadLe32(p + 1));
        break;
    case kBgapiEvtSmPasskeyRequest:
        if (length == 1) HandlePasskeyRequest(p[0]);
        break;
    case kBgapiEvtSystemProtocolError:
        if (length == 2) HandleProtocolError(ReadLe16(p));
        break;
    default:
        break;
    }
}

}  // namespace zorBluetooth
