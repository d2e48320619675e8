// Who may ask the server what, and how a request must be framed. The
// server listens on 127.0.0.1 only, yet any page in the operator's browser
// and any program on the machine can reach it; so besides the address:
//   - every page lives under /s/SECRET/, a secret of 128 bits that no
//     cookie, log or command line ever holds: cookies go to every port of
//     a host, so access never rests on one, and a cookie set from another
//     port can neither let anyone in nor lock the operator out;
//   - the browser comes in through a launch address, /launch/SECRET, which
//     works once, within two minutes, and leads to the pages;
//   - the Host header must name this server by its loopback address or
//     "localhost" and its port, once, which defeats DNS rebinding;
//   - a POST must come from a page of this server (Sec-Fetch-Site, or else
//     Origin), which defeats cross-site forms;
//   - a body needs Content-Length and is bounded; no transfer or content
//     coding is taken.
// All of it is decided on the request's header, before any body is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_message.h"

namespace census {

// The keys of one server: its port and the secret its pages live under.
struct AccessKeys {
  int port = 0;
  std::string session;  // 32 hexadecimal digits: 128 bits
};

// Fresh keys for a server on this port, from the operating system's random
// source; nullopt where that cannot be read.
std::optional<AccessKeys> makeAccessKeys(int port);

// "/s/SECRET": where the pages start.
std::string sessionRoot(const AccessKeys& keys);

// The launch secrets a server has handed out: each lets one GET of
// /launch/SECRET in, within two minutes of its making. At most 16 wait at
// a time; a newer one puts out the oldest.
class Launches {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kLifetime = std::chrono::minutes(2);

  // A new secret, or nullopt where the random source cannot be read.
  std::optional<std::string> make(Clock::time_point now);
  // Whether the secret is one handed out, unused and not yet expired.
  bool valid(std::string_view secret, Clock::time_point now) const;
  // valid(), and uses the secret up.
  bool redeem(std::string_view secret, Clock::time_point now);

 private:
  struct Launch {
    std::string secret;
    Clock::time_point made;
  };
  std::vector<Launch> waiting_;
};

// The most bytes a request's body may have on this path: 1 MiB for an
// import, 64 KiB for every other form.
std::size_t mostBodyBytes(std::string_view path);

// The most bytes of a request line and its fields, its cookies aside.
inline constexpr std::size_t kMostHeaderBytes = 64 * 1024;
// The most bytes of its Cookie fields, which census never reads: the
// cookies other servers of this host set, which the browser sends here too.
inline constexpr std::size_t kMostCookieBytes = 1024 * 1024;

// What the header of a request says of its body, before the body is read.
struct BodyFraming {
  bool has_content_length = false;
  std::size_t content_length = 0;
  bool has_transfer_encoding = false;
  bool has_content_encoding = false;
};

// The refusal of a request whose body cannot be taken, judged from its
// header alone: 411 for a POST without Content-Length or any request with
// Transfer-Encoding, 415 for Content-Encoding, 413 for a body over the
// path's limit. nullopt where the body may be read.
std::optional<HttpAnswer> framingRefusal(std::string_view method, std::string_view path,
                                         const BodyFraming& framing);

// What the gate makes of a request's header.
struct Admission {
  enum class Kind {
    kRefused,  // answer holds the refusal; the body is never read
    kLaunch,   // a GET of a launch address that is valid now
    kPage,     // a request for a page: page_target is its target below the root
  } kind = Kind::kRefused;
  HttpAnswer answer;
  std::string page_target;  // "/lists/1?saved"
  // Whether the request knew a secret (the root or a launch): the style
  // sheet and the script are everyone's, and knowing them proves nothing.
  bool knows_secret = false;
};

// The gate every request passes, on its header alone: 400 for a second
// Host, 421 for a Host (or an absolute-form target) that is not this
// server, 405 for a method other than GET, HEAD and POST, 403 for an
// address outside the pages or a launch address used up or expired, and
// for a POST from elsewhere; a request for /s/SECRET alone is sent to
// /s/SECRET/.
Admission admit(const HttpRequest& request, const AccessKeys& keys, const Launches& launches,
                Launches::Clock::time_point now);

// The path as the log may show it: a secret in it as "…".
std::string pathForLog(std::string_view path);

// A refusal: the page every refused request gets, which says what was
// refused and how to get back in.
HttpAnswer refusalPage(int status, std::string_view title, std::string_view text);

// The refusal of a launch address used already or expired.
HttpAnswer usedLaunchRefusal();

// The headers every answer carries: a Content-Security-Policy that allows
// nothing from elsewhere, nosniff, no-store and no referrer at all.
// allow_inline_style for a page that brings its own <style> (the report).
void addSecurityHeaders(HttpAnswer& answer, bool allow_inline_style);

}  // namespace census
