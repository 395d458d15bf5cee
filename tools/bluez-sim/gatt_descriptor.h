/*
 * Declares the descriptor object that lives under its characteristic's path. It holds references
 * to the shared context, the peripheral state, the owning characteristic and the model descriptor,
 * so all four must outlive it.
 */
#pragma once

#include <string>

#include "tools/bluez-sim/attribute_operation.h"
#include "tools/bluez-sim/context.h"
#include "tools/bluez-sim/peripheral.h"

namespace bluezsim {

class GattCharacteristic;

// org.bluez.GattDescriptor1 at <characteristic>/descXXXX.
class GattDescriptor : public Interface {
public:
    GattDescriptor(Context& context, Peripheral& peripheral, GattCharacteristic& owner, simdevices::Descriptor& model);

    const char* name() const override { return "org.bluez.GattDescriptor1"; }
    void Properties(PropertySink& sink) const override;
    bool Call(std::string_view member, sd_bus_message* call) override;

    const std::string& path() const { return path_; }
    void Close();

private:
    Context& context_;
    Peripheral& peripheral_;
    GattCharacteristic& owner_;
    simdevices::Descriptor& model_;
    std::string path_;
    // The value returned by the last completed read; empty until one completes.
    std::vector<uint8_t> cached_;
    AttributeOperation read_;
    AttributeOperation write_;
};

}  // namespace bluezsim
