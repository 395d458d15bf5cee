#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bluetooth/address_format.h"

namespace fake {

// What a fake driver was called with, as text such as "PinReply 0000C0FFEE01 \"1234\"", and what
// each operation answers: 0 unless a test set otherwise. Driver calls come from several threads.
class CallRecorder {
public:
    std::vector<std::string> Calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }
    // Calls of one operation only, with their arguments.
    std::vector<std::string> CallsOf(std::string_view operation) {
        std::lock_guard guard(lock_);
        std::vector<std::string> matching;
        for (const std::string& call : calls_) {
            if (OperationOf(call) == operation) matching.push_back(call);
        }
        return matching;
    }
    void ClearCalls() {
        std::lock_guard guard(lock_);
        calls_.clear();
    }
    void SetResult(std::string_view operation, std::int32_t result) {
        std::lock_guard guard(lock_);
        results_.insert_or_assign(std::string(operation), result);
    }

    std::int32_t Record(std::string call) {
        std::lock_guard guard(lock_);
        const auto found = results_.find(OperationOf(call));
        calls_.push_back(std::move(call));
        return found == results_.end() ? 0 : found->second;
    }
    // The operation and its arguments, addresses as twelve hex digits.
    template <typename... Arguments>
    std::int32_t Record(std::string_view operation, const Arguments&... arguments) {
        std::string call(operation);
        ((call += ' ', call += Text(arguments)), ...);
        return Record(std::move(call));
    }

private:
    static std::string_view OperationOf(std::string_view call) { return call.substr(0, call.find(' ')); }
    static std::string Text(std::uint64_t address) { return zorBluetooth::FormatAddress(address); }
    static std::string Text(const std::string& text) { return text; }
    template <typename Number>
    static std::string Text(Number number) {
        return std::to_string(number);
    }

    std::mutex lock_;
    std::vector<std::string> calls_;
    std::map<std::string, std::int32_t, std::less<>> results_;
};

}  // namespace fake
