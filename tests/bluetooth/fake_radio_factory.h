#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/bluetooth/radio_factory.h"
#include "tests/bluetooth/fake_radio.h"

namespace fake {

// Offers a fixed set of fake radios for one API kind, and dongles that arrive later.
class FakeRadioFactory : public zorBluetooth::CzorRadioFactory {
public:
    explicit FakeRadioFactory(std::int32_t apiKind, std::vector<std::string> names = {})
        : apiKind_(apiKind), names_(std::move(names)) {}

    std::vector<std::string> Enumerate() override { return names_; }
    // A dongle is any serial-port change whose instance id names the dongle's USB ids.
    bool GetRadioChange(const zorCommon::CzorMessage& message, zorBluetooth::zorRadioChange& change) override;
    std::unique_ptr<zorBluetooth::CzorBluetoothRadio> CreateRadio(zorBluetooth::CzorBluetoothManager& manager,
                                                                  const std::string& name) override;

    // Radios that fail their open, and radios whose stack says they cannot do Low Energy.
    std::set<std::string> failing;
    std::set<std::string> withoutLe;
    // Every radio made, in order; the manager owns them.
    std::vector<FakeRadio*> made;

private:
    const std::int32_t apiKind_;
    const std::vector<std::string> names_;
};

}  // namespace fake
