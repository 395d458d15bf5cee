#pragma once

#include <memory>
#include <string_view>

#include "platform/event.h"
#include "platform/mutex.h"

namespace platform {

// One process-wide table of named objects: creating a name that is alive returns the same object
// and sets alreadyExists. A name held by an object of the other kind fails (null). An empty name
// makes an unnamed object. The name lives as long as some reference to its object.
std::shared_ptr<Event> CreateNamedEvent(std::string_view name, bool manualReset, bool& alreadyExists);
std::shared_ptr<Event> OpenNamedEvent(std::string_view name);
std::shared_ptr<Mutex> CreateNamedMutex(std::string_view name, bool& alreadyExists);

}  // namespace platform
