/*
 * Builds simulated peripherals' attribute tables. ModelBuilder appends services, characteristics
 * and descriptors to a Model in growing handle order. Each characteristic takes two handles, and a
 * notifying or indicating one takes a third for its client configuration. MakeDevice lays down the
 * two generic services, and MakeR37 and MakeR31 extend that table with the vendor service at fixed
 * handles plus its streams. BatteryByte and ChargeByte derive the reported bytes from the model's
 * battery and charging state.
 */
#include "tools/sim-devices/models.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace simdevices {
namespace {

constexpr uint16_t kVendorService = 0xFFF0;
constexpr uint8_t kChargingBatteryByte = 121;
constexpr uint8_t kChargingByte = 0x80;

std::vector<uint8_t> Bytes(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// After MakeDevice the last handle is 11: service 1, characteristics at 2, 4 and 6, service 8, and
// the indicating characteristic at 9 with its configuration at 11. first_handle must therefore be
// above 11 or SkipTo throws, and fff1 lands at first_handle + 1.
Model MakeModel(std::string name, uint16_t first_handle) {
    Model model = MakeDevice(std::move(name));
    model.advertised_services = {kVendorService};
    ModelBuilder builder(model);
    builder.SkipTo(first_handle);
    builder.AddService(Uuid16(kVendorService));
    builder.AddCharacteristic(Uuid16(0xFFF1), kPropWrite | kPropWriteWithoutResponse, {0});
    return model;
}

// The payload is fixed when the model is built; the battery streams copy battery_level as it is at
// that moment.
void AddNotifying(Model& model, ModelBuilder& builder, uint16_t uuid, std::vector<uint8_t> value, double rate_hz,
                  size_t size, std::vector<uint8_t> payload) {
    Stream stream;
    stream.characteristic = builder.AddCharacteristic(Uuid16(uuid), kPropRead | kPropNotify, std::move(value));
    stream.rate_hz = rate_hz;
    stream.size = size;
    stream.payload = std::move(payload);
    model.streams.push_back(std::move(stream));
}

}  // namespace

std::string Uuid16(uint16_t uuid) {
    // 36 characters plus the terminator; 0xFFF4 gives "0000fff4-0000-1000-8000-00805f9b34fb".
    char text[37];
    std::snprintf(text, sizeof text, "0000%04x-0000-1000-8000-00805f9b34fb", uuid);
    return text;
}

Characteristic* Model::FindCharacteristic(uint16_t handle) {
    // Delegates to the const overload and strips const from the result.
    return const_cast<Characteristic*>(std::as_const(*this).FindCharacteristic(handle));
}

const Characteristic* Model::FindCharacteristic(uint16_t handle) const {
    // Matches declaration handles only, so a value handle such as 0x0014 finds nothing. The
    // pointer stays valid only while the service and characteristic vectors don't grow.
    for (const Service& service : services) {
        for (const Characteristic& characteristic : service.characteristics) {
            if (characteristic.handle == handle) return &characteristic;
        }
    }
    return nullptr;
}

ModelBuilder::ModelBuilder(Model& model)
    : model_(model),
      next_(model.services.empty() ? uint16_t{1} : static_cast<uint16_t>(model.services.back().end + 1)) {}

void ModelBuilder::SkipTo(uint16_t handle) {
    if (handle < next_) throw std::invalid_argument("attribute handles must grow");
    next_ = handle;
}

uint16_t ModelBuilder::AddService(std::string uuid) {
    // next_ wraps to 0 once 0xFFFF has been used, so 0 means no handle is left.
    if (next_ == 0) throw std::length_error("attribute table full");
    Service service;
    // A service begins as its own end; each attribute added afterwards moves end forward.
    service.handle = service.end = next_++;
    service.uuid = std::move(uuid);
    model_.services.push_back(std::move(service));
    return model_.services.back().handle;
}

uint16_t ModelBuilder::AddCharacteristic(std::string uuid, uint8_t properties, std::vector<uint8_t> value) {
    if (model_.services.empty()) throw std::logic_error("a characteristic needs a service");
    // A characteristic needs two handles; with the declaration at 0xFFFF, the value would wrap.
    if (next_ == 0 || next_ == 0xFFFF) throw std::length_error("attribute table full");
    Characteristic characteristic;
    characteristic.handle = next_;
    characteristic.uuid = std::move(uuid);
    characteristic.properties = properties;
    characteristic.value = std::move(value);
    // A declaration at 0x0013 puts the value at 0x0014 and the service end at 0x0014, and any
    // configuration goes to 0x0015.
    next_ = static_cast<uint16_t>(next_ + 2);
    Service& service = model_.services.back();
    service.characteristics.push_back(std::move(characteristic));
    service.end = static_cast<uint16_t>(next_ - 1);
    // The configuration starts as {0, 0} and is writable.
    if (properties & (kPropNotify | kPropIndicate)) AddDescriptor(Uuid16(kClientConfiguration), {0, 0}, true);
    return service.characteristics.back().handle;
}

uint16_t ModelBuilder::AddDescriptor(std::string uuid, std::vector<uint8_t> value, bool writable) {
    if (model_.services.empty() || model_.services.back().characteristics.empty()) {
        throw std::logic_error("a descriptor needs a characteristic");
    }
    if (next_ == 0) throw std::length_error("attribute table full");
    Service& service = model_.services.back();
    service.characteristics.back().descriptors.push_back(
        {.handle = next_, .uuid = std::move(uuid), .value = std::move(value), .writable = writable});
    // The service end moves to the descriptor's handle.
    service.end = next_++;
    return service.end;
}

Model MakeDevice(std::string name) {
    Model model;
    model.name = std::move(name);
    ModelBuilder builder(model);
    builder.AddService(Uuid16(0x1800));
    builder.AddCharacteristic(Uuid16(0x2A00), kPropRead, Bytes(model.name));
    builder.AddCharacteristic(Uuid16(0x2A01), kPropRead, {0x00, 0x00});
    builder.AddCharacteristic(Uuid16(0x2A04), kPropRead, {0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x90, 0x01});
    builder.AddService(Uuid16(0x1801));
    builder.AddCharacteristic(Uuid16(0x2A05), kPropIndicate, {0x01, 0x00, 0xFF, 0xFF});
    return model;
}

Model MakeR37(std::string name, size_t data_size) {
    Model model = MakeModel(std::move(name), 0x0010);
    ModelBuilder builder(model);
    // For the R37: vendor service 0x0010, fff1 at 0x0011, fff4 at 0x0013 with its configuration at
    // 0x0015, fff5 at 0x0016, and fff6 at 0x0019. These match the r37 constants.
    AddNotifying(model, builder, 0xFFF4, {model.battery_level}, 1, 1, {model.battery_level});
    AddNotifying(model, builder, 0xFFF5, {0x00}, 1, 1, {0x00});
    AddNotifying(model, builder, 0xFFF6, std::vector<uint8_t>(data_size), 100, data_size, {});
    model.battery_characteristic = r37::kBattery;
    model.charge_characteristic = r37::kCharge;
    return model;
}

Model MakeR31(std::string name, size_t data_size) {
    Model model = MakeModel(std::move(name), 0x0026);
    ModelBuilder builder(model);
    AddNotifying(model, builder, 0xFFF4, {model.battery_level}, 1, 1, {model.battery_level});
    // For the R31: service 0x0026, fff1 at 0x0027, fff4 at 0x0029 with its configuration at
    // 0x002B. Skipping leaves 0x002C to 0x002F unused, so fff6 lands on r31::kData.
    builder.SkipTo(0x0030);
    AddNotifying(model, builder, 0xFFF6, std::vector<uint8_t>(data_size), 100, data_size, {});
    model.battery_characteristic = r31::kBattery;
    return model;
}

uint8_t BatteryByte(const Model& model) {
    // At level 75 and charging, a model without a charging characteristic reads 121, while one
    // with it (R37) reads 75 and reports charging through ChargeByte. A level above 121 is kept as
    // it is.
    const bool shown_in_battery = model.charging && model.charge_characteristic == 0;
    return shown_in_battery ? std::max(model.battery_level, kChargingBatteryByte) : model.battery_level;
}

uint8_t ChargeByte(const Model& model) {
    return model.charging ? kChargingByte : 0;
}

}  // namespace simdevices
