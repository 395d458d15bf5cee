#pragma once

#include <cstdint>

namespace zorCommunication {

// Takes a data connection's received bytes instead of its OnData event, on the owner thread.
class CzorDataProcessor {
public:
    virtual ~CzorDataProcessor() = default;
    virtual void ProcessData(const std::uint8_t* data, std::uint32_t length) = 0;
};

}  // namespace zorCommunication
