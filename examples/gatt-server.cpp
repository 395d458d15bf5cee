// gatt-server: publishes a counter that notifies every second and a text of up to 64 bytes, and
// prints each request it serves. Usage: gatt-server [--seconds N]; Ctrl-C unpublishes and exits.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bluetooth/address_format.h"
#include "framework/bluetooth/gatt_server_connection.h"
#include "framework/bluetooth/manager.h"
#include "framework/bluetooth/radio.h"
#include "framework/common/result_codes.h"
#include "platform/message_pump.h"

using namespace zorBluetooth;

namespace {

// a0b4000N-926d-4d61-98df-8c5c62ee53b3
zorGattUuid Uuid(std::uint16_t n) {
    // Only the low 16 bits of the first GUID field vary with n, and those bits are zero in the
    // constant. So Uuid(1) names the service, Uuid(2) the counter and Uuid(3) the text.
    return zorGattUuid::FromGuid({0xA0B40000u | n, 0x926D, 0x4D61, {0x98, 0xDF, 0x8C, 0x5C, 0x62, 0xEE, 0x53, 0xB3}});
}

// The furthest end offset a write may reach on the text. For example, 4 bytes at offset 60 end at
// 64 and are taken, while 5 bytes there end at 65 and are refused.
constexpr std::size_t kLongestText = 64;

// Holds the published service and the values its two characteristics serve. The connection calls
// Read, Write, Subscribed and Unsubscribed as clients act, and main calls Tick once per second.
class Server {
public:
    // The handlers are hooked here, before Publish runs, so requests for the service find them in
    // place once it is published.
    explicit Server(CzorGattServerConnection& server) : server_(server) {
        server.OnRead.Hook(this, &Server::Read);
        server.OnWrite.Hook(this, &Server::Write);
        server.OnSubscribed.Hook(this, &Server::Subscribed);
        server.OnUnsubscribed.Hook(this, &Server::Unsubscribed);
    }

    // Each step runs only if every earlier one succeeded, and the first failing code is what comes
    // back. The counter is made readable and notifiable, the text readable and writable.
    std::int32_t Publish() {
        CzorGattLocalService* service = nullptr;
        std::int32_t result = server_.AddService(Uuid(1), service);
        zorGattLocalCharacteristicParams counter;
        counter.Add(GattPropRead).Add(GattPropNotify);
        zorGattLocalCharacteristicParams text;
        text.Add(GattPropRead).Add(GattPropWrite);
        if (result == ZOR_ERR_SUCCESS) result = service->AddCharacteristic(Uuid(2), counter, counter_);
        if (result == ZOR_ERR_SUCCESS) result = service->AddCharacteristic(Uuid(3), text, text_);
        if (result == ZOR_ERR_SUCCESS) result = service->Publish();
        // Kept even when a later step failed; it stays null if AddService produced no service,
        // which Unpublish checks.
        service_ = service;
        return result;
    }

    // Does nothing when no service was made or it is not currently published.
    void Unpublish() {
        if (service_ != nullptr && service_->Published()) service_->Unpublish();
    }

    // The count rises on every tick even without subscribers, so a read always sees the latest
    // value. It goes out little-endian: 0x01020304 is sent as 04 03 02 01.
    void Tick() {
        ++count_;
        const std::uint8_t value[4] = {static_cast<std::uint8_t>(count_), static_cast<std::uint8_t>(count_ >> 8),
                                       static_cast<std::uint8_t>(count_ >> 16),
                                       static_cast<std::uint8_t>(count_ >> 24)};
        // Notifications, and the line that reports them, happen only while at least one client is
        // subscribed.
        if (!counter_->Subscribers().empty()) {
            counter_->Notify(value, sizeof value);
            std::printf("notify counter %u\n", count_);
        }
    }

    // Builds the whole current value first, then answers from the requested offset, so a long read
    // can fetch it in pieces. Any characteristic other than the counter is served the text.
    void Read(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic,
              CzorGattLocalCharacteristicReadRequest* request) {
        std::vector<std::uint8_t> value;
        if (characteristic == counter_) {
            value = {static_cast<std::uint8_t>(count_), static_cast<std::uint8_t>(count_ >> 8),
                     static_cast<std::uint8_t>(count_ >> 16), static_cast<std::uint8_t>(count_ >> 24)};
        } else {
            value.assign(text_value_.begin(), text_value_.end());
        }
        const std::uint32_t offset = request->Offset();
        std::printf("read %s by %s at %u\n", Name(characteristic), FormatAddress(client->Address()).c_str(), offset);
        // An offset equal to the length is allowed and answers with zero bytes. For the 4-byte
        // counter, offset 4 gives an empty value and offset 5 gives the invalid-offset error.
        if (offset > value.size()) {
            request->RespondError(ZOR_ERR_ATT_INVALID_OFFSET);
        } else {
            request->RespondWithValue(value.data() + offset, static_cast<std::uint32_t>(value.size() - offset));
        }
        std::fflush(stdout);
    }

