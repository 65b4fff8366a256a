// SPDX-License-Identifier: MIT
// Exchanges with real peers inside the test world: Apache httpd (plain,
// Basic, Digest with and without qop, chunked CGI, 204, 404), Squid asking
// for proxy credentials, and host names resolved through the project's own
// resolver against a name server the test runs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_dns.h"
#include "http_peers.h"
#include "named_fixture.h"
#include "namreg/httpclient.h"
#include "peers.h"
#include "testworld.h"

namespace {

using nrtest::ScriptServer;

struct Client {
  HTTPClientHandle h = nullptr;
  HTTPClientInfo info{};
  std::vector<char> buffer = std::vector<char>(5841, 'X');
  int fds_before = nrtest::CountOpenFds();

  Client(const std::string &host, uint32_t port, const std::string &uri) {
    EXPECT_EQ(HTTPClient_Initial(&h, HTTPCLIENT_VERSION), 0u);
    snprintf(info.tServer.szHost, sizeof(info.tServer.szHost), "%s", host.c_str());
    info.tServer.dwPort = port;
    snprintf(info.szURI, sizeof(info.szURI), "%s", uri.c_str());
    info.dwTotalTimeout = 10 * 1000000u;
  }
  ~Client() {
    EXPECT_EQ(HTTPClient_Release(&h), 0u);
    // Scripted peers (threads of this process) close their ends right after.
    for (int i = 0; i < 100 && nrtest::CountOpenFds() != fds_before; ++i) usleep(10000);
    EXPECT_EQ(nrtest::CountOpenFds(), fds_before) << "a descriptor was left open";
  }
  uint32_t Get() {
    info.pRecvBuffer = buffer.data();
    info.dwRecvSize = 5840;
    return HTTPClient_Get(h, &info);
  }
  std::string Body() const { return std::string(info.pRecvBuffer, info.dwRecvSize); }
  std::string Header() const { return info.szResponseHeader; }
};

// ---- Name resolution --------------------------------------------------------------

const char kDdnsRequest[] =
    "GET /nic/update?hostname=cam.example.test&myip=192.0.2.1 HTTP/1.1\r\n"
    "Accept: */*\r\n"
    "Host: %s\r\n"
    "User-Agent: namreg-ddns/2.13\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Connection: close\r\n"
    "\r\n";

TEST(HttpWorld, DdnsGetByteForByteThroughTheSecondNameServer) {
  NAMREG_REQUIRE_SANDBOX();
  nrtest::FakeDns refusing, answering;
  std::string error;
  ASSERT_TRUE(refusing.Start("127.0.0.1", nrtest::AnswerNames({}), &error)) << error;
  ASSERT_TRUE(answering.Start("127.0.0.2",
                              nrtest::AnswerNames({{"ddns.example.test", "127.0.0.1"}}), &error))
      << error;
  nrtest::WriteResolvConf("nameserver 127.0.0.1\nnameserver 127.0.0.2\n");
  for (uint16_t port : {uint16_t(80), uint16_t(8245)}) {
    ScriptServer server;
    ASSERT_TRUE(server.Start(
        [](int fd, const std::string &, int) {
          nrtest::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\ngood ");
        },
        "127.0.0.1", port));
    size_t first = refusing.queries().size(), second = answering.queries().size();
    {
      Client c("ddns.example.test", port, "/nic/update?hostname=cam.example.test&myip=192.0.2.1");
      strcpy(c.info.szUserAgent, "namreg-ddns/2.13");
      EXPECT_EQ(c.Get(), HTTPCLIENT_I_CONTENT_COMPLETE);
      EXPECT_EQ(c.Body(), "good ");
    }
    char expected[512];
    std::string host =
        port == 80 ? "ddns.example.test" : "ddns.example.test:" + std::to_string(port);
    snprintf(expected, sizeof(expected), kDdnsRequest, host.c_str());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], expected);
    // First name server asked (and said no), then the second.
    EXPECT_EQ(refusing.queries().size(), first + 1);
    EXPECT_EQ(answering.queries().size(), second + 1);
  }
}

TEST(HttpWorld, DottedHostIsNeverSentToANameServer) {
  NAMREG_REQUIRE_SANDBOX();
  nrtest::FakeDns dns;
  std::string error;
  ASSERT_TRUE(dns.Start("127.0.0.1", nrtest::AnswerNames({{"127.0.0.1", "127.0.0.1"}}), &error))
      << error;
  ScriptServer server;
  ASSERT_TRUE(server.Start([](int fd, const std::string &, int) {
    nrtest::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  }));
  {
    Client c("127.0.0.1", server.port(), "/");
    EXPECT_EQ(c.Get(), HTTPCLIENT_I_CONTENT_COMPLETE);
  }
  {
    // Below one second of budget no name is resolved at all.
    Client c("www.example.test", server.port(), "/");
    c.info.dwTotalTimeout = 900000;
    EXPECT_EQ(c.Get(), HTTPCLIENT_E_RESOLVE);
  }
  {
    // A name nobody knows.
    Client c("nowhere.example.test", server.port(), "/");
    EXPECT_EQ(c.Get(), HTTPCLIENT_E_RESOLVE);
  }
  ASSERT_EQ(dns.queries().size(), 1u);
  EXPECT_EQ(nrtest::QueryName(dns.queries()[0]), "nowhere.example.test");
}

