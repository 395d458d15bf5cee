#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>

namespace platform {

// Server end of a local stream socket that serves one client at a time and only writes to it.
// While a client is connected, later ones are accepted and closed at once; when it leaves, the
// next one is taken. One thread drives the endpoint; Wake and Cancel may be called from any thread,
// and TrySend from another thread while it holds the lock the driving thread keeps over the client.
class UnixSocketEndpoint {
public:
    enum class Client { None, Connected, Gone };

    // Throws std::system_error when no wake-up descriptor can be made.
    UnixSocketEndpoint();
    ~UnixSocketEndpoint();
    UnixSocketEndpoint(const UnixSocketEndpoint&) = delete;
    UnixSocketEndpoint& operator=(const UnixSocketEndpoint&) = delete;

    // Listens at path with file mode 0600. A socket file of this user's left there is replaced;
    // anything else there (a link, another kind of file, another user's socket) is left alone and
    // refused with file_exists.
    bool Listen(const std::filesystem::path& path, std::error_code& ec);
    // True when something that Listen refuses stands at path.
    static bool Taken(const std::filesystem::path& path);
    // Closes the client and the listener and removes the socket file.
    void Close();

    bool listening() const { return listenFd_ >= 0; }
    Client client() const { return client_; }
    // Forgets a client that has gone, so that the next one can be taken.
    void DropClient();

    // Waits up to timeoutMs (-1: without limit) for a client to arrive, the client to leave, Wake or
    // Cancel. A listener that fails for good is closed (listening() turns false). `held`, the lock
    // the driving thread keeps over the client, is let go while it sleeps.
    void Wait(int timeoutMs, std::unique_lock<std::mutex>* held = nullptr);

    // Writes all of data to the client, waiting while its buffer is full. A client that has gone
    // turns Gone; Cancel ends the wait with operation_canceled.
    bool Send(std::span<const std::uint8_t> data, std::error_code& ec);

    // Writes to a connected client what its buffer takes now, without waiting, and returns how many
    // bytes that was. 0 also when the write fails: Send finds the failure again and reports it.
    std::size_t TrySend(std::span<const std::uint8_t> data) noexcept;

    void Wake();
    // Every Wait and Send returns at once from now on.
    void Cancel();

private:
    bool Poll(short clientEvents, int timeoutMs, std::unique_lock<std::mutex>* held = nullptr);
    void AcceptPending();

    int wakeFd_ = -1;
    int listenFd_ = -1;
    int clientFd_ = -1;
    Client client_ = Client::None;
    std::filesystem::path path_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace platform
