/*
 * Searches a device's services and builds serial ports and connections on top of them.
 * SearchServices runs SearchThread on a separate thread and waits for it. SearchThread builds a
 * search pattern and an attribute list, opens an SDP session and starts an asynchronous search,
 * whose result and status the library writes into searchResult_ and searchStatus_. It then waits
 * on searchDone_ and analyzes the answer into service records. FindServiceChannel picks the first
 * record that has a channel, and CreateSerialPortDriver binds that channel to the first stack port
 * it can set up.
 */
#include <cstdio>
#include <cstring>

#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_port.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_result_codes.h"
#include "drivers/toshiba/toshiba_rfcomm_client_connection.h"
#include "drivers/toshiba/toshiba_rfcomm_server_connection.h"
#include "drivers/toshiba/toshiba_status.h"
#include "drivers/toshiba/toshiba_uuid.h"
#include "drivers/toshiba/toshiba_wii_remote_client_connection.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {
namespace {

// Every service a device lists belongs to the public browse group.
constexpr zorCommon::zorGuid kPublicBrowseGroup{
    0x00001002, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// How long a device has to answer a service search.
constexpr std::uint32_t kSearchTimeoutMs = 30000;

std::int32_t Result(std::int32_t status) {
    return ToshibaStatusToResult(status);
}

}  // namespace

std::int32_t CzorToshibaRadio::EnumRemoteServicesDriver(std::uint64_t address, const zorCommon::zorGuid* service,
                                                        std::vector<zorBluetoothService>& services) {
    // Without a service filter, the search uses the public browse group.
    return SearchServices(address, service != nullptr ? *service : kPublicBrowseGroup, services);
}

std::int32_t CzorToshibaRadio::FindServiceChannel(std::uint64_t address, const zorCommon::zorGuid& service,
                                                  std::uint8_t& channel) {
    channel = 0;
    std::vector<zorBluetoothService> services;
    if (const std::int32_t result = SearchServices(address, service, services); result != ZOR_ERR_SUCCESS)
        return result;
    // The first record with a nonzero channel wins. If no record has one, the result is
    // service-not-found.
    for (const zorBluetoothService& found : services)
        if (found.Channel != 0) {
            channel = found.Channel;
            return ZOR_ERR_SUCCESS;
        }
    return ZOR_ERR_SERVICE_NOT_FOUND;
}

std::int32_t CzorToshibaRadio::SearchServices(std::uint64_t address, const zorCommon::zorGuid& service,
                                              std::vector<zorBluetoothService>& services) {
    services.clear();
    // One search at a time: they share the completion event.
    std::lock_guard hold(searchLock_);
    std::int32_t result = ZOR_ERR_SUCCESS;
    const std::unique_ptr<zorSync::CzorThread> thread =
        zorSync::CzorThread::Start([&] { result = SearchThread(address, service, services); });
    // If the thread cannot start, services stays empty.
    if (!thread) return ZOR_ERR_TOSHIBA_THREAD;
    thread->WaitForever();
    return result;
}

std::int32_t CzorToshibaRadio::SearchThread(std::uint64_t address, const zorCommon::zorGuid& service,
                                            std::vector<zorBluetoothService>& services) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const TosBtAddress remote = ToToshibaAddress(address);
    std::uint8_t uuid[16];
    ToToshibaUuid(service, uuid);
    void* pattern = nullptr;
    void* attributes = nullptr;
    std::uint32_t sdp = 0;
    std::int32_t status = ToshibaCall(api.BtMakeServiceSearchPattern2, uuid, &pattern);
    if (status == 0) status = ToshibaCall(api.BtMakeAttributeIDList2, &attributes);
    if (status == 0) status = ToshibaCall(api.BtConnectSDP, &remote, &sdp);
    if (status == 0) {
        // The event and both outputs are reset before each search, so an earlier answer is not
        // taken for this one.
        searchDone_.Reset();
        searchResult_ = nullptr;
        searchStatus_ = 0;
        // The status counts as a missing entry point until the function is found.
        status = kToshibaMissingEntryPoint;
        if (api.BtServiceSearchAttribute2 != nullptr) {
            status = 0;
            const TosBtBool accepted =
                api.BtServiceSearchAttribute2(sdp, pattern, attributes, &searchResult_, &searchStatus_,
                                              &window_.Record(), operationMessage_, kSearchKind);
            // A refused request takes its status from searchStatus_, wrapped by ToshibaStatus as
            // in discovery.
            status = accepted != 0 ? 0 : ToshibaStatus(0, searchStatus_);
        }
        // Unanswered, the search counts as the library's own time-out.
        bool answered = false;
        if (status == 0) {
            // Waits up to kSearchTimeoutMs, which is 30 seconds, for the completion signal.
            answered = searchDone_.Wait(kSearchTimeoutMs) == zorSync::kWaitSignalled;
            status = answered ? searchStatus_ : -1038;
        }
        TosBtAnalyzedAttributes* analyzed = nullptr;
        // The analyzed list is released with its own free function, not BtMemFree.
        if (status == 0) status = ToshibaCall(api.BtAnalyzeServiceAttributeLists2, searchResult_, &analyzed);
        if (status == 0 && analyzed != nullptr) {
            for (std::uint32_t i = 0; i < analyzed->Count; ++i) {
                const TosBtServiceAttributes& entry = analyzed->Services[i];
                // The name is bounded by strnlen to the field's size, and the last member is left
                // default.
                services.push_back({entry.Handle,
                                    FromToshibaUuid(entry.Uuid),
                                    entry.Channel,
                                    std::string(entry.Name, strnlen(entry.Name, sizeof entry.Name)),
                                    {}});
            }
            ToshibaCall(api.BtFreePBTANALYZEDATTRLIST2, analyzed);
        }
        if (answered && searchResult_ != nullptr) ToshibaCall(api.BtMemFree, searchResult_);
        // Once the SDP session is open, it is closed on every path.
        ToshibaCall(api.BtDisconnectSDP, sdp);
    }
    // The pattern and attribute list are freed last, each only if it was made, whichever step
    // failed.
    if (attributes != nullptr) ToshibaCall(api.BtMemFree, attributes);
    if (pattern != nullptr) ToshibaCall(api.BtMemFree, pattern);
    return Result(status);
}

