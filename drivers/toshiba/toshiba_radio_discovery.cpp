/*
 * Runs classic device discovery through the Toshiba library. DiscoverClassic starts the search and
 * hands the library the list and status fields, the window record and the operation message.
 * DiscoveryStep then handles the steps that follow. The library fills discoveryList_ and
 * discoveryStatus_: a results step posts a found message for each listed device and frees the
 * list, and the ended step frees any list left over and posts completion with the final status.
 * TerminateDiscovery cancels a search that is running.
 */
#include "drivers/toshiba/toshiba_address.h"
#include "drivers/toshiba/toshiba_functions.h"
#include "drivers/toshiba/toshiba_radio.h"
#include "drivers/toshiba/toshiba_status.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/common/result_codes.h"

namespace zorBluetooth {

std::int32_t CzorToshibaRadio::DiscoverClassic(std::uint8_t) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    // Without the entry point nothing is started, and the result is the driver's
    // missing-entry-point status.
    if (api.BtDiscoverRemoteDevice2 == nullptr) return ToshibaStatusToResult(kToshibaMissingEntryPoint);
    // Both fields are cleared before the call, so a results step never sees a list from an earlier
    // search. 0 is the library's no-error status.
    discoveryList_ = nullptr;
    discoveryStatus_ = 0;
    // Once accepted, the status is the library's to write; only a refusal is read here.
    if (api.BtDiscoverRemoteDevice2(&discoveryList_, 0, &discoveryStatus_, &window_.Record(), operationMessage_,
                                    kDiscoveryKind) == 0)
        return ToshibaStatusToResult(ToshibaStatus(0, discoveryStatus_));
    // Paired devices are reported as found at once, without waiting for the search. A failure to
    // list them is ignored, and discovery still succeeds.
    if (ReportPaired()) {
        std::vector<std::uint64_t> paired;
        if (EnumPairedDevicesDriver(paired) == ZOR_ERR_SUCCESS)
            for (std::uint64_t address : paired)
                Post(new CzorBluetoothDeviceFoundMessage(ApiToshiba, address));
    }
    return ZOR_ERR_SUCCESS;
}

std::int32_t CzorToshibaRadio::TerminateDiscovery() {
    return ToshibaStatusToResult(ToshibaCall(ToshibaFunctions().BtCancelDiscoverRemoteDevice));
}

void CzorToshibaRadio::DiscoveryStep(std::intptr_t step) {
    const zorToshibaFunctions& api = ToshibaFunctions();
    const auto freeList = [&] {
        // The list is library memory, so it goes back through BtMemFree. Setting it to null keeps
        // the ended step from freeing it a second time after a results step.
        if (discoveryList_ != nullptr) ToshibaCall(api.BtMemFree, static_cast<void*>(discoveryList_));
        discoveryList_ = nullptr;
    };
    // The radio base knows the discovery runs from the start.
    switch (step) {
    case TOSBT_DISCOVERY_RESULTS:
        if (discoveryList_ != nullptr)
            for (std::uint32_t i = 0; i < discoveryList_->Count; ++i)
                Post(new CzorBluetoothDeviceFoundMessage(ApiToshiba, FromToshibaAddress(discoveryList_->Devices[i])));
        freeList();
        break;
    case TOSBT_DISCOVERY_ENDED:
        freeList();
        // The completion result comes from the status the library wrote into discoveryStatus_
        // while the search ran.
        Post(new CzorBluetoothDiscoveringCompletedMessage(ApiToshiba, ToshibaStatusToResult(discoveryStatus_)));
        break;
    // Any other step is ignored.
    default:
        break;
    }
}

}  // namespace zorBluetooth
