#include "app/version_check.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "app/text_keys.h"
#include "app/texts.h"
#include "controller_recording_view.h"
#include "temp_dir.h"

// Passes the test's own environment on to the spawned openssl process.
extern char** environ;

namespace vondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::RecordingView;
using testing_support::TraceLines;

// A self-signed certificate for 127.0.0.1, made by the openssl tool in a folder of the test.
struct Certificate {
    // On any failure, whether spawning or a non-zero exit, made stays false and SetUp stops the
    // test.
    explicit Certificate(const TempDir& dir) : cert(dir / "cert.pem"), key(dir / "key.pem") {
        const std::string certPath = cert.string();
        const std::string keyPath = key.string();
        std::vector<std::string> args{"openssl",
                                      "req",
                                      "-x509",
                                      "-newkey",
                                      "ec",
                                      "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1",
                                      "-nodes",
                                      "-days",
                                      "1",
                                      "-subj",
                                      "/CN=127.0.0.1",
                                      "-addext",
                                      "subjectAltName=IP:127.0.0.1",
                                      "-keyout",
                                      keyPath,
                                      "-out",
                                      certPath};
        // posix_spawnp wants mutable char* ending in a null pointer, so argv points into the
        // strings held by args, which must stay alive until the spawn returns.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the tool's output to /dev/null so test logs stay quiet.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // Starts at -1 so that a failed spawn, which skips waitpid, still leaves made false.
        int status = -1;
        if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        // A raw wait status of 0 means openssl exited normally with code 0; whether the files were
        // written is not checked.
        made = status == 0;
    }
    std::filesystem::path cert;
    std::filesystem::path key;
    bool made = false;
};

// An HTTPS server on 127.0.0.1 that answers every request with one prepared response, or, when
// stalling, takes connections and never speaks.
class TlsServer {
public:
    // addr is zero-initialised, so its port is 0, bind picks a free port and getsockname reads it
    // back into port_. The thread starts last, after the socket, port and stop pipe it reads are
    // set up.
    TlsServer(const Certificate& certificate, std::string response, bool stall = false)
        : response_(std::move(response)), stall_(stall) {
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context_, certificate.cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context_, certificate.key.c_str(), SSL_FILETYPE_PEM);
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        // Any failure here throws, so a constructed server always has a bound, listening socket.
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 8) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            throw std::system_error(errno, std::generic_category(), "test server socket");
        port_ = ntohs(addr.sin_port);
        ::pipe2(stopPipe_.data(), O_CLOEXEC);
        thread_ = std::thread([this] { Serve(); });
    }
    // Order matters: the write wakes Serve and join waits for it to return, and only then are the
    // held connections and sockets closed. This way the thread never touches a closed descriptor.
    // held_ is read here without the lock, which is only sound after the join.
    ~TlsServer() {
        ::write(stopPipe_[1], "x", 1);
        thread_.join();
        for (int fd : held_)
            ::close(fd);
        ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
        SSL_CTX_free(context_);
    }

    std::uint16_t port() const { return port_; }
    // Returns a copy under the lock because the server thread appends while tests read.
    std::vector<std::string> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    // Handles one connection at a time on its own thread. It leaves the loop when poll fails or
    // the stop pipe becomes readable. Stop wins even when a connection is waiting at the same
    // time.
    void Serve() {
        for (;;) {
            std::array<pollfd, 2> fds{{{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) return;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is skipped and the loop polls again.
            if (fd < 0) continue;
            if (stall_) {
                // Stalling keeps the socket open without reading or writing, so the client's
                // handshake hangs until its own timeout.
                held_.push_back(fd);
                continue;
            }
            Answer(fd);
            ::close(fd);
        }
    }

    // The 5-second receive timeout bounds both SSL_accept and the reads if the client goes quiet.
    // A request is recorded only after a successful handshake, so a client that rejects the
    // certificate leaves requests_ empty. Reading stops at the blank line that ends the headers,
    // or on error or close; a partial request is still recorded.
    void Answer(int fd) {
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof(buffer));
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            // Writes the whole prepared response in one call. The client may already have hung up,
            // which is why SetUp ignores SIGPIPE.
            SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    const std::string response_;
    const bool stall_;
    SSL_CTX* context_ = nullptr;
    int listenFd_ = -1;
    std::array<int, 2> stopPipe_{-1, -1};
    std::uint16_t port_ = 0;
    std::vector<int> held_;
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The reason phrase is always "Status" whatever the code. For example, Response(404, "y") gives
// "HTTP/1.1 404 Status" with Content-Length: 1, Connection: close, a blank line and then "y".
std::string Response(int status, std::string_view body) {
    return TraceJoin("HTTP/1.1 ", status, " Status\r\nContent-Type: text/plain\r\nContent-Length: ", body.size(),
                     "\r\nConnection: close\r\n\r\n", body);
}

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client may hang up before the server has finished writing.
        std::signal(SIGPIPE, SIG_IGN);
        // An assertion in SetUp ends the test before its body runs.
        ASSERT_TRUE(certificate_.made) << "the openssl tool could not make a certificate";
    }

    // The third field is the certificate file the client trusts. Tests that build an UpdateServer
    // with an empty path get a client that rejects this server.
    UpdateServer Server(std::uint16_t port) const { return UpdateServer{"127.0.0.1", port, certificate_.cert}; }
    void Check(const UpdateServer& server) { CheckForUpdate(view_, server, kProgramVersion, trace_.Sink()); }
    // The exact line RecordingView records for the OK/Cancel question offering a new version.
    std::string OfferBox() const {
        return TraceJoin("box [", LookupText(textkey::kNewVersionSelect), "] [Vondrel] ok-cancel question");
    }

    TempDir dir_;
    // Members are initialised in declaration order, so the folder exists before the certificate is
    // made inside it.
    Certificate certificate_{dir_};
    RecordingView view_;
    TraceLines trace_;
};

