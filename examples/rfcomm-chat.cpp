// rfcomm-chat: a line chat over RFCOMM, the classic serial-port link.
//   rfcomm-chat server [--channel N]           publishes "Vondrel chat" and echoes every line back
//   rfcomm-chat client ADDRESS [--channel N]   sends standard input line by line, prints the answers
//   rfcomm-chat services ADDRESS                prints the device's service records
// ADDRESS is twelve hexadecimal digits, as 00A050000037. Without --channel the client finds the
// serial port service's channel by SDP.
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/bluetooth/rfcomm_client_connection.h"
#include "framework/bluetooth/rfcomm_server_client_connection.h"
#include "framework/bluetooth/rfcomm_server_connection.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"

namespace {

using namespace zorBluetooth;

// Exit code 2 marks a command-line error, apart from runtime failures, which Fail reports with 1.
int Usage() {
    std::fputs("usage: rfcomm-chat server [--channel N] | client ADDRESS [--channel N] | services ADDRESS\n", stderr);
    return 2;
}

// Prints the failing step and its code in hex, then returns 1 so callers can write return
// Fail(...).
int Fail(const char* what, std::int32_t code) {
    std::fprintf(stderr, "rfcomm-chat: %s failed: 0x%X\n", what, static_cast<unsigned>(code));
    return 1;
}

// Formats the GUID in the usual 8-4-4-4-12 grouping in uppercase hex; the 36 characters and the
// terminator fit the 40-byte buffer.
std::string UuidText(const zorCommon::zorGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Both main, which blocks these signals, and Loop, which reads them through signalfd, build their
// set here, so the two always name the same signals.
sigset_t StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    return stop;
}

// Until the owner thread's messages, standard input (when watched) or SIGINT/SIGTERM need us.
class Loop {
public:
    // The descriptor is created when a Chat is built, which happens only after main has blocked
    // the signals.
    Loop() {
        const sigset_t stop = StopSignals();
        signals_ = signalfd(-1, &stop, SFD_CLOEXEC);
    }
    // False once stopped; `input` tells that standard input is readable.
    bool Wait(bool watchInput, bool& input) {
        // poll ignores a negative descriptor and leaves its revents at 0, so input comes out false
        // whenever standard input is not watched.
        pollfd fds[3] = {
            {signals_, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}, {watchInput ? 0 : -1, POLLIN, 0}};
        poll(fds, 3, -1);
        // Pumps on every wake, so a callback that sets done during this pump ends the loop on this
        // same call.
        platform::PumpMessages();
        input = fds[2].revents != 0;
        return fds[0].revents == 0 && !done;
    }
    bool done = false;

private:
    int signals_ = -1;
};

// Callbacks for both modes. The client hooks Connected, Disconnected and Data; the server hooks
// only the Client ones, none of which set loop.done, so in server mode only a signal ends the
// loop.
class Chat {
public:
    Loop loop;

    // Records the result so Client's first loop can stop waiting; a failure also ends the loop.
    void Connected(zorCommunication::CzorClientConnection*, std::int32_t error) {
        connectResult = error;
        if (error != ZOR_ERR_SUCCESS) loop.done = true;
    }
    void Disconnected(zorCommunication::CzorClientConnection*, std::int32_t reason) {
        std::fprintf(stderr, "rfcomm-chat: link closed: 0x%X\n", static_cast<unsigned>(reason));
        loop.done = true;
    }
    void Data(zorCommunication::CzorClientDataConnection*, const std::uint8_t* data, std::uint32_t length) {
        std::fwrite(data, 1, length, stdout);
        std::fflush(stdout);
        // Counts bytes that came back; Client compares it with the bytes it wrote to know when
        // every echo has arrived.
        received += length;
    }
    void ClientConnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection* client,
                         std::int32_t) {
        // The address is printed as twelve zero-padded hex digits; the cast relies on this
        // server's clients being RFCOMM server client connections.
        std::printf("client %012llX connected\n",
                    static_cast<unsigned long long>(static_cast<CzorRfCommServerClientConnection*>(client)->Address()));
        std::fflush(stdout);
    }
    void ClientDisconnected(zorCommunication::CzorServerConnection*, zorCommunication::CzorServerClientConnection*,
                            std::int32_t) {
        std::puts("client left");
        std::fflush(stdout);
    }
    // Each client's bytes are kept until a line is whole, and the line goes back at once.
    void ClientData(zorCommunication::CzorServerDataConnection*,
                    zorCommunication::CzorServerClientDataConnection* client, const std::uint8_t* data,
                    std::uint32_t length) {
        // Keyed by client pointer, so each client's partial line is kept apart; the first data
        // from a client creates its empty entry.
        std::string& pending = lines[client];
        pending.append(reinterpret_cast<const char*>(data), length);
        // Each pass sends one line, newline included, then erases it. For example, pending
        // "hi\nyo" echoes "hi\n" and keeps "yo" until more data arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::uint32_t sent = 0;
            client->Write(reinterpret_cast<const std::uint8_t*>(pending.data()), static_cast<std::uint32_t>(end + 1),
                          sent);
            std::printf("echoed: %s\n", pending.substr(0, end).c_str());
            std::fflush(stdout);
        }
    }

    // -1 means Connected has not reported yet.
    std::int32_t connectResult = -1;
    std::size_t received = 0;
    std::map<void*, std::string> lines;
};

// Any non-zero result from the search is reported as a failure; each record is printed as handle,
// UUID, channel and name.
int Services(CzorBluetoothRadio& radio, std::uint64_t address) {
    std::vector<zorBluetoothService> services;
    if (const std::int32_t result = radio.EnumRemoteServices(address, nullptr, services))
        return Fail("service search", result);
    for (const zorBluetoothService& service : services) {
        std::printf("%08X %s %u %s\n", service.Handle, UuidText(service.Uuid).c_str(), service.Channel,
                    service.Name.c_str());
    }
    return 0;
}

