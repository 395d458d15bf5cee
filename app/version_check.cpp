/*
 * Asks an HTTPS server through libcurl whether a newer version exists, then turns the answer into
 * a trace line, a failure box or a download offer. AskForUpdate and its Request do the blocking
 * work and touch no view. OfferUpdate uses the view to show boxes, and CheckForUpdate chains the
 * two on one thread. URLs are assembled with libcurl's URL API from the server, a path and a
 * query. The body read stops as soon as its first line is known.
 */
#include "app/version_check.h"

#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "app/text_keys.h"
#include "app/texts.h"

#ifndef VONDREL_VERSION_HOST
// When no host is given at build time, the host is empty and every check ends before any network
// use.
#define VONDREL_VERSION_HOST ""
#endif

namespace vondrel {

namespace {

constexpr char kQueryPath[] = "/bq/version_check_vdl.php";
constexpr char kDownloadPath[] = "/m_inc.php";
constexpr char kDownloadQuery[] = "ps_db=download&mk=cust_download";
constexpr long kConnectTimeoutMs = 3000;
constexpr long kTotalTimeoutMs = 6000;
constexpr int kHttpOk = 200;
// Enough of the body to tell "y" from anything else.
constexpr std::size_t kBodyKept = 16;

// One deleter for three libcurl resource kinds, chosen by overload, so each unique_ptr frees its
// resource with the matching cleanup call.
struct CurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(char* text) const { curl_free(text); }
};

bool GlobalInit() {
    // A function-local static: curl_global_init runs once, on the first call, and its outcome,
    // success or failure, is kept for every later call.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Empty when the host is no valid host name.
std::string HttpsUrl(const UpdateServer& server, const char* path, const std::string& query) {
    std::unique_ptr<CURLU, CurlFree> url(curl_url());
    if (!url) return {};
    const std::string port = std::to_string(server.port);
    // Any part libcurl rejects, such as an invalid host name, yields an empty string. The port is
    // set only when it is not 443, so port 8443 adds ":8443" after the host while 443 adds
    // nothing.
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "https", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, server.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, path, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK ||
        (server.port != 443 && curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)) {
        return {};
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
    // curl_url_get allocates the text; the unique_ptr frees it with curl_free after the returned
    // std::string has copied it.
    std::unique_ptr<char, CurlFree> owned(text);
    return text;
}

// The start of the body up to its first line feed, without carriage returns; the transfer stops
// once that is known.
struct BodyStart {
    std::string text;
    bool complete = false;
};

std::size_t KeepBodyStart(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<BodyStart*>(user);
    const std::size_t length = size * count;
    // Bytes after completion are ignored. For a body "y\r\n", the carriage return is skipped, "y"
    // is kept, and the line feed is kept and completes the text as "y\n".
    for (std::size_t i = 0; i < length && !body->complete; ++i) {
        if (data[i] == '\r') continue;
        body->text += data[i];
        body->complete = data[i] == '\n' || body->text.size() >= kBodyKept;
    }
    // Returning fewer bytes than given makes libcurl abort the transfer with CURLE_WRITE_ERROR;
    // Request counts that error as success when complete is set.
    return body->complete ? 0 : length;
}

UpdateReply Request(const UpdateServer& server, std::string_view version) {
    UpdateReply reply;
    if (!GlobalInit()) {
        reply.failure = "the web client cannot start";
        return reply;
    }
    const std::string url = HttpsUrl(server, kQueryPath, "version=" + std::string(version));
    if (url.empty()) {
        reply.failure = "no valid server address";
        return reply;
    }
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        reply.failure = "the web client cannot start";
        return reply;
    }
    BodyStart body;
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only HTTPS is allowed for the request itself.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // As the Windows client does; a redirect may only lead to another HTTPS address.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kProgramName);
    // Keeps libcurl from using signals, as needed when it runs on a thread other than the main
    // one.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    // Both the peer certificate and the host name are checked; caFile, when given, replaces the
    // default certificate bundle.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, server.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, KeepBodyStart);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

    const CURLcode result = curl_easy_perform(handle);
    // A write error from KeepBodyStart's stop is an answer, not a failure. libcurl's own message
    // in error is preferred over the generic text for the code.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && body.complete)) {
        reply.failure = error[0] != '\0' ? error : curl_easy_strerror(result);
        return reply;
    }
    // A reply counts as answered whatever its HTTP status; OfferUpdate judges the status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.answered = true;
    reply.body = std::move(body.text);
    return reply;
}

}  // namespace

UpdateServer ConfiguredUpdateServer() {
    return UpdateServer{VONDREL_VERSION_HOST, 443, {}};
}

std::string DownloadPageUrl(const UpdateServer& server) {
    return HttpsUrl(server, kDownloadPath, kDownloadQuery);
}

// Carriage returns are skipped wherever they stand, and the first line feed is kept in the line
// before the loop stops: a body of "y\r" compares as "y".
bool IsNewVersionAnswer(std::string_view body) {
    std::string line;
    for (const char c : body) {
        if (c == '\r') continue;
        line += c;
        if (c == '\n') break;
    }
    return line == "y";
}

UpdateReply AskForUpdate(const UpdateServer& server, std::string_view version) {
    // With no host, the reply is unanswered and carries a reason, and no libcurl call is made.
    if (server.host.empty()) return UpdateReply{false, 0, {}, "no server configured"};
    return Request(server, version);
}

void OfferUpdate(StatusView& view, const UpdateServer& server, const UpdateReply& reply, const TraceSink& trace) {
    // Cases in order: no server and a failed request each cost only a trace line, a status other
    // than 200 shows a box with the code, and any body but yes is silent. A yes offers the
    // download page with OK and Cancel, and only OK opens it.
    if (server.host.empty()) {
        trace("version check skipped : no server configured");
        return;
    }
    if (!reply.answered) {
        trace("version check failed : " + reply.failure);
        return;
    }
    if (reply.status != kHttpOk) {
        view.ShowMessage(TraceJoin("HTTP Request Fail : ", reply.status), kProgramName, MessageStyle{});
        return;
    }
    if (!IsNewVersionAnswer(reply.body)) return;
    const MessageStyle offer{MessageButtons::OkCancel, MessageIcon::Question};
    if (view.ShowMessage(LookupText(textkey::kNewVersionSelect), kProgramName, offer) == MessageResult::Ok) {
        view.OpenUrl(DownloadPageUrl(server));
    }
}

void CheckForUpdate(StatusView& view, const UpdateServer& server, std::string_view version, const TraceSink& trace) {
    OfferUpdate(view, server, AskForUpdate(server, version), trace);
}

}  // namespace vondrel