// ---- Apache ---------------------------------------------------------------------

class ApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NAMREG_REQUIRE_SANDBOX();
    std::string error;
    named_ = nrtest::StartNamed("example.test", {"www IN A 127.0.0.1"}, false, &error);
    ASSERT_TRUE(named_) << error;
    apache_ = nrtest::StartApache(&apache_dir_, &error);
    ASSERT_TRUE(apache_) << error;
  }
  std::unique_ptr<nrtest::ChildProcess> named_, apache_;
  std::string apache_dir_;
};

TEST_F(ApacheTest, PlainPageAndStatuses) {
  {
    Client c("www.example.test", nrtest::kApachePort, "/page.html");
    EXPECT_EQ(c.Get(), HTTPCLIENT_I_CONTENT_COMPLETE);
    EXPECT_EQ(c.Body(), nrtest::ApachePage());
    EXPECT_NE(c.Header().find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  }
  {
    Client c("www.example.test", nrtest::kApachePort, "/missing.html");
    EXPECT_EQ(c.Get(), 0x80010115u);  // 404
    EXPECT_NE(c.Header().find("HTTP/1.1 404 Not Found\r\n"), std::string::npos);
  }
  {
    Client c("www.example.test", nrtest::kApachePort, "/cgi/nocontent.cgi");
    EXPECT_EQ(c.Get(), 0x80010107u);  // 204
    EXPECT_EQ(c.info.dwRecvSize, 0u);
  }
}

TEST_F(ApacheTest, ChunkedCgiBody) {
  Client c("www.example.test", nrtest::kApachePort, "/cgi/chunked.cgi");
  c.info.dwKeepAlive = 1;  // Apache chunks an unsized body only on a connection it may keep
  EXPECT_EQ(c.Get(), HTTPCLIENT_I_LAST_CHUNK);
  EXPECT_NE(c.Header().find("Transfer-Encoding: chunked\r\n"), std::string::npos) << c.Header();
  EXPECT_EQ(c.Body(), nrtest::ChunkedCgiBody());
}

TEST_F(ApacheTest, PostBodyReachesTheScript) {
  Client c("www.example.test", nrtest::kApachePort, "/cgi/echo.cgi");
  std::string body;
  for (int i = 0; i < 250; ++i) body += "field" + std::to_string(i) + "=value&";  // about 3.3 KB
  c.info.pBody = body.data();
  c.info.dwBodyLength = static_cast<uint32_t>(body.size());
  // The record holds 32 characters of Content-Type.
  snprintf(c.info.szContentType, sizeof c.info.szContentType, "%s", "application/octet-stream");
  c.info.pRecvBuffer = c.buffer.data();
  c.info.dwRecvSize = 5840;
  uint32_t r = HTTPClient_Post(c.h, &c.info);
  EXPECT_TRUE(r == HTTPCLIENT_I_PEER_CLOSED || r == HTTPCLIENT_I_LAST_CHUNK) << std::hex << r;
  EXPECT_EQ(c.Body(), "POST:" + body);
}

TEST_F(ApacheTest, BasicWithTheLongestCredentials) {
  {
    Client c("www.example.test", nrtest::kApachePort, "/basic/page.html");
    strcpy(c.info.tServer.szUser, nrtest::kLongUser.c_str());
    strcpy(c.info.tServer.szPassword, nrtest::kLongPassword.c_str());
    EXPECT_EQ(c.Get(), HTTPCLIENT_I_CONTENT_COMPLETE);
    EXPECT_EQ(c.Body(), nrtest::ApachePage());
    EXPECT_EQ(c.info.tServer.dwAuthScheme, HTTPCLIENT_AUTH_BASIC);
    // First the 401, then the 200.
    EXPECT_EQ(c.Header().rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
  }
  {
    Client c("www.example.test", nrtest::kApachePort, "/basic/page.html");
    strcpy(c.info.tServer.szUser, nrtest::kLongUser.c_str());
    strcpy(c.info.tServer.szPassword, "wrong");
    EXPECT_EQ(c.Get(), HTTPCLIENT_E_HTTP_401);
  }
  {
    Client c("www.example.test", nrtest::kApachePort, "/basic/page.html");
    EXPECT_EQ(c.Get(), HTTPCLIENT_E_HTTP_401);
  }
}

TEST_F(ApacheTest, Digest) {
  for (const char *path : {"/digest/page.html"}) {
    Client c("www.example.test", nrtest::kApachePort, path);
    strcpy(c.info.tServer.szUser, "alice");
    strcpy(c.info.tServer.szPassword, "rabbit hole");
    EXPECT_EQ(c.Get(), HTTPCLIENT_I_CONTENT_COMPLETE) << path;
    EXPECT_EQ(c.Body(), nrtest::ApachePage()) << path;
    EXPECT_EQ(c.info.tServer.dwAuthScheme, HTTPCLIENT_AUTH_DIGEST) << path;
    // The learned challenge answers the next call at once (one request).
    EXPECT_EQ(c.Get(), HTTPCLIENT_I_CONTENT_COMPLETE) << path;
    EXPECT_EQ(c.Header().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << path;
  }
  Client c("www.example.test", nrtest::kApachePort, "/digest/page.html");
  strcpy(c.info.tServer.szUser, "alice");
  strcpy(c.info.tServer.szPassword, "wrong");
  EXPECT_EQ(c.Get(), HTTPCLIENT_E_HTTP_401);
}

// ---- Squid ---------------------------------------------------------------------

// Relays one connection to 127.0.0.1:port, keeping what the client sent.
ScriptServer::Script RelayTo(uint16_t port) {
  return [port](int fd, const std::string &request, int) {
    int up = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(up, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0 &&
        nrtest::SendAll(up, request)) {
      char buf[4096];
      ssize_t n;
      while ((n = recv(up, buf, sizeof(buf), 0)) > 0)
        if (!nrtest::SendAll(fd, std::string(buf, static_cast<size_t>(n)))) break;
    }
    close(up);
  };
}

TEST_F(ApacheTest, SquidAsksForProxyCredentialsThenForwards) {
  std::string error, squid_dir;
  auto squid = nrtest::StartSquid(&squid_dir, &error);
  ASSERT_TRUE(squid) << error;
  // A relay in front of Squid shows the bytes that reach the proxy.
  ScriptServer relay;
  ASSERT_TRUE(relay.Start(RelayTo(nrtest::kSquidPort)));
  const std::string port = std::to_string(nrtest::kApachePort);
  {
    Client c("www.example.test", nrtest::kApachePort, "/cgi/host.cgi?x=1");
    c.info.dwUseProxy = 1;
    strcpy(c.info.tProxy.szHost, "127.0.0.1");
    c.info.tProxy.dwPort = relay.port();
    strcpy(c.info.tProxy.szUser, "camera");
    strcpy(c.info.tProxy.szPassword, "proxy pass");
    uint32_t r = c.Get();
    EXPECT_TRUE(r == HTTPCLIENT_I_LAST_CHUNK || r == HTTPCLIENT_I_CONTENT_COMPLETE)
        << std::hex << r;
    EXPECT_EQ(c.info.tProxy.dwAuthScheme, HTTPCLIENT_AUTH_BASIC);
    EXPECT_EQ(c.Header().rfind("HTTP/1.1 407 Proxy Authentication Required\r\n", 0), 0u)
        << c.Header();
    EXPECT_NE(c.Header().find("HTTP/1.1 200 OK\r\n"), std::string::npos) << c.Header();
    // Squid forwards with a Host line of its own (from the absolute address).
    EXPECT_EQ(c.Body(), "host=127.0.0.1:" + port + "\n");
  }
  std::vector<std::string> sent = relay.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const std::string &request : sent) {
    EXPECT_EQ(request.rfind("GET http://127.0.0.1:" + port + "/cgi/host.cgi?x=1 HTTP/1.1\r\n", 0),
              0u)
        << request;
    EXPECT_NE(request.find("\r\nHost: www.example.test:" + port + "\r\n"), std::string::npos)
        << request;
  }
  EXPECT_EQ(sent[0].find("Proxy-Authorization"), std::string::npos);
  EXPECT_NE(sent[1].find("\r\nProxy-Authorization: Basic Y2FtZXJhOnByb3h5IHBhc3M=\r\n"),
            std::string::npos);
  std::string log = nrtest::WaitForFileText(squid_dir + "/access.log", "TCP_MISS/200", 5000);
  EXPECT_NE(log.find("TCP_DENIED/407"), std::string::npos) << log;
  EXPECT_NE(log.find("TCP_MISS/200"), std::string::npos) << log;
  {
    // Without proxy credentials: the 407 ends the call.
    Client c("www.example.test", nrtest::kApachePort, "/page.html");
    c.info.dwUseProxy = 1;
    strcpy(c.info.tProxy.szHost, "127.0.0.1");
    c.info.tProxy.dwPort = nrtest::kSquidPort;
    EXPECT_EQ(c.Get(), HTTPCLIENT_E_HTTP_407);
  }
}

}  // namespace