std::int32_t CzorToshibaRadio::CreateSerialPortDriver(std::uint64_t address, const zorCommon::zorGuid& service,
                                                      std::uint16_t& port) {
    port = 0;
    std::uint8_t channel = 0;
    if (const std::int32_t result = FindServiceChannel(address, service, channel); result != ZOR_ERR_SUCCESS)
        return result;
    const zorToshibaFunctions& api = ToshibaFunctions();
    TosBtCommInfo info{};
    info.Address = ToToshibaAddress(address);
    info.Channel = channel;
    info.Active = 1;
    std::int32_t status = 0;
    // Port numbers are tried from 1 up to kLastNumber. A number whose creation fails is skipped,
    // and one whose auto-connect setup fails is destroyed before the next is tried. For example,
    // if port 1 cannot be created and port 2 takes the settings, port becomes 2.
    for (unsigned number = 1; number <= CzorToshibaPort::kLastNumber; ++number) {
        const std::string name = CzorToshibaPort::Name(number);
        status = ToshibaCall(api.BtCreateCOMM, name.c_str());
        if (status != 0) continue;
        // snprintf cuts the name to fit the field and always terminates it.
        std::snprintf(info.PortName, sizeof info.PortName, "%s", name.c_str());
        status = ToshibaCall(api.BtSetAutoConnectCOMMInfo, &info);
        if (status == 0) {
            port = static_cast<std::uint16_t>(number);
            return ZOR_ERR_SUCCESS;
        }
        ToshibaCall(api.BtDestroyCOMM, name.c_str());
    }
    // When every number fails, the status of the last attempt is returned.
    return Result(status);
}

std::int32_t CzorToshibaRadio::DestroySerialPortDriver(std::uint16_t port) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const std::string name = CzorToshibaPort::Name(port);
    // Auto-connect is turned off before the port is destroyed, and its status is not checked.
    ToshibaCall(api.BtSetAutoConnectCOMMState, name.c_str(), std::uint8_t{0});
    return Result(ToshibaCall(api.BtDestroyCOMM, name.c_str()));
}

std::int32_t CzorToshibaRadio::CreateConnectionDriver(
    std::int32_t kind, std::unique_ptr<zorCommunication::CzorCustomConnection>& connection) {
    switch (kind) {
    case ConnRfCommClient:
        connection = std::make_unique<CzorToshibaRfCommClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    case ConnRfCommServer:
        connection = std::make_unique<CzorToshibaRfCommServerConnection>(this);
        return ZOR_ERR_SUCCESS;
    case ConnWiiRemote:
        connection = std::make_unique<CzorToshibaWiiRemoteClientConnection>(this);
        return ZOR_ERR_SUCCESS;
    // The driver supports no other connection kind.
    default:
        return ZOR_ERR_NOT_SUPPORTED;
    }
}

}  // namespace zorBluetooth
