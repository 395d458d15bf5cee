/*
 * Turns one typed command into actions on the simulated classic device and returns a line saying
 * what happened. Link commands go to ClassicDevice. profile-connect asks the Simulator for a
 * socket to a registered profile, and each such link gets its own reader thread that prints what
 * arrives. The destructor closes those links so no reader outlives the object.
 */
#include "tools/bluez-sim/classic_controls.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace bluezsim {

ClassicControls::~ClassicControls() {
    CloseProfiles();
}

std::optional<std::string> ClassicControls::Apply(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    // Blank lines and unknown commands return nothing, so the caller can offer the line to its
    // other controls.
    if (words.empty()) return std::nullopt;
    const std::string& command = words.front();
    if (command == "profile-connect" && words.size() <= 2) {
        return ConnectProfile(words.size() == 2 ? words[1] : "00001101-0000-1000-8000-00805f9b34fb");
    }
    if (command != "hang-up" && command != "hold" && command != "cut" && command != "profile-close")
        return std::nullopt;
    if (words.size() > 1) return "error: " + command + " takes nothing more";
    if (command == "profile-close") {
        const size_t count = profile_links_.size();
        CloseProfiles();
        return "classic device: " + std::to_string(count) + " profile link(s) closed";
    }
    // The count is taken before acting, so the reply reports how many links the command affected.
    const size_t links = device_.Links();
    if (command == "hang-up") {
        device_.HangUp();
        return "classic device: " + std::to_string(links) + " link(s) closed";
    }
    if (command == "hold") {
        device_.Hold();
        return "classic device: " + std::to_string(links) + " link(s) no longer read";
    }
    device_.Cut();
    return "classic device: " + std::to_string(links) + " link(s) cut";
}

std::string ClassicControls::ConnectProfile(const std::string& uuid) {
    const int fd = simulator_.ConnectProfile(uuid, ClassicDevice::kAddress);
    if (fd < 0) return "error: no profile " + uuid + " is registered";
    static constexpr char kGreeting[] = "hello\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and the size leaves out the
    // terminating NUL.
    [[maybe_unused]] const ssize_t n = send(fd, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
    profile_links_.push_back({fd, std::thread([fd] {
                                  char buffer[4096];
                                  for (;;) {
                                      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                                      if (got <= 0) break;
                                      // %.*s prints exactly the bytes received, because the buffer
                                      // carries no terminator.
                                      std::printf("profile link received: %.*s\n", static_cast<int>(got), buffer);
                                      std::fflush(stdout);
                                  }
                              })});
    return "classic device: profile link opened, hello sent";
}

void ClassicControls::CloseProfiles() {
    for (ProfileLink& link : profile_links_) {
        // Shutting down first makes the reader's blocked recv return, so the join cannot hang. The
        // descriptor is closed only after the thread has stopped using it.
        shutdown(link.fd, SHUT_RDWR);
        link.reader.join();
        close(link.fd);
    }
    profile_links_.clear();
}

}  // namespace bluezsim
