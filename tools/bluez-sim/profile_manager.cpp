/*
 * Keeps the profiles clients register over D-Bus and opens simulated links to them. Call parses
 * RegisterProfile and UnregisterProfile and keeps the profiles_ list, where a profile is
 * identified by its owner's unique name plus path and also by its lower-cased UUID. Connect finds
 * a profile by UUID and hands the client one end of a socket pair over the tree's current bus
 * connection. ClientGone and Forget drop registrations, so Connect fails for them afterwards.
 */
#include "tools/bluez-sim/profile_manager.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/bluez-sim/pending_call.h"

namespace bluezsim {
namespace {

std::string Lower(std::string text) {
    // Characters go through unsigned char because std::tolower is undefined for negative values;
    // lowering both stored and searched UUIDs makes matching case-insensitive.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Reads the options dictionary of RegisterProfile into `profile`; false when it is malformed.
bool ReadOptions(sd_bus_message* call, ProfileManager::Profile& profile) {
    // The outer enter opens the a{sv} array; each inner enter returns 0 at the array's end, which
    // ends the loop.
    if (sd_bus_message_enter_container(call, 'a', "{sv}") < 0) return false;
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(call, "s", &key) < 0) return false;
        const std::string_view option = key;
        const char* text = nullptr;
        int flag = 0;
        int r = 0;
        if (option == "Role" || option == "Name" || option == "ServiceRecord") {
            r = sd_bus_message_read(call, "v", "s", &text);
            // The three string options share one read, and the conditional picks which field
            // receives the text.
            if (r >= 0) (option == "Role" ? profile.role : option == "Name" ? profile.name : profile.record) = text;
        } else if (option == "Channel") {
            r = sd_bus_message_read(call, "v", "q", &profile.channel);
        } else if (option == "RequireAuthentication") {
            // sd-bus reads a D-Bus boolean into an int, hence `flag`.
            r = sd_bus_message_read(call, "v", "b", &flag);
            profile.require_authentication = flag != 0;
        } else {
            // Unknown options are skipped, not rejected, so they do not fail the registration.
            r = sd_bus_message_skip(call, "v");
        }
        // Each dictionary entry has to be exited before the next one can be entered.
        if (r < 0 || sd_bus_message_exit_container(call) < 0) return false;
    }
    return sd_bus_message_exit_container(call) >= 0;
}

}  // namespace

bool ProfileManager::Call(std::string_view member, sd_bus_message* call) {
    const std::string sender = sd_bus_message_get_sender(call);
    const char* path = nullptr;
    if (Is(call, member, "RegisterProfile", "osa{sv}")) {
        const char* uuid = nullptr;
        Profile profile;
        // A malformed call is still answered (InvalidArguments) and reported as handled, because
        // the method itself exists.
        if (sd_bus_message_read(call, "os", &path, &uuid) < 0 || !ReadOptions(call, profile)) {
            ReplyError(call, errors::InvalidArguments());
            return true;
        }
        profile.owner = sender;
        profile.path = path;
        profile.uuid = Lower(uuid);
        // A UUID may be registered once across all clients, and a path once per client: if a
        // second client registers an already taken UUID, it gets AlreadyExists.
        const bool taken = std::any_of(profiles_.begin(), profiles_.end(), [&](const Profile& other) {
            return other.uuid == profile.uuid || (other.owner == sender && other.path == profile.path);
        });
        if (taken) {
            ReplyError(call, errors::AlreadyExists());
            return true;
        }
        profiles_.push_back(std::move(profile));
        sd_bus_reply_method_return(call, nullptr);
        return true;
    }
    if (Is(call, member, "UnregisterProfile", "o")) {
        // Only the caller's own registration matches, so another client's profile at the same path
        // gives DoesNotExist.
        sd_bus_message_read(call, "o", &path);
        const auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& profile) {
            return profile.owner == sender && profile.path == path;
        });
        if (it == profiles_.end()) {
            ReplyError(call, errors::DoesNotExist());
            return true;
        }
        profiles_.erase(it);
        sd_bus_reply_method_return(call, nullptr);
        return true;
    }
    // False lets the dispatcher report that no such method exists.
    return false;
}

int ProfileManager::Connect(const std::string& uuid, uint64_t address) {
    // The first profile whose UUID equals the lower-cased argument wins; registration keeps UUIDs
    // unique.
    const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                 [&](const Profile& profile) { return profile.uuid == Lower(uuid); });
    sd_bus* bus = tree_.bus();
    // A detached tree has no bus, so no link can be offered.
    if (it == profiles_.end() || bus == nullptr) return -1;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    char device[64];
    std::snprintf(device, sizeof device, "/org/bluez/hci0/dev_%02X_%02X_%02X_%02X_%02X_%02X",
                  static_cast<unsigned>((address >> 40) & 0xFF), static_cast<unsigned>((address >> 32) & 0xFF),
                  static_cast<unsigned>((address >> 24) & 0xFF), static_cast<unsigned>((address >> 16) & 0xFF),
                  static_cast<unsigned>((address >> 8) & 0xFF), static_cast<unsigned>(address & 0xFF));
    sd_bus_message* message = nullptr;
    // The call goes to the registrant's unique name and path; sd_bus_send with no cookie slot
    // waits for no reply.
    int r = sd_bus_message_new_method_call(bus, &message, it->owner.c_str(), it->path.c_str(), "org.bluez.Profile1",
                                           "NewConnection");
    // The message keeps a copy of the descriptor; ours goes once it is sent.
    if (r >= 0) r = sd_bus_message_append(message, "oha{sv}", device, pair[0], 0);
    if (r >= 0) r = sd_bus_send(bus, message, nullptr);
    sd_bus_message_unref(message);
    // This end is closed whether or not the send worked, so only pair[1] can remain open.
    close(pair[0]);
    if (r < 0) {
        // On failure both ends are closed and -1 is returned, as for an unknown UUID.
        close(pair[1]);
        return -1;
    }
    return pair[1];
}

void ProfileManager::ClientGone(const std::string& owner) {
    // Removes every registration of that owner, whatever its path.
    std::erase_if(profiles_, [&](const Profile& profile) { return profile.owner == owner; });
}

}  // namespace bluezsim
