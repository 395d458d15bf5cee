/*
 * Runs the headless program as a child process with an adjusted environment, and collects its
 * stdout, stderr and, once ReadRecords is called, records from its socket. Start spawns the child
 * with one pipe for each output stream. WaitFor calls Pump repeatedly. Pump polls the open
 * descriptors, appends what it reads to each channel's text, passes whole records to the sink, and
 * reaps the child without blocking. ExitStatus returns only after the child is reaped and both
 * pipes have reached end of file.
 */
#include "tests/e2e/headless_process.h"

#include "tests/support/spawn.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vondrel {

using Clock = std::chrono::steady_clock;

HeadlessProcess::~HeadlessProcess() {
    // An unreaped child is killed and waited for, so it does not outlive the test.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (int fd : {out_.fd, err_.fd, socket_.fd}) {
        if (fd >= 0) ::close(fd);
    }
}

void HeadlessProcess::ReadRecords(std::filesystem::path path, CountingRecords* records) {
    socketPath_ = std::move(path);
    records_ = records;
}

void HeadlessProcess::StopReading() {
    records_ = nullptr;
    if (socket_.fd >= 0) ::close(socket_.fd);
    socket_.fd = -1;
    socket_.text.clear();
}

bool HeadlessProcess::Start(const std::vector<std::string>& arguments) {
    // A reaped child's channels are reset here for the new run.
    if (pid_ > 0 && !status_) return false;
    for (Channel* output : {&out_, &err_, &socket_}) {
        if (output->fd >= 0) ::close(output->fd);
        output->fd = -1;
        output->text.clear();
    }
    status_.reset();

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    std::vector<std::string> environment;
    // An inherited variable whose name is a key of environment_ is dropped; keys with a value are
    // then appended. For example, {"X", nullopt} removes X, and {"X", "1"} replaces it with X=1.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        if (!environment_.contains(std::string(variable.substr(0, variable.find('='))))) {
            environment.emplace_back(variable);
        }
    }
    for (const auto& [name, value] : environment_) {
        if (value) environment.push_back(name + "=" + *value);
    }
    int error = 0;
    pid_ = testsupport::SpawnAsFromShell(VONDREL_HEADLESS_PROGRAM, arguments, std::move(environment), -1, out[1],
                                         err[1], error);
    ::close(out[1]);
    ::close(err[1]);
    out_.fd = out[0];
    err_.fd = err[0];
    // The spawn error goes into the stderr text so that Output shows it.
    if (error != 0) {
        err_.text = std::string("cannot start the program: ") + std::strerror(error) + "\n";
    }
    return error == 0;
}

bool HeadlessProcess::WaitFor(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        Pump();
    }
    return true;
}

int HeadlessProcess::ExitStatus() {
    if (pid_ < 0 || !WaitFor([&] { return status_ && out_.fd < 0 && err_.fd < 0; })) return -1;
    if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    // A signal is reported above 128; for example, SIGKILL (9) gives 137.
    return 128 + WTERMSIG(*status_);
}

void HeadlessProcess::Signal(int signal) const {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

void HeadlessProcess::Pump() {
    // Connecting is retried on every pump until the socket exists.
    if (records_ != nullptr && socket_.fd < 0) ConnectReader();
    std::array<pollfd, 3> fds{};
    std::array<Channel*, 3> owners{};
    nfds_t count = 0;
    for (Channel* output : {&out_, &err_, &socket_}) {
        if (output->fd < 0) continue;
        fds[count] = {output->fd, POLLIN, 0};
        owners[count++] = output;
    }
    ::poll(fds.data(), count, 50);
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            owners[i]->text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(owners[i]->fd);
            // A descriptor of -1 keeps the channel out of later polls.
            owners[i]->fd = -1;
        }
    }
    std::size_t used = 0;
    // Only whole records are taken; a partial tail waits for the next pump.
    for (; socket_.text.size() - used >= kRecordSize; used += kRecordSize) {
        Record record;
        std::memcpy(record.data(), socket_.text.data() + used, kRecordSize);
        records_->Take(record);
    }
    socket_.text.erase(0, used);
    int status = 0;
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
}

void HeadlessProcess::ConnectReader() {
    socket_.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte of the zeroed sun_path stays zero as the terminator.
    socketPath_.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::connect(socket_.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket_.fd);
        socket_.fd = -1;
    }
}

}  // namespace vondrel
