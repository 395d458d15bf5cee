/*
 * Listens for RFCOMM clients through the Toshiba stack. ListenDriver takes a server channel,
 * publishes a service record on it and opens the link's window. ListenProc waits on the link for
 * each client and hands it to Accept with the remote address. That address comes from matching the
 * link's port name in the stack's port list. CloseDriver undoes the listening setup, and every
 * client connection shares the one link.
 */
#include "drivers/toshiba/toshiba_rfcomm_server_connection.h"

#include <cstring>
#include <vector>

#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_rfcomm_server_client_connection.h"
#include "drivers/toshiba/toshiba_status.h"
#include "drivers/toshiba/toshiba_uuid.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

CzorToshibaRfCommServerConnection::CzorToshibaRfCommServerConnection(CzorToshibaRadio* radio)
    : CzorRfCommServerConnection(radio) {}

CzorToshibaRfCommServerConnection::~CzorToshibaRfCommServerConnection() {
    Close();
    StopDelivery();
}

std::int32_t CzorToshibaRfCommServerConnection::ListenDriver() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    // channel_ and record_ are zeroed on failure, so CloseDriver releases only what was actually
    // obtained.
    std::int32_t status = ToshibaCall(api.BtAssignSCN, &channel_);
    if (status == 0) {
        std::uint8_t uuid[16];
        ToToshibaUuid(Service(), uuid);
        status = ToshibaCall(api.BtAddServiceRecord, static_cast<const std::uint8_t*>(uuid), channel_,
                             ServiceName().c_str(), &record_);
        if (status != 0) record_ = 0;
    } else {
        channel_ = 0;
    }
    std::int32_t result = ToshibaStatusToResult(status);
    if (result == ZOR_ERR_SUCCESS) result = link_.Open(kWindowName);
    if (result != ZOR_ERR_SUCCESS) {
        // CloseDriver also undoes a partial setup. For example, if the window fails to open, the
        // record and the channel are released.
        CloseDriver();
        return result;
    }
    // Only a listener that is fully set up reports its channel.
    SetListenChannel(channel_);
    return ZOR_ERR_SUCCESS;
}

void CzorToshibaRfCommServerConnection::ListenProc(zorSync::CzorManualResetEvent& terminate) {
    // A client that cannot be accepted has its link dropped before the wait resumes.
    while (link_.WaitForClient(terminate) == ZOR_ERR_SUCCESS) {
        const std::vector<std::uint8_t> data = CzorToshibaRfCommServerClientConnection::AcceptData(LinkedDevice());
        if (Accept(data.data(), static_cast<std::uint32_t>(data.size())) != ZOR_ERR_SUCCESS) link_.Disconnect();
    }
}

std::uint64_t CzorToshibaRfCommServerConnection::LinkedDevice() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    TosBtCommInfoList* list = nullptr;
    // A failed or empty listing gives address 0.
    if (ToshibaCall(api.BtGetCOMMInfoList2, &list) != 0 || list == nullptr) return 0;
    std::uint64_t address = 0;
    const std::string name = CzorToshibaPort::Name(link_.Number());
    for (std::uint32_t i = 0; i < list->Count; ++i)
        if (name == list->Ports[i].PortName) address = FromToshibaAddress(list->Ports[i].Address);
    ToshibaCall(api.BtMemFree, static_cast<void*>(list));
    return address;
}

void CzorToshibaRfCommServerConnection::CloseDriver() {
    const zorToshibaFunctions& api = ToshibaFunctions();
    // The record is removed before the link is closed and the channel is freed.
    if (record_ != 0) ToshibaCall(api.BtRemoveServiceRecord, record_);
    record_ = 0;
    link_.Close();
    if (channel_ != 0) ToshibaCall(api.BtFreeSCN, channel_);
    channel_ = 0;
}

std::unique_ptr<zorCommunication::CzorServerClientConnection> CzorToshibaRfCommServerConnection::CreateClient(
    const zorCommunication::CzorClientConnectionAcceptMessage&) {
    // Every client gets a reference to the same link, so the server must outlive its clients.
    return std::make_unique<CzorToshibaRfCommServerClientConnection>(link_);
}

}  // namespace zorBluetooth
