#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/wii-sim/controller.h"

namespace wiisim {

// A controller behind a Unix sequenced-packet socket, one report per packet both ways, served to
// one client at a time on a thread of its own. While a client is there the controller sends its
// data report at `rateHz` in every mode but plain buttons, and at once whenever something changes.
class Simulator {
public:
    // Called on the simulator's thread for each output report received.
    using OutputObserver = std::function<void(const std::uint8_t* report, std::size_t length)>;

    // Listens at `path` (a socket left there is replaced). Throws std::system_error.
    Simulator(std::string path, double rateHz, OutputObserver observer = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& Path() const { return path_; }

    // Changes the controller on the simulator's thread and sends what the change shows.
    void Change(const std::function<void(Controller&)>& change);
    // Plugs or unplugs an extension; the controller reports it with a status report.
    void Plug(Extension extension);
    // The controller is switched off: the client's socket closes and no other is taken.
    void Gone();

    bool Connected() const;
    // Every output report received so far, as sent (22 bytes each).
    std::vector<Report> Received() const;
    std::vector<std::uint8_t> Memory(std::uint32_t address, std::size_t size) const;
    Controller Snapshot() const;

private:
    void Loop();
    void Wake();
    void Send(const Report& report);
    void DropClient();

    const std::string path_;
    const double rateHz_;
    const OutputObserver observer_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int wakeFd_ = -1;
    bool stop_ = false;
    bool gone_ = false;
    bool changed_ = false;
    mutable std::mutex lock_;
    Controller controller_;
    std::vector<Report> received_;
    std::vector<std::function<void(Controller&)>> changes_;
    std::vector<Report> pending_;
    std::thread thread_;
};

}  // namespace wiisim