int Client(CzorBluetoothRadio& radio, std::uint64_t address, std::uint8_t channel) {
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    if (const std::int32_t result = radio.CreateConnection(ConnRfCommClient, made)) return Fail("connection", result);
    // The cast relies on ConnRfCommClient producing this class.
    auto& client = static_cast<CzorRfCommClientConnection&>(*made);
    Chat chat;
    client.SetAddress(address);
    // The channel is 0 when --channel was absent.
    client.SetChannel(channel);
    client.SetService({0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}});
    // Hooked before Connect so the connect result and early data reach the Chat.
    client.OnConnect.Hook(&chat, &Chat::Connected);
    client.OnDisconnect.Hook(&chat, &Chat::Disconnected);
    client.OnData.Hook(&chat, &Chat::Data);
    if (const std::int32_t result = client.Connect(zorCommon::kReceiverWindowMode, 10000))
        return Fail("connect", result);
    bool input = false;
    // Waits without watching standard input until Connected reports. If a signal stops the loop
    // first, connectResult stays -1 and is reported below as a connect failure.
    while (chat.connectResult == -1 && chat.loop.Wait(false, input)) {
    }
    if (chat.connectResult != ZOR_ERR_SUCCESS) return Fail("connect", chat.connectResult);
    std::size_t sent = 0;
    bool inputOpen = true;
    std::string line;
    // After the end of input, until everything sent has come back.
    while ((inputOpen || chat.received < sent) && chat.loop.Wait(inputOpen, input)) {
        if (!input) continue;
        char buffer[4096];
        // A read of 0 (end of input) or an error closes input. The loop then stops watching
        // standard input but keeps running while echoes are still owed.
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) inputOpen = false;
        line.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
        // At end of input, a last piece with no newline gets one, so it is still sent and echoed
        // as a line.
        if (!inputOpen && !line.empty() && line.back() != '\n') line += '\n';
        // Everything up to the last newline goes out in one write. For example, "a\nb\nc" sends
        // "a\nb\n" and keeps "c".
        const std::size_t whole = line.rfind('\n');
        if (whole == std::string::npos) continue;
        std::uint32_t written = 0;
        if (const std::int32_t result = client.Write(reinterpret_cast<const std::uint8_t*>(line.data()),
                                                     static_cast<std::uint32_t>(whole + 1), written))
            return Fail("send", result);
        // Adds what the link accepted, so the closing condition compares like with like against
        // received.
        sent += written;
        line.erase(0, whole + 1);
    }
    client.Disconnect();
    return 0;
}

int Server(CzorBluetoothRadio& radio, std::uint8_t channel) {
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    if (const std::int32_t result = radio.CreateConnection(ConnRfCommServer, made)) return Fail("server", result);
    auto& server = static_cast<CzorRfCommServerConnection&>(*made);
    Chat chat;
    server.SetServiceName("Vondrel chat");
    server.SetChannel(channel);
    server.OnClientConnect.Hook(&chat, &Chat::ClientConnected);
    server.OnClientDisconnect.Hook(&chat, &Chat::ClientDisconnected);
    server.OnClientData.Hook(&chat, &Chat::ClientData);
    if (const std::int32_t result = server.Listen(zorCommon::kReceiverWindowMode)) return Fail("listen", result);
    // Reports the channel the server says it listens on, not the requested value, which is 0 when
    // --channel was absent.
    std::printf("listening on channel %u\n", server.ListenChannel());
    std::fflush(stdout);
    bool input = false;
    // Only a signal ends this wait; see Chat.
    while (chat.loop.Wait(false, input)) {
    }
    server.Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    std::uint64_t address = 0;
    int next = 2;
    if (mode == "client" || mode == "services") {
        if (argc < 3) return Usage();
        char* end = nullptr;
        address = std::strtoull(argv[2], &end, 16);
        // The address must be exactly twelve characters, all consumed by the hex parse, and not
        // zero: "00A050000037" passes, "A050000037" is too short.
        if (std::string(argv[2]).size() != 12 || *end != '\0' || address == 0) return Usage();
        next = 3;
    } else if (mode != "server") {
        return Usage();
    }
    unsigned long channel = 0;
    if (next < argc) {
        // The only accepted extra is a final "--channel N" pair. services takes none, and any
        // other trailing argument is a usage error.
        if (mode == "services" || next + 2 != argc || std::string(argv[next]) != "--channel") return Usage();
        char* end = nullptr;
        channel = std::strtoul(argv[next + 1], &end, 10);
        // Must be a whole decimal number from 1 to 30.
        if (*end != '\0' || channel < 1 || channel > 30) return Usage();
    }

    // Blocked before the framework starts its threads, so that only the loop takes them.
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    CzorBluetoothManager manager;
    if (const std::int32_t result = manager.Open({ApiSystemStack}, false)) return Fail("opening the stack", result);
    if (manager.Count() == 0) return Fail("finding a radio", ZOR_ERR_RADIO_NOT_AVAILABLE);
    // Only the first radio is used.
    CzorBluetoothRadio& radio = *manager.Radio(0);
    // Fits in a byte, since channel is 0 or 1 to 30 here.
    const auto chosen = static_cast<std::uint8_t>(channel);
    const int status = mode == "services" ? Services(radio, address)
                       : mode == "client" ? Client(radio, address, chosen)
                                          : Server(radio, chosen);
    // Each mode's connection is destroyed when its function returns, so it is already gone when
    // the manager closes.
    manager.Close();
    return status;
}