    // Only the text takes writes. A write to the counter, or one whose offset plus length passes
    // kLongestText, gets the invalid-length error and leaves the text unchanged.
    void Write(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic* characteristic,
               CzorGattLocalCharacteristicWriteRequest* request) {
        const auto& value = request->Value();
        const std::size_t end = request->Offset() + value.size();
        std::printf("write %s by %s at %u: %zu bytes", Name(characteristic), FormatAddress(client->Address()).c_str(),
                    request->Offset(), value.size());
        if (characteristic != text_ || end > kLongestText) {
            std::printf(", refused\n");
            request->RespondError(ZOR_ERR_ATT_INVALID_VALUE_LENGTH);
        } else {
            // A write at offset 0 starts a new text; the pieces of a long write follow it.
            if (request->Offset() == 0) text_value_.clear();
            // Grows but never shrinks, so a piece inside the text overwrites in place: "abc" with
            // "Z" at offset 1 becomes "aZc". Any gap between the old end and the offset is filled
            // with zero bytes before the copy.
            text_value_.resize(std::max(text_value_.size(), end));
            std::copy(value.begin(), value.end(), text_value_.begin() + request->Offset());
            std::printf(", text now \"%s\"\n", text_value_.c_str());
            request->Respond();
        }
        std::fflush(stdout);
    }

    void Subscribed(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic* c) {
        std::printf("subscribe %s by %s\n", Name(c), FormatAddress(client->Address()).c_str());
        std::fflush(stdout);
    }

    void Unsubscribed(CzorGattServerConnection*, CzorGattServerClient* client, CzorGattLocalCharacteristic* c) {
        std::printf("unsubscribe %s by %s\n", Name(c), FormatAddress(client->Address()).c_str());
        std::fflush(stdout);
    }

private:
    // Gives the label used in every log line; a characteristic matching neither stored pointer
    // prints as "unknown".
    const char* Name(CzorGattLocalCharacteristic* characteristic) const {
        return characteristic == counter_ ? "counter" : characteristic == text_ ? "text" : "unknown";
    }

    CzorGattServerConnection& server_;
    CzorGattLocalService* service_ = nullptr;
    // Filled through AddCharacteristic in Publish; Read and Name identify requests by comparing
    // against these pointers.
    CzorGattLocalCharacteristic* counter_ = nullptr;
    CzorGattLocalCharacteristic* text_ = nullptr;
    // Unsigned, so it wraps to 0 after 4294967295 ticks.
    std::uint32_t count_ = 0;
    // Holds the written bytes as they are; it starts empty, so an early read of the text answers
    // with zero bytes.
    std::string text_value_;
};

}  // namespace

int main(int argc, char** argv) {
    // -1 means run until a signal. strtol gives 0 for a non-number, which makes end equal the
    // start time, so the loop exits on its first pass.
    long seconds = -1;
    // Any argument other than a complete "--seconds N" pair prints the usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--seconds" && i + 1 < argc) {
            seconds = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: gatt-server [--seconds N]\n");
            return 2;
        }
    }
    // Blocked before the framework starts its threads, so that only the loop below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // SIGINT and SIGTERM become readable on this descriptor, which the loop polls beside the
    // message descriptor.
    const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

    CzorBluetoothManager manager;
    if (manager.Open(false) != ZOR_ERR_SUCCESS) {
        std::fprintf(stderr, "gatt-server: no Bluetooth radio\n");
        return 1;
    }
    // The first radio whose stack serves GATT.
    std::unique_ptr<zorCommunication::CzorCustomConnection> made;
    // Stops at the first radio that produces a connection; a failed attempt clears made so the
    // next radio is tried.
    for (std::int32_t i = 0; i < manager.Count() && !made; ++i) {
        if (manager.Radio(i)->CreateConnection(ConnGattServer, made) != ZOR_ERR_SUCCESS) made.reset();
    }
    // Null when no radio produced a connection, or when the one produced is not a GATT server.
    auto* connection = dynamic_cast<CzorGattServerConnection*>(made.get());
    if (connection == nullptr) {
        std::fprintf(stderr, "gatt-server: no radio can serve GATT\n");
        return 1;
    }
    Server server(*connection);
    // The connection is started before the service is published; a failure in either exits with 1
    // and the code in hex.
    std::int32_t result = connection->Start();
    if (result == ZOR_ERR_SUCCESS) result = server.Publish();
    if (result != ZOR_ERR_SUCCESS) {
        std::fprintf(stderr, "gatt-server: cannot publish the service (0x%X)\n", static_cast<unsigned>(result));
        return 1;
    }
    std::printf("serving a0b40001-926d-4d61-98df-8c5c62ee53b3\n");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    // A negative count puts end at the largest time point, so now never reaches it.
    const auto end = seconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(seconds);
    auto tick = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        const auto now = Clock::now();
        if (now >= end) break;
        if (now >= tick) {
            server.Tick();
            // Counted from the previous deadline rather than from now, so ticks keep a one-second
            // pace without drift.
            tick += std::chrono::seconds(1);
        }
        // Sleeps until the nearer of the next tick and the end. duration_cast truncates to whole
        // milliseconds, so a pass may wake a fraction early and then loop with a zero wait until
        // the tick is due.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(tick, end) - now).count();
        pollfd fds[2] = {{signals, POLLIN, 0}, {platform::MessageWakeFd(), POLLIN, 0}};
        // A readable signal descriptor leaves the loop without pumping. Any other wake, including
        // a timeout, pumps the message queue.
        if (poll(fds, 2, static_cast<int>(wait)) > 0 && fds[0].revents != 0) break;
        platform::PumpMessages();
    }
    // Teardown runs in reverse order of setup: the service goes first, then the connection stops
    // and is destroyed, and only then is the manager that supplied its radio closed.
    server.Unpublish();
    connection->Stop();
    made.reset();
    manager.Close();
    std::printf("unpublished\n");
    return 0;
}
