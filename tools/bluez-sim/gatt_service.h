#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/gatt_characteristic.h"
#include "tools/bluez-sim/peripheral.h"

namespace bluezsim {

// org.bluez.GattService1 at <device>/serviceXXXX, with its characteristics below it.
class GattService : public Interface {
public:
    GattService(Context& context, Peripheral& peripheral, simdevices::Service& model, const std::string& device_path);

    const char* name() const override { return "org.bluez.GattService1"; }
    void Properties(PropertySink& sink) const override;

    // Exports the service, then each characteristic and its descriptors.
    void Export();
    // Ends every notification and operation, then withdraws the objects; announce: with signals.
    void Withdraw(bool announce);

    const simdevices::Service& model() const { return model_; }
    GattCharacteristic* Find(uint16_t handle);
    void ClientGone(const std::string& owner);

private:
    Context& context_;
    simdevices::Service& model_;
    std::string path_;
    std::string device_path_;
    std::vector<std::unique_ptr<GattCharacteristic>> characteristics_;
};

}  // namespace bluezsim
