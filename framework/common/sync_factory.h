#pragma once

#include <memory>
#include <string_view>

#include "framework/common/sync_event.h"
#include "framework/common/sync_mutex.h"

namespace zorSync {

// Every factory returns null on failure and never throws. Names are made process-private with
// DecoratedName; an empty name makes an unnamed object.

// Not signalled at first; a CzorManualResetEvent when manualReset, else a CzorAutoResetEvent.
std::unique_ptr<CzorEvent> CreateNamedEvent(std::string_view name, bool manualReset);
std::unique_ptr<CzorEvent> CreateNamedEvent(std::string_view name, bool manualReset, bool& alreadyExists);
std::unique_ptr<CzorAutoResetEvent> CreateAutoResetEvent();
std::unique_ptr<CzorManualResetEvent> CreateManualResetEvent();

// Null for an empty name or one that no live event carries.
std::unique_ptr<CzorEvent> OpenNamedEvent(std::string_view name);

// Creates the mutex, or opens it when the name is alive; never owned at first.
std::unique_ptr<CzorMutex> CreateNamedMutex(std::string_view name);
std::unique_ptr<CzorMutex> CreateNamedMutex(std::string_view name, bool& alreadyExists);
std::unique_ptr<CzorMutex> CreateNamedMutex();

}  // namespace zorSync
