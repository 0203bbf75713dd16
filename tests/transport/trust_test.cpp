// Whom a run trusts and who it is over TLS, its proxy and its time limits: korv-cli against
// korv-standin with a CA and certificates made by openssl for the test.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include "tests/support/cli_test.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr char kAccessFailed[] = "Failed to access the KORV REST API Server.";

// Two CAs; the first signs a server certificate for 127.0.0.1 and a client certificate.
constexpr char kMakeCertificates[] = R"(cd "$0"; for ca in ca other; do
  openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=$ca -keyout $ca.key -out $ca.pem; done
for leaf in server client; do openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -CA ca.pem \
  -CAkey ca.key -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=CA:FALSE \
  -keyout $leaf.key -out $leaf.pem; done)";

const TempDir& Pki() {
  static const TempDir dir;
  static const ProcessResult made =
      Run("/bin/sh", {{"-ec", kMakeCertificates, dir.Path()}, {"PATH=/usr/bin:/bin"}, "", false, {}});
  EXPECT_EQ(made.status, 0) << made.err;
  return dir;
}

// A forward proxy on a free loopback port that tunnels CONNECT requests to loopback ports, one
// client connection at a time, and keeps the head of each request.
class ConnectProxy {
 public:
  ConnectProxy() {
    sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 4);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread = std::thread([this] { Serve(); });
  }
  ~ConnectProxy() {
    Stop();
    ::close(listener);
  }
  // Stops the proxy; gives the head of each request it received.
  std::vector<std::string> Stop() {
    stopped = true;
    if (thread.joinable()) {
      thread.join();
    }
    return heads;
  }

  std::string url;

 private:
  // Takes a client, reads its request head, connects to the port it names and answers 200, then
  // copies bytes both ways until either side closes; then takes the next client.
  void Serve() {
    int ends[2] = {-1, -1};  // the client, the server
    std::string head;
    char buffer[65536];
    while (!stopped) {
      pollfd polled[3] = {
          {ends[0] < 0 ? listener : -1, POLLIN, 0}, {ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
      if (::poll(polled, 3, 50) > 0 && polled[0].revents != 0) {
        ends[0] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        head.clear();
      }
      for (int i = 0; i < 2; ++i) {
        if (polled[i + 1].revents == 0 || ends[i] < 0) {
          continue;
        }
        const ssize_t n = ::recv(ends[i], buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(ends[0]);
          ::close(ends[1]);
          ends[0] = ends[1] = -1;
        } else if (ends[1] >= 0) {
          ::send(ends[1 - i], buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        } else if ((head += std::string(buffer, static_cast<size_t>(n))).find("\r\n\r\n") !=
                   std::string::npos) {
          heads.push_back(head);
          const auto port = static_cast<uint16_t>(std::stoi(head.substr(head.find(':') + 1)));
          const sockaddr_in target{AF_INET, htons(port), {htonl(INADDR_LOOPBACK)}, {}};
          ends[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          ::connect(ends[1], reinterpret_cast<const sockaddr*>(&target), sizeof target);
          constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
          ::send(ends[0], kEstablished, sizeof kEstablished - 1, MSG_NOSIGNAL);
        }
      }
    }
    ::close(ends[0]);
    ::close(ends[1]);
  }

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::atomic<bool> stopped{false};
  std::vector<std::string> heads;
  std::thread thread;
};

// A run's global options and environment variables, and what must come of it.
struct Case {
  std::vector<std::string> globals, variables;
  int status;
  std::string err = "";  // a part of standard error
};

class Trust : public CliTest {
 protected:
  // Starts korv-standin over TLS with the CA's server certificate; gives its base URL.
  std::string Serve(std::vector<std::string> args = {}) {
    args.insert(args.end(),
                {"--port", "0", "--data", home / "data.json", "--user", "admin:secret",
                 "--tls-cert", Pki() / "server.pem", "--tls-key", Pki() / "server.key"});
    standin = std::make_unique<Process>(
        KORV_STANDIN_PATH, ProcessOptions{args, InheritedSanitizerEnvironment(), "", false, {}});
    std::string url;
    EXPECT_TRUE(standin->ReadLine(url));
    return url;
  }

  // Runs list-probes against the URL as admin, without --insecure, for each case.
  void Check(const std::string& url, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::vector<std::string> args = {"-p", url, "-u", "admin"};
      args.insert(args.end(), c.globals.begin(), c.globals.end());
      args.push_back("list-probes");
      environment = c.variables;
      environment.push_back("KORV_API_PASSWORD=secret");
      const ProcessResult result = Run(args);
      EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.globals) << result.err;
      EXPECT_THAT(result.err, HasSubstr(c.err));
    }
  }

  const std::string ca = Pki() / "ca.pem", cert = Pki() / "client.pem", key = Pki() / "client.key";
  std::unique_ptr<Process> standin;
};

TEST_F(Trust, TheServerIsVerifiedWithTheCaGivenAndShownTheClientCertificateGiven) {
  const std::string other = Pki() / "other.pem";
  Check(Serve(), {{{"--cacert", ca}, {}, 0},
                  {{}, {"KORV_CA_BUNDLE=" + ca}, 0},
                  {{"--cacert", ca}, {"KORV_CA_BUNDLE=" + other}, 0},
                  {{"--cacert", other}, {}, 105, kAccessFailed},
                  {{}, {}, 105, kAccessFailed}});
  Check(Serve({"--client-ca", ca}),
        {{{"--cacert", ca}, {}, 105, kAccessFailed},
         {{"--cacert", ca, "--cert", cert, "--key", key}, {}, 0},
         {{}, {"KORV_CA_BUNDLE=" + ca, "KORV_CLIENT_CERT=" + cert, "KORV_CLIENT_KEY=" + key}, 0}});
}

TEST_F(Trust, UnusableFilesAndValuesAreRefusedBeforeAnyRequest) {
  StubServer server;
  const std::string missing = home / "missing.pem", openKey = home / "open.key";
  WriteFile(openKey, ReadFile(key), 0644);
  Check(
      server.BaseUrl(),
      {{{"--cacert", missing}, {}, 103, "CA bundle '" + missing + "' is missing or not readable."},
       {{}, {"KORV_CLIENT_CERT=" + missing}, 103, missing},
       {{"--cert", cert}, {}, 107, "--cert requires --key"},
       {{}, {"KORV_CLIENT_KEY=" + key}, 107, "--key requires --cert"},
       {{"--cert", cert, "--key", openKey}, {}, 103, "Client key '" + openKey + "' has group"},
       {{"--crlfile", ca}, {}, 107, "--crlfile requires --cacert"},
       {{"-m", "0"}, {}, 105, "--max-time: '0' is not a number of seconds greater than 0."},
       {{}, {"KORV_CONNECT_TIMEOUT=1e3"}, 105, "'1e3' is not a number of seconds"},
       {{"--proxy", "http://u:p@127.0.0.1:9"}, {}, 105, "without credentials"},
       {{"--proxy", "http://127.0.0.1:9", "--proxy-user", "u"}, {}, 105, "KORV_PROXY_PASSWORD"}});
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Trust, AProxyTunnelsTheRequestsWithThePasswordFromTheEnvironment) {
  const std::string url = Serve();
  ConnectProxy proxy;
  Check(url, {{{"--cacert", ca, "--proxy", proxy.url, "--proxy-user", "scout"},
               {"KORV_PROXY_PASSWORD=hunter2"},
               0}});
  const std::vector<std::string> heads = proxy.Stop();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_THAT(heads[0], HasSubstr("CONNECT " + url.substr(8, url.size() - 9) + " "));
  // scout:hunter2
  EXPECT_THAT(heads[0], HasSubstr("Proxy-Authorization: Basic c2NvdXQ6aHVudGVyMg=="));
  EXPECT_THAT(Log(), HasSubstr("Connection settings: CA bundle '" + ca + "', proxy '"));
  EXPECT_THAT(Log(), ::testing::Not(HasSubstr("hunter2")));
}

TEST_F(Trust, MaxTimeEndsAStalledRequestAndTheTokenIsStillReleased) {
  const std::tuple<std::string, std::string, Case, size_t> cases[] = {
      {"GET", "/api/v11/probe/", {{"-m", "1"}, {}, 4}, 1},
      {"POST", "/api/token/", {{}, {"KORV_MAX_TIME=0.5"}, 105, kAccessFailed}, 0}};
  for (const auto& [method, path, run, releases] : cases) {
    StubServer server;
    server.ServeSession();
    Reply stalled(200, "[]");
    stalled.delay = 30s;
    server.On(method, path, stalled);
    const auto start = std::chrono::steady_clock::now();
    Check(server.BaseUrl(), {run});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << path;
    EXPECT_EQ(server.RequestsTo("DELETE", "/api/token/").size(), releases) << path;
    EXPECT_THAT(Log(), HasSubstr(path + "' ran out of time (connect limit default"));
  }
}

}  // namespace
}  // namespace korv::test
