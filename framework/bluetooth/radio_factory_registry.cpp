/*
 * Keeps the process-wide map from API kind to driver factory behind one mutex, in a registry that
 * TheRegistry builds on first use. Register, Unregister and Find each take the lock for a single
 * map operation. Find hands out a shared_ptr copy, so a caller's factory stays alive even after it
 * is unregistered. Diagnose copies the factories out under the lock and calls them after releasing
 * it.
 */
#include "framework/bluetooth/radio_factory_registry.h"

#include <iterator>
#include <map>
#include <mutex>

namespace zorBluetooth {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::int32_t, std::shared_ptr<CzorRadioFactory>> factories;
};

// Built on first use, so drivers may register from their own static initialisers.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void CzorRadioFactoryRegistry::Register(std::int32_t apiKind, std::shared_ptr<CzorRadioFactory> factory) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // A null factory removes the kind, just as Unregister does, so Find never returns a stored
    // null.
    if (factory)
        registry.factories[apiKind] = std::move(factory);
    else
        registry.factories.erase(apiKind);
}

void CzorRadioFactoryRegistry::Unregister(std::int32_t apiKind) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.factories.erase(apiKind);
}

std::shared_ptr<CzorRadioFactory> CzorRadioFactoryRegistry::Find(std::int32_t apiKind) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto found = registry.factories.find(apiKind);
    // Returns a copy of the stored pointer, taken while the lock is held.
    return found == registry.factories.end() ? nullptr : found->second;
}

std::vector<std::string> CzorRadioFactoryRegistry::Diagnose() {
    std::vector<std::shared_ptr<CzorRadioFactory>> present;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        // std::map iterates by ascending kind, which fixes the order of the diagnosis lines.
        for (const auto& [kind, factory] : registry.factories)
            present.push_back(factory);
    }
    // Outside the lock: a diagnosis opens devices and may take a while.
    std::vector<std::string> lines;
    for (const auto& factory : present) {
        std::vector<std::string> more = factory->Diagnose();
        lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return lines;
}

}  // namespace zorBluetooth
