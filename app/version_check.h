#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/status_view.h"
#include "app/trace.h"

namespace vondrel {

// The web server that answers whether a newer version exists.
struct UpdateServer {
    std::string host;  // empty: no server, no check
    std::uint16_t port = 443;
    std::string caFile;  // empty: the system's trusted certificates
};

// The server configured when the program was built.
UpdateServer ConfiguredUpdateServer();

std::string DownloadPageUrl(const UpdateServer& server);

// The server's answer means yes only when the body, cut after its first line feed and without its
// carriage returns, is the single byte "y".
bool IsNewVersionAnswer(std::string_view body);

// What the server said, or why it said nothing.
struct UpdateReply {
    bool answered = false;
    long status = 0;
    std::string body;
    std::string failure;
};

// The question alone: no window involved, so it may run on any thread. Takes at most a few seconds.
UpdateReply AskForUpdate(const UpdateServer& server, std::string_view version);
// The reply handled: the failure report or the download offer.
void OfferUpdate(StatusView& view, const UpdateServer& server, const UpdateReply& reply,
                 const TraceSink& trace = TraceLine);

// Asks the server once whether a version newer than `version` exists and, on yes, offers the
// download page. Blocks the caller for at most a few seconds; a server that cannot be reached
// costs one trace line.
void CheckForUpdate(StatusView& view, const UpdateServer& server, std::string_view version,
                    const TraceSink& trace = TraceLine);

}  // namespace vondrel
