/*
 * Names the message categories and gives one base class per category, each with a protected
 * constructor that fixes the category, so a concrete message chooses only its id.
 */
#pragma once

#include <cstdint>

#include "framework/common/message.h"

namespace zorCommon {

// The category numbers are not contiguous; this file defines only these four.
inline constexpr std::int32_t kBluetoothCategory = 1;
inline constexpr std::int32_t kConnectionCategory = 2;
inline constexpr std::int32_t kSystemCategory = 6;
inline constexpr std::int32_t kWiiRemoteCategory = 10;

class CzorBluetoothCategoryMessage : public CzorMessage {
protected:
    explicit CzorBluetoothCategoryMessage(std::int32_t id) noexcept : CzorMessage(id, kBluetoothCategory) {}
};

class CzorConnectionCategoryMessage : public CzorMessage {
protected:
    explicit CzorConnectionCategoryMessage(std::int32_t id) noexcept : CzorMessage(id, kConnectionCategory) {}
};

class CzorSystemCategoryMessage : public CzorMessage {
protected:
    explicit CzorSystemCategoryMessage(std::int32_t id) noexcept : CzorMessage(id, kSystemCategory) {}
};

class CzorWiiRemoteCategoryMessage : public CzorMessage {
protected:
    explicit CzorWiiRemoteCategoryMessage(std::int32_t id) noexcept : CzorMessage(id, kWiiRemoteCategory) {}
};

}  // namespace zorCommon
