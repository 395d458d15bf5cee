#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/bluez-sim/classic_device.h"
#include "tools/bluez-sim/simulator.h"

namespace bluezsim {

// The classic device's commands, beside the other controls:
//   hang-up                 every RFCOMM link ends in order
//   hold                    the links stop reading
//   cut                     every RFCOMM link is cut; what the device had not read makes it a reset
//   profile-connect [UUID]  the classic device opens a link to the registered profile (default:
//                           the serial port), sends "hello" on it and prints what comes back
//   profile-close           the classic device closes those links
class ClassicControls {
public:
    static constexpr char kHelp[] = "classic device: hang-up | hold | cut | profile-connect [UUID] | profile-close\n";

    ClassicControls(ClassicDevice& device, Simulator& simulator) : device_(device), simulator_(simulator) {}
    ~ClassicControls();
    ClassicControls(const ClassicControls&) = delete;
    ClassicControls& operator=(const ClassicControls&) = delete;

    // What the command did; nothing when it is not one of these.
    std::optional<std::string> Apply(std::string_view line);

private:
    struct ProfileLink {
        int fd;
        std::thread reader;
    };

    std::string ConnectProfile(const std::string& uuid);
    void CloseProfiles();

    ClassicDevice& device_;
    Simulator& simulator_;
    std::vector<ProfileLink> profile_links_;
};

}  // namespace bluezsim
