/*
 * Decides from a request's header alone whether it is refused, a launch, or a page request, and
 * builds the refusal pages. admit runs its checks in a fixed order: one Host, an own host and
 * port, an allowed method, then launch addresses, the two shared static files, the session secret,
 * the bare root redirect, and last the origin of a POST. Secrets come from randomHex as lowercase
 * hex and are compared through sameSecret, and Launches keeps the launch secrets handed out with
 * the time each was made. framingRefusal judges a body's framing separately, while pathForLog and
 * addSecurityHeaders shape what is logged and the headers an answer gets.
 */
#include "web/access.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "os/platform.h"
#include "web/page.h"

namespace census {
namespace {

// Body limits that mostBodyBytes picks from: 65536 bytes for a form, 1048576 for the two import
// paths.
constexpr std::size_t kMostFormBytes = 64 * 1024;
constexpr std::size_t kMostImportBytes = 1024 * 1024;

// Draws this many random bytes (at most the 32 the buffer holds) and writes each as two lowercase
// hex digits, high nibble first, so 16 bytes give 32 digits; nullopt where more than 32 are asked
// for or the random source fails.
std::optional<std::string> randomHex(std::size_t bytes) {
  std::array<unsigned char, 32> buffer{};
  if (bytes > buffer.size() || !secureRandomBytes(std::span(buffer).first(bytes))) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) {
    hex += kHex[buffer[i] >> 4];
    hex += kHex[buffer[i] & 0xF];
  }
  return hex;
}

// Compares secrets in a time that does not depend on where they differ.
bool sameSecret(std::string_view given, std::string_view secret) {
  // Secrets of different lengths are rejected at once; only the comparison of contents has no
  // early exit: each byte pair is XORed into difference, which stays 0 only if every pair matches.
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return difference == 0;
}

// Appended after the message of every refusal page, saying how to get a fresh launch address.
const std::string_view kHowToGetIn =
    "<p>To get back in, run <code class=\"cmd\">census serve --open</code> again in the folder "
    "this server "
    "serves: it opens the running server in the browser anew. A page kept from an earlier "
    "server, or a launch address used once, no longer leads in.</p>\n";

bool isOwnHost(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool isOwnOrigin(std::string_view origin, int port) {
  return origin.starts_with("http://") && isOwnHost(origin.substr(7), port);
}

// Sec-Fetch-Site decides whenever it is present: "same-origin" or "none" (a navigation the user
// started) pass, and any other value fails even with a matching Origin. Only without it does
// Origin decide, and a request with neither is refused.
bool fromOwnPage(const HttpRequest& request, int port) {
  if (const auto site = request.header("sec-fetch-site")) {
    return *site == "same-origin" || *site == "none";
  }
  const auto origin = request.header("origin");
  return origin && isOwnOrigin(*origin, port);
}

// Counts Host fields so that admit can refuse a request naming two hosts before either is compared
// with this server.
std::size_t hostHeaders(const HttpRequest& request) {
  return static_cast<std::size_t>(std::count_if(request.headers.begin(), request.headers.end(),
                                                [](const auto& h) { return h.first == "host"; }));
}

// The host a request names and its target in origin form: an absolute-form
// target ("http://127.0.0.1:8642/x", RFC 9112 section 3.2.2) names its host
// itself, and its Host header is not asked.
struct Addressed {
  std::optional<std::string_view> host;
  std::string_view target;
};
Addressed addressedOf(const HttpRequest& request) {
  std::string_view target = request.target;
  if (target.size() > 7 && asciiLowered(target.substr(0, 7)) == "http://") {
    target.remove_prefix(7);
    const std::size_t slash = std::min(target.find_first_of("/?"), target.size());
    const std::string_view rest = target.substr(slash);
    return {target.substr(0, slash), rest.empty() ? std::string_view("/") : rest};
  }
  // Otherwise the Host header names the host; without one the host is nullopt, which admit refuses
  // with 421.
  return {request.header("host"), target};
}

// The secret after a prefix of a path, up to the next '/': "abc" of
// "/s/abc/lists/1" after "/s/".
std::string_view segmentAfter(std::string_view path, std::string_view prefix) {
  // An empty view where the prefix is absent, and the rest of the path where no '/' follows:
  // "/launch/abc" after "/launch/" gives "abc".
  if (!path.starts_with(prefix)) return {};
  path.remove_prefix(prefix.size());
  return path.substr(0, path.find('/'));
}

// A refusal carries no page target and does not count as knowing a secret.
Admission refused(HttpAnswer answer) {
  return {Admission::Kind::kRefused, std::move(answer), {}, false};
}

}  // namespace

// The text goes into an alert paragraph, followed by kHowToGetIn.
HttpAnswer refusalPage(int status, std::string_view title, std::string_view text) {
  return pageAnswer(status, title,
                    "<p class=\"problem\" role=\"alert\">" + std::string(text) + "</p>\n" +
                        std::string(kHowToGetIn),
                    false);
}

// admit gives this for every launch address it does not let in: unknown, expired, used, or asked
// for with a method other than GET.
HttpAnswer usedLaunchRefusal() {
  return refusalPage(403, "Used or expired",
                     "This launch address has been used, or is more than two minutes old.");
}

// 16 random bytes give the 32-digit session; there are no keys at all where the random source
// fails.
std::optional<AccessKeys> makeAccessKeys(int port) {
  const auto session = randomHex(16);
  if (!session) return std::nullopt;
  return AccessKeys{port, *session};
}

std::string sessionRoot(const AccessKeys& keys) { return "/s/" + keys.session; }

// The secret is drawn before the list is touched, so a failed draw changes nothing. Expired
// entries go first; if 16 still wait, the front entry, the oldest since entries are appended as
// they are made, is dropped to make room.
std::optional<std::string> Launches::make(Clock::time_point now) {
  auto secret = randomHex(16);
  if (!secret) return std::nullopt;
  constexpr std::size_t kMostWaiting = 16;
  std::erase_if(waiting_, [now](const Launch& l) { return now - l.made > kLifetime; });
  if (waiting_.size() >= kMostWaiting) waiting_.erase(waiting_.begin());
  waiting_.push_back({*secret, now});
  return secret;
}

// Every waiting entry is compared, with no return at the first match; an entry exactly two minutes
// old still counts, one a tick older does not.
bool Launches::valid(std::string_view secret, Clock::time_point now) const {
  bool found = false;
  for (const Launch& launch : waiting_) {
    found |= sameSecret(secret, launch.secret) && now - launch.made <= kLifetime;
  }
  return found;
}

// Removes every entry holding this secret, whatever its age, so a second redeem of the same secret
// fails.
bool Launches::redeem(std::string_view secret, Clock::time_point now) {
  if (!valid(secret, now)) return false;
  std::erase_if(waiting_, [secret](const Launch& l) { return sameSecret(secret, l.secret); });
  return true;
}

// Exact paths only: "/import" and "/import/apply" get 1 MiB, any other path 64 KiB.
std::size_t mostBodyBytes(std::string_view path) {
  return path == "/import" || path == "/import/apply" ? kMostImportBytes : kMostFormBytes;
}

std::optional<HttpAnswer> framingRefusal(std::string_view method, std::string_view path,
                                         const BodyFraming& framing) {
  // The checks run in a fixed order: Transfer-Encoding on any method, or a POST without
  // Content-Length, gives 411 before coding (415) or size (413) is looked at; a GET with neither
  // header passes with content_length 0.
  if (framing.has_transfer_encoding || (method == "POST" && !framing.has_content_length)) {
    return refusalPage(
        411, "Length required",
        "A request body needs a Content-Length header; no transfer coding is taken.");
  }
  if (framing.has_content_encoding) {
    return refusalPage(415, "Unsupported coding",
                       "A request body is taken only as it is, uncoded.");
  }
  // A Content-Length of 70000 on "/lists/1" is over 65536 and gives 413; the same length on
  // "/import" passes.
  if (framing.content_length > mostBodyBytes(path)) {
    return refusalPage(
        413, "Too large",
        path.ends_with("/import") || path.ends_with("/import/apply")
            ? "An import is at most 1 MiB; the figures of all three lists take a few "
              "kilobytes."
            : "A form is at most 64 KiB.");
  }
  return std::nullopt;
}

Admission admit(const HttpRequest& request, const AccessKeys& keys, const Launches& launches,
                Launches::Clock::time_point now) {
  // The Host count comes first, so a request with two Host fields is refused before either is
  // compared with this server.
  if (hostHeaders(request) > 1) {
    return refused(refusalPage(400, "Bad request", "A request names its host once."));
  }
  const Addressed addressed = addressedOf(request);
  // The host of an absolute-form target is checked in place of Host; this runs before the method
  // check, so a request naming another host gets 421 whatever its method.
  if (!addressed.host || !isOwnHost(*addressed.host, keys.port)) {
    return refused(
        refusalPage(421, "Wrong address",
                    "This server answers only at 127.0.0.1 or localhost, with its port."));
  }
  const bool post = request.method == "POST";
  // HEAD is let in beside GET and POST; the 405 answer lists these three in Allow.
  if (!post && request.method != "GET" && request.method != "HEAD") {
    Admission admission = refused(refusalPage(405, "Method not allowed",
                                              "Pages are read with GET and forms sent with POST."));
    admission.answer.headers.emplace_back("Allow", "GET, HEAD, POST");
    return admission;
  }
  const std::string_view target = addressed.target;
  // The query is cut off for matching only; page_target below keeps it.
  const std::string_view path = target.substr(0, target.find('?'));
  // Launch addresses lie outside /s/, so they are matched before the session check; only a GET
  // with a valid secret becomes kLaunch, and since launches is const here, the secret is not used
  // up by admit.
  if (path.starts_with("/launch/")) {
    if (request.method == "GET" && launches.valid(segmentAfter(path, "/launch/"), now)) {
      return {Admission::Kind::kLaunch, {}, {}, true};
    }
    return refused(usedLaunchRefusal());
  }
  // The style sheet and script are served without the secret, so knows_secret stays false; a POST
  // to either falls through to the session check and gets 403.
  if ((path == "/style.css" || path == "/form.js") && !post) {
    return {Admission::Kind::kPage, {}, std::string(path), false};
  }
  const std::string root = sessionRoot(keys);
  // The segment after "/s/" must equal the session exactly; a wrong or empty secret, and any path
  // outside /s/, gets 403.
  if (!path.starts_with("/s/") || !sameSecret(segmentAfter(path, "/s/"), keys.session)) {
    return refused(
        refusalPage(403, "Not let in", "This address is not one of this census server's."));
  }
  // Past the check, the path is either the root itself or the root followed by '/'; the bare root
  // gets a 308 with an empty body to root + "/", carried as kRefused so that no page is served.
  if (path.size() == root.size()) {
    HttpAnswer answer;
    answer.status = 308;
    answer.body.clear();
    Admission moved = refused(std::move(answer));
    moved.answer.headers.emplace_back("Location", root + "/");
    return moved;
  }
  // The origin check follows the secret check, so a POST with a wrong secret gets "Not let in"
  // rather than "Refused".
  if (post && !fromOwnPage(request, keys.port)) {
    return refused(refusalPage(403, "Refused", "A form is taken only from a page of this server."));
  }
  // page_target is the target with the root cut off and its query kept: "/s/SECRET/lists/1?saved"
  // gives "/lists/1?saved".
  return {Admission::Kind::kPage, {}, std::string(target.substr(root.size())), true};
}

// Wherever a secret's place stands in the target (in origin form, or after
// the host of an absolute form, "http://127.0.0.1:8642/s/SECRET/"), the
// segment after it is masked.
std::string pathForLog(std::string_view path) {
  std::string shown(path);
  // Each occurrence of either prefix has the text up to the next '/' replaced by one ellipsis:
  // "/s/abc/lists/1" becomes "/s/…/lists/1" and "/launch/xyz" becomes "/launch/…"; the search
  // resumes after the prefix, so a second occurrence is masked too.
  for (const std::string_view prefix : {"/s/", "/launch/"}) {
    for (std::size_t at = shown.find(prefix); at != std::string::npos;
         at = shown.find(prefix, at + prefix.size())) {
      const std::size_t from = at + prefix.size();
      const std::size_t end = std::min(shown.find('/', from), shown.size());
      shown.replace(from, end - from, "\u2026");
    }
  }
  return shown;
}

void addSecurityHeaders(HttpAnswer& answer, bool allow_inline_style) {
  static const std::string kPolicy =
      "script-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
      "base-uri 'self'";
  static const std::string kOwnStyle = "default-src 'none'; style-src 'self'; " + kPolicy;
  static const std::string kInlineStyle =
      "default-src 'none'; style-src 'unsafe-inline'; " + kPolicy;
  // The two policies share kPolicy and differ only in style-src: 'self' for the pages,
  // 'unsafe-inline' where the page brings its own style. The four headers are appended to any
  // already in the answer, not merged with them.
  answer.headers.reserve(answer.headers.size() + 4);
  answer.headers.emplace_back("Content-Security-Policy",
                              allow_inline_style ? kInlineStyle : kOwnStyle);
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace census
