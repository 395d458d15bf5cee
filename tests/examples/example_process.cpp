/*
 * Runs an example program as a child with three pipes and collects its output without threads.
 * Each wait in the methods goes through WaitFor, whose loop calls Pump to poll both output pipes
 * for up to 50 ms, append what arrives, close a pipe at its end and reap the child without
 * blocking. Only that reaping sets status_, so Signal and the destructor never signal a pid that
 * has already been reaped. Start must come first, and ExitStatus returns only once the child is
 * reaped and both pipes have ended, so Output then holds everything the child printed.
 */
#include "tests/examples/example_process.h"

#include "tests/support/spawn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace examples {

ExampleProcess::~ExampleProcess() {
    // A child that has not been reaped is killed and then reaped here, so no zombie outlives the
    // test.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (const int fd : {in_, out_.fd, err_.fd}) {
        if (fd >= 0) ::close(fd);
    }
}

namespace {

// The test's environment with `variables` put in place of the entries of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& variables) {
    // The given variables come first, followed by each inherited entry whose name none of them
    // sets; for {"PATH=/x"} and an environment of PATH=/usr/bin and HOME=/h, the result is PATH=/x
    // and HOME=/h.
    std::vector<std::string> result(variables);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view current(*entry);
        const std::string_view name = current.substr(0, current.find('='));
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& variable) {
            // Requiring '=' right after the name keeps a variable such as PATHX=1 from replacing
            // PATH.
            return variable.size() > name.size() && variable.starts_with(name) && variable[name.size()] == '=';
        });
        if (!replaced) result.emplace_back(current);
    }
    return result;
}

}  // namespace

bool ExampleProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& variables) {
    int in[2];
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the test's pipe ends out of any program started later, whose inherited copy
    // of a write end would hide the end of this child's output.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (const int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return false;
    }
    int error = 0;
    pid_ = testsupport::SpawnAsFromShell(program, arguments, Environment(variables), in[0], out[1], err[1], error);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are already closed, so the parent sees end of file on out_ and err_ once
    // every copy held by the child side is closed.
    in_ = in[1];
    out_.fd = out[0];
    err_.fd = err[0];
    return pid_ > 0;
}

bool ExampleProcess::WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Pump();
    }
    return true;
}

bool ExampleProcess::WaitForOutput(const std::string& text) {
    std::size_t at = std::string::npos;
    // Searching from found_ and moving it past each match makes successive calls find their texts
    // in order: after "a\n" is found at 0, the next search starts at 2.
    if (!WaitFor([&] { return (at = out_.text.find(text, found_)) != std::string::npos; })) return false;
    found_ = at + text.size();
    return true;
}

bool ExampleProcess::Send(const std::string& text) {
    // MSG_NOSIGNAL has no pipe form: a program that has gone would end the test with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t before;
    // SIGPIPE is blocked only for this thread and only around the writes; the old mask comes back
    // at the end.
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    std::size_t sent = 0;
    while (in_ >= 0 && sent < text.size()) {
        const ssize_t n = ::write(in_, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    if (sent < text.size()) {
        // A failed write leaves a SIGPIPE pending for this thread, and taking it here with a zero
        // timeout keeps it from being delivered when the old mask is restored.
        const timespec now{};
        sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return sent == text.size();
}

void ExampleProcess::EndInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

int ExampleProcess::ExitStatus() {
    // Waiting for both pipes to close as well as for the exit means all output has been read
    // before the status is returned.
    if (pid_ < 0 || !WaitFor([&] { return status_ && out_.fd < 0 && err_.fd < 0; })) return -1;
    if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    // A child ended by SIGINT gives 130, as a shell reports it.
    return 128 + WTERMSIG(*status_);
}

void ExampleProcess::Signal(int signal) const {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::vector<std::string> ExampleProcess::Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.text);
    for (std::string line; std::getline(in, line);)
        if (!in.eof()) lines.push_back(line);
    return lines;
}

void ExampleProcess::Pump() {
    std::array<pollfd, 2> fds{};
    std::array<Channel*, 2> owners{};
    nfds_t count = 0;
    for (Channel* output : {&out_, &err_}) {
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
            owners[i]->fd = -1;
        }
    }
    int status = 0;
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
}

}  // namespace examples
