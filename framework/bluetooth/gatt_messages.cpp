/*
 * Builds characteristic-changed messages as a single block, the object followed directly by a copy
 * of the value bytes. A matching class-level delete frees the whole block.
 */
#include "framework/bluetooth/gatt_messages.h"

#include <cstring>
#include <new>

#include "framework/common/exceptions.h"

namespace zorBluetooth {

CzorBluetoothLeCharacteristicChangedMessage* CzorBluetoothLeCharacteristicChangedMessage::Create(
    std::int32_t api, std::uint16_t handle, const std::uint8_t* data, std::uint32_t length) {
    // A null pointer means no bytes, whatever length says.
    if (data == nullptr) {
        length = 0;
    }
    void* memory = ::operator new(sizeof(CzorBluetoothLeCharacteristicChangedMessage) + length, std::nothrow);
    if (memory == nullptr) {
        throw zorCommon::zorEOutOfMemory(zorCommon::kOutOfSystemMemory);
    }
    auto* message = new (memory) CzorBluetoothLeCharacteristicChangedMessage(api, handle, length);
    if (length != 0) {
        // message + 1 is the first byte past the object, where the extra `length` bytes were
        // reserved.
        message->bytes_ = reinterpret_cast<std::uint8_t*>(message + 1);
        std::memcpy(message->bytes_, data, length);
    }
    return message;
}

void CzorBluetoothLeCharacteristicChangedMessage::operator delete(void* memory) noexcept {
    ::operator delete(memory);
}

}  // namespace zorBluetooth
