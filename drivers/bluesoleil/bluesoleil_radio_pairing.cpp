/*
 * Pairs, unpairs and answers the SDK's pairing questions for a remote device named by its 64-bit
 * address. RemotePairDriver starts a thread for the pairing and returns at once. That thread finds
 * the device handle under the callback lock and keeps it in pairingDevice_ while the blocking pair
 * call runs. It then clears it and posts an authentication-completed message with the result.
 * Unpairing and each reply method run on the caller's thread: they resolve the handle the same
 * way, forward the answer to the matching SDK reply call and convert the SDK result to a framework
 * code.
 */
#include "drivers/bluesoleil/bluesoleil_api.h"
#include "drivers/bluesoleil/bluesoleil_errors.h"
#include "drivers/bluesoleil/bluesoleil_named_lock.h"
#include "drivers/bluesoleil/bluesoleil_radio.h"
#include "drivers/bluesoleil/bluesoleil_result_codes.h"
#include "framework/bluetooth/bluetooth_radio_messages.h"
#include "framework/bluetooth/manager.h"
#include "framework/common/result_codes.h"

// Pairing: Btsdk_PairDevice blocks until the pairing ends, so it runs on a thread of its own while
// the SDK's questions arrive through the pairing callbacks.
namespace zorBluetooth {

std::int32_t CzorBlueSoleilRadio::RemotePairDriver(std::uint64_t address, std::int32_t) {
    // When the manager answers false, no thread starts and no completion message will be posted.
    if (!Manager()->HandlePairing()) return ZOR_ERR_AUTHENTICATION_NOT_STARTED;
    // The last pairing has reported by now: the base lets one run at a time.
    StopThreads();
    // The lambda copies the address and captures the raw this pointer, so the radio must stay
    // alive until the thread ends.
    pairingThread_ = platform::Thread::Start([this, address] { PairingThread(address); });
    // A null thread means PairingThread never runs, so the caller gets no-resources and no
    // completion message follows.
    return pairingThread_ ? ZOR_ERR_SUCCESS : ZOR_ERR_BLUESOLEIL_NO_RESOURCES;
}

void CzorBlueSoleilRadio::PairingThread(std::uint64_t address) {
    BTDEVHDL device = BTSDK_INVALID_HANDLE;
    {
        // The handle lookup runs under the callback mutex, and the scope closes before the
        // blocking pair call. Code taking the same lock is held up only for the lookup, not for
        // the whole pairing.
        const CzorBlueSoleilNamedLock lock(CallbackMutexName());
        device = DeviceHandle(address);
    }
    // Stays as the result when no handle is found, so a completion message is still posted and
    // listeners hear an end either way.
    std::int32_t result = ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    if (device != BTSDK_INVALID_HANDLE) {
        // pairingDevice_ holds the handle only while Btsdk_PairDevice runs and is reset right
        // after. Other threads reading the atomic can tell which device, if any, is mid-pairing.
        pairingDevice_.store(device);
        result = BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_PairDevice, device));
        pairingDevice_.store(BTSDK_INVALID_HANDLE);
    }
    // Reached on every path through the thread, whether it succeeds, fails or has no handle.
    Post(new CzorBluetoothAuthenticationCompletedMessage(ApiBlueSoleil, address, result));
}

std::int32_t CzorBlueSoleilRadio::RemoteUnpairDriver(std::uint64_t address, std::int32_t) {
    // DeviceHandle may add an unknown address to the SDK's list, so only a lookup that still fails
    // stops here.
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_UnPairDevice, device));
}

std::int32_t CzorBlueSoleilRadio::IoCapabilityReply(std::uint64_t address, std::int32_t authenticationRequirements,
                                                    std::int32_t ioCapability, bool oobPresent) {
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    // The SDK takes its arguments in a different order from this method's parameters: capability,
    // then the out-of-band flag, then requirements. Each is narrowed to a byte, so a value above
    // 255 keeps only its low byte (0x103 becomes 3).
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_IOCapReqReply, device,
                                    static_cast<std::uint8_t>(ioCapability), std::uint8_t{oobPresent},
                                    static_cast<std::uint8_t>(authenticationRequirements)));
}

std::int32_t CzorBlueSoleilRadio::NumericComparisonReply(std::uint64_t address, std::uint32_t, bool confirm) {
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    // Only the yes or no answer reaches the SDK, as 1 for true and 0 for false.
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_UsrCfmReqReply, device, std::uint8_t{confirm}));
}

std::int32_t CzorBlueSoleilRadio::OobDataReply(std::uint64_t address, const zorBluetoothOobData& data) {
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    // Only pointers are handed over. The SDK reads the hash and randomizer straight from data's
    // arrays, which the const reference keeps alive for the call.
    const std::uint8_t* hash = data.Hash.data();
    const std::uint8_t* randomizer = data.Randomizer.data();
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_RemOOBDataReqReply, device, hash, randomizer));
}

std::int32_t CzorBlueSoleilRadio::PasskeyReply(std::uint64_t address, std::uint32_t passkey) {
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    return BlueSoleilResult(SdkCall(BlueSoleilApi().Btsdk_PasskeyReqReply, device, passkey));
}

std::int32_t CzorBlueSoleilRadio::PinReply(std::uint64_t address, const std::string& pin) {
    const BTDEVHDL device = DeviceHandle(address);
    if (device == BTSDK_INVALID_HANDLE) return ZOR_ERR_BLUESOLEIL_NO_DEVICE_HANDLE;
    // The pin goes as raw bytes with no terminator, and its length comes from size(). For example,
    // "1234" is sent as 4 bytes; the length is narrowed to 16 bits.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pin.data());
    return BlueSoleilResult(
        SdkCall(BlueSoleilApi().Btsdk_PinCodeReply, device, bytes, static_cast<std::uint16_t>(pin.size())));
}

}  // namespace zorBluetooth