// With no answer queued on the view, the offer is accepted and the download page opens on the same
// host and port that answered the check.
TEST_F(VersionCheckTest, AsksWithTheProgramVersionAndOffersTheDownloadOnYes) {
    TlsServer server(certificate_, Response(200, "y"));
    Check(Server(server.port()));

    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    // The query carries the version passed as kProgramVersion.
    EXPECT_TRUE(request.starts_with("GET /bq/version_check_vdl.php?version=1.1.5 HTTP/1.1\r\n")) << request;
    EXPECT_THAT(request, HasSubstr("User-Agent: Vondrel\r\n"));
    EXPECT_THAT(view_.calls, ElementsAre(OfferBox(), TraceJoin("open https://127.0.0.1:", server.port(),
                                                               "/m_inc.php?ps_db=download&mk=cust_download")));
}

TEST_F(VersionCheckTest, OnlyAYesAloneOffersTheDownload) {
    struct Case {
        std::string_view body;
        bool offered;
    };
    // Only a body that is exactly "y", with carriage returns around it at most, counts. Any line
    // feed, a capital letter, extra text or an empty body does not. For example, "\ry\r" is
    // accepted but "y\r\n" is rejected.
    const Case cases[] = {
        {"y", true},  {"y\r\r", true}, {"\ry\r", true}, {"y\n", false}, {"y\r\n", false},
        {"Y", false}, {"yes", false},  {"", false},     {"n", false},   {"\ny", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.body)));
        // Checks the answer parser directly and then over the network, so the two must agree.
        EXPECT_EQ(IsNewVersionAnswer(c.body), c.offered);
        // A new server for each case; it is stopped and joined at the end of the iteration.
        TlsServer server(certificate_, Response(200, c.body));
        // view_ is shared by all cases, so its calls are cleared before each check.
        view_.calls.clear();
        Check(Server(server.port()));
        EXPECT_EQ(view_.calls.empty(), !c.offered);
    }
}

TEST_F(VersionCheckTest, CancelOnTheOfferOpensNothing) {
    TlsServer server(certificate_, Response(200, "y"));
    view_.answers = {MessageResult::Cancel};
    Check(Server(server.port()));
    EXPECT_THAT(view_.calls, ElementsAre(OfferBox()));
}

TEST_F(VersionCheckTest, AnotherStatusIsReportedWithItsCode) {
    // Even a body of "y" is ignored when the status is not 200; the box shows the code instead.
    TlsServer server(certificate_, Response(404, "y"));
    Check(Server(server.port()));
    EXPECT_THAT(view_.calls, ElementsAre("box [HTTP Request Fail : 404] [Vondrel] ok"));
}

// A port on which nobody listens.
std::uint16_t ClosedPort() {
    // Binding to port 0 gets a free port from the kernel. Closing without listen leaves it with no
    // listener, so a connect there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::system_error(errno, std::generic_category(), "closed port");
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Below HTTP nothing is shown and nothing waits for long: one trace line, and the program goes on.
TEST_F(VersionCheckTest, AServerThatCannotBeReachedOrTrustedCostsOneTraceLine) {
    // A real server that would answer, used here only with an untrusted certificate.
    TlsServer server(certificate_, Response(200, "y"));
    TlsServer silent(certificate_, "", /*stall=*/true);
    struct Case {
        const char* what;
        UpdateServer server;
    };
    // The cases cover a rejected certificate (empty trust path), a refused connection, a server
    // that never speaks, and a host with a space and a slash in it.
    const Case cases[] = {
        {"certificate not trusted", UpdateServer{"127.0.0.1", server.port(), {}}},
        {"nobody listening", Server(ClosedPort())},
        {"server never answers", Server(silent.port())},
        {"no valid host name", UpdateServer{"bad host/path", 443, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new TraceLines for each case so exactly one line is counted per case. view_ is not
        // cleared because it must stay empty throughout.
        TraceLines trace;
        CheckForUpdate(view_, c.server, kProgramVersion, trace.Sink());
        EXPECT_THAT(view_.calls, IsEmpty());
        const std::vector<std::string> lines = trace.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("version check failed : ")) << lines[0];
    }
    // The handshake failed, so the answering server never recorded a request.
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(VersionCheckTest, NoConfiguredServerSkipsTheCheck) {
    // A default UpdateServer makes no network call at all, only one trace line.
    Check(UpdateServer{});
    EXPECT_THAT(view_.calls, IsEmpty());
    EXPECT_THAT(trace_.lines(), ElementsAre("version check skipped : no server configured"));
}

}  // namespace
}  // namespace vondrel
