#include "os/web_post.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <stop_token>
#include <thread>

namespace census {
namespace {

// A request to a server that takes the connection but never answers ends as
// cancelled once census stops waiting for it, long before its timeout.
TEST(WebPost, AStopEndsARequestThatWaitsForItsAnswer) {
  boost::asio::io_context io;
  // Listening, never accepting: the system takes the connection, and no one
  // answers it.
  const boost::asio::ip::tcp::acceptor silent(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  WebPost post;
  post.method = "GET";
  post.secure = false;
  post.host = "127.0.0.1";
  post.port = silent.local_endpoint().port();
  post.target = "/api/dataValueSets";
  post.timeout = std::chrono::seconds(120);
  std::stop_source stop;
  post.stop = stop.get_token();
  const std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const WebAnswer answer = postToWeb(post);
  EXPECT_EQ(answer.failure, WebFailure::kCancelled) << answer.reason;
}

}  // namespace
}  // namespace census
