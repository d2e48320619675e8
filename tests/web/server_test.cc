#include "web/server.h"

#include <boost/asio.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace census {
namespace {

using tcp = boost::asio::ip::tcp;

class ServerTest : public InMemory {
 protected:
  void SetUp() override {
    std::string reason;
    server = HttpServer::listen(site, 0, log, &reason);
    ASSERT_NE(server, nullptr) << reason;
    site.setKeys({server->port(), std::string(32, 'a')});
    thread = std::thread([this] { server->run(); });
  }
  void TearDown() override {
    server->stop();
    thread.join();
  }

  // Sends bytes on a new connection and reads what comes back until the
  // server closes it.
  std::string exchange(const std::string& bytes) {
    tcp::socket socket(io);
    socket.connect(
        {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server->port())});
    boost::system::error_code error;
    boost::asio::write(socket, boost::asio::buffer(bytes), error);
    std::string answer;
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
    return answer;
  }

  boost::asio::io_context io;
  std::ostringstream log;
  Site site{files, {}};
  const std::string root = "/s/" + std::string(32, 'a');
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n"; }
  std::unique_ptr<HttpServer> server;
  std::thread thread;
};

TEST_F(ServerTest, ASecondServerCannotTakeThePort) {
  std::ostringstream other_log;
  std::string reason;
  EXPECT_EQ(HttpServer::listen(site, server->port(), other_log, &reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

// The answer on a real connection, and the log line, which never holds the
// secret of the address nor its query.
TEST_F(ServerTest, AnswersOnLoopbackAndLogsOneLineWithoutTheSecret) {
  const std::string answer =
      exchange("GET " + root + "/lists/1?x HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
  // In absolute form too (RFC 9112 section 3.2.2).
  EXPECT_EQ(exchange("GET http://" + host().substr(6, host().size() - 8) + root +
                     "/grid HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 200");
  const std::string launch = site.newLaunch().value();
  EXPECT_EQ(exchange("GET " + launch + " HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 303");
  server->stop();
  thread.join();
  thread = std::thread([] {});
  const std::string line = log.str();
  EXPECT_NE(line.find("Z GET /s/\u2026/lists/1 200 "), std::string::npos) << line;
  EXPECT_NE(line.find("Z GET /launch/\u2026 303 0 "), std::string::npos) << line;
  EXPECT_NE(line.find("/s/\u2026/grid 200 "), std::string::npos) << line;
  EXPECT_EQ(line.find(std::string(32, 'a')), std::string::npos);
  EXPECT_EQ(line.find(launch.substr(8)), std::string::npos);
}

// A HEAD is answered as its GET would be, without the body: refused too.
TEST_F(ServerTest, AHeadIsAnsweredWithoutABody) {
  for (const std::string& target : {root + "/lists/1", std::string("/s/") + std::string(32, 'b')}) {
    SCOPED_TRACE(target);
    const std::string answer =
        exchange("HEAD " + target + " HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
    const std::size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(end + 4), "");
    EXPECT_EQ(answer.find("Content-Length: 0\r\n"), std::string::npos) << answer;
  }
}

// A body refused for its size is not read, yet the answer arrives whole:
// the server drops what is still sent before it closes. A stranger's body
// is refused on the header alone.
TEST_F(ServerTest, ARefusedUploadStillGetsItsAnswer) {
  const struct {
    std::string target;
    const char* status;
  } cases[] = {{root + "/import", "413"},
               {"/import", "403"},
               {"/s/" + std::string(32, 'b') + "/import", "403"}};
  for (const auto& c : cases) {
    const std::string answer =
        exchange("POST " + c.target + " HTTP/1.1\r\n" + host() +
                 "Sec-Fetch-Site: same-origin\r\nContent-Length: 5000000\r\n\r\n" +
                 std::string(300 * 1024, 'x'));
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.target;
  }
}

// Connections that never pass the gate are bounded: the oldest make room,
// and the operator is answered.
TEST_F(ServerTest, StrangersConnectionsAreBoundedAndTheOperatorIsAnswered) {
  std::vector<tcp::socket> strangers;
  for (int i = 0; i < 100; ++i) {
    strangers.emplace_back(io);
    strangers.back().connect(
        {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server->port())});
    // Half of them have asked for the style sheet, which is everyone's.
    const std::string asked =
        i % 2 == 0 ? "GET /style.css HTTP/1.1\r\n" + host() + "\r\nGET / HTTP/1.1\r\n"
                   : std::string("GET / HTTP/1.1\r\n");
    boost::asio::write(strangers.back(), boost::asio::buffer(asked));
  }
  const std::string answer =
      exchange("GET " + root + "/ HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
  char byte = 0;
  boost::system::error_code error;
  // The second oldest sent half a header and got nothing: its close is all
  // it may read.
  strangers[1].read_some(boost::asio::buffer(&byte, 1), error);
  EXPECT_TRUE(error) << "an old stranger is still connected";
}

// Stopping closes idle connections at once: run() returns well within its
// two seconds though a client holds a connection open.
TEST_F(ServerTest, StopsPromptlyWithAnIdleConnectionOpen) {
  tcp::socket idle(io);
  idle.connect(
      {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server->port())});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto started = std::chrono::steady_clock::now();
  server->stop();
  thread.join();
  thread = std::thread([] {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace census
