/*
 * Presents one modelled service as a GattService1 object that owns a GattCharacteristic for each
 * modelled characteristic. Export adds the service and all its children to the shared object tree,
 * Withdraw closes them and removes them, and lookups and client departures are passed down to the
 * characteristics.
 */
#include "tools/bluez-sim/gatt_service.h"

#include <cstdio>

namespace bluezsim {

GattService::GattService(Context& context, Peripheral& peripheral, simdevices::Service& model,
                         const std::string& device_path)
    : context_(context), model_(model), device_path_(device_path) {
    // Handle 0x000c gives "/service000c"; a 16-bit handle never needs more than four hex digits,
    // so the buffer holds it with room to spare.
    char text[16];
    std::snprintf(text, sizeof text, "/service%04x", model.handle);
    path_ = device_path + text;
    // path_ must be set before this loop, because each characteristic takes it as the parent of
    // its own path.
    for (simdevices::Characteristic& characteristic : model_.characteristics) {
        characteristics_.push_back(std::make_unique<GattCharacteristic>(context_, peripheral, characteristic, path_));
    }
}

void GattService::Properties(PropertySink& sink) const {
    sink.String("UUID", model_.uuid);
    sink.Path("Device", device_path_);
    sink.Bool("Primary", true);
    std::vector<std::string> none;
    sink.Paths("Includes", none);
}

void GattService::Export() {
    context_.tree.Add(path_, {this});
    for (auto& characteristic : characteristics_) {
        context_.tree.Add(characteristic->path(), {characteristic.get()});
        for (auto& descriptor : characteristic->descriptors())
            context_.tree.Add(descriptor->path(), {descriptor.get()});
    }
}

// Children go before their parent: each characteristic is closed, then its descriptors and the
// characteristic itself are removed, and the service path goes last.
void GattService::Withdraw(bool announce) {
    for (auto& characteristic : characteristics_) {
        characteristic->Close();
        for (auto& descriptor : characteristic->descriptors())
            context_.tree.Remove(descriptor->path(), announce);
        context_.tree.Remove(characteristic->path(), announce);
    }
    context_.tree.Remove(path_, announce);
}

// Linear search that returns the first characteristic with that handle, or nullptr when none has
// it.
GattCharacteristic* GattService::Find(uint16_t handle) {
    for (auto& characteristic : characteristics_) {
        if (characteristic->model().handle == handle) return characteristic.get();
    }
    return nullptr;
}

void GattService::ClientGone(const std::string& owner) {
    for (auto& characteristic : characteristics_)
        characteristic->ClientGone(owner);
}

}  // namespace bluezsim
