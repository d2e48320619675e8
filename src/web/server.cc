#include "web/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "os/web_post.h"
#include "web/dhis2_reading.h"
#include "web/exclusive_listen.h"
#include "web/page.h"

namespace census {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Beast's request parser, but for the Cookie field: census reads no cookie,
// and a browser sends to every port of 127.0.0.1 the cookies any server of
// that host set (Chromium keeps up to 180 of 4 KiB). So a Cookie field is
// counted against a bound of its own, far above that, and never kept; the
// other fields keep the header's limit, whatever cookies came with them.
class Parser : public http::request_parser<http::string_body> {
 public:
  Parser() {
    header_limit(static_cast<std::uint32_t>(kMostHeaderBytes + kMostCookieBytes));
    // Judged per path once the header is read: framingRefusal, then the
    // path's own limit while the body arrives.
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

 private:
  void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                     beast::error_code& error) override {
    // As a field's line: the name, ": ", the value and its line end.
    const std::size_t bytes = name_string.size() + value.size() + 4;
    const bool cookie = name == http::field::cookie;
    std::size_t& counted = cookie ? cookie_bytes_ : other_bytes_;
    counted += bytes;
    if (counted > (cookie ? kMostCookieBytes : kMostHeaderBytes)) {
      error = http::error::header_limit;
      return;
    }
    if (!cookie) get().insert(name, name_string, value);
  }

  std::size_t cookie_bytes_ = 0;
  std::size_t other_bytes_ = 0;
};

constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kIdleTime = std::chrono::seconds(2);
constexpr auto kStopTime = std::chrono::seconds(2);
// Request lines of the log shown in one second.
constexpr std::size_t kMostLogLinesPerSecond = 50;
// Connections none of whose requests has passed the gate.
constexpr std::size_t kMostStrangers = 64;
// What a closing connection reads and drops of what its client still
// sends: of the operator's, an import's body over its limit and more; of a
// stranger's, the room of a form that a page of an earlier server may send.
constexpr std::size_t kMostDrainedOfTheOperator = 2 * 1024 * 1024;
constexpr std::size_t kMostDrainedOfAStranger = 64 * 1024;

BodyFraming framingOf(const Parser& parser) {
  const http::request_header<>& header = parser.get().base();
  BodyFraming framing;
  framing.has_content_length = header.find(http::field::content_length) != header.end();
  framing.content_length =
      static_cast<std::size_t>(parser.content_length().value_or(0) & 0x7FFFFFFFFFFFFFFF);
  framing.has_transfer_encoding = header.find(http::field::transfer_encoding) != header.end();
  framing.has_content_encoding = header.find(http::field::content_encoding) != header.end();
  return framing;
}

// The request line and headers as the site sees them, before the body.
HttpRequest headerOf(const http::request_header<>& header) {
  HttpRequest request;
  request.method = std::string(header.method_string());
  request.target = std::string(header.target());
  for (const auto& field : header) {
    request.headers.emplace_back(asciiLowered(field.name_string()), std::string(field.value()));
  }
  return request;
}

HttpRequest requestOf(Parser& parser) {
  http::request<http::string_body> message = parser.release();
  HttpRequest request = headerOf(message.base());
  request.body = std::move(message.body());
  return request;
}

// An answer's status line and header, as HTTP/1.1 writes them; its body
// goes after them as it is.
std::string headOf(const HttpAnswer& answer, bool keep_alive) {
  std::string head;
  head.reserve(512);
  head += "HTTP/1.1 ";
  head += std::to_string(answer.status);
  head += ' ';
  head += http::obsolete_reason(static_cast<http::status>(answer.status));
  head += "\r\nContent-Type: ";
  head += answer.content_type;
  head += "\r\n";
  for (const auto& [name, value] : answer.headers) {
    // Never a header of two lines, whatever a value holds.
    if (name.find_first_of("\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      continue;
    }
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (!keep_alive) head += "Connection: close\r\n";
  head += "Content-Length: ";
  head += std::to_string(answer.content().size());
  head += "\r\n\r\n";
  return head;
}

// An answer of the carrier's own, before the site has seen the request.
HttpAnswer carrierAnswer(int status, std::string_view title, std::string_view text) {
  HttpAnswer answer = refusalPage(status, title, text);
  addSecurityHeaders(answer, false);
  answer.close = true;
  return answer;
}

HttpAnswer badRequest() {
  return carrierAnswer(400, "Bad request", "The request could not be read as HTTP/1.1.");
}

// Reached only by a header far larger than a browser sends; its page
// stands alone, since the browser's request for a style sheet would be as
// large.
HttpAnswer headerTooLarge() {
  HttpAnswer answer = standingAlone(pageAnswer(
      431, "Header too large",
      "<p class=\"problem\" role=\"alert\">This request's header is larger than census "
      "reads: 64 KiB, and 1 MiB of cookies. Where a browser sent it, clear the cookies it keeps "
      "for 127.0.0.1 and for localhost (in its settings, under privacy), then load this page "
      "again.</p>\n",
      false));
  addSecurityHeaders(answer, true);
  answer.close = true;
  return answer;
}

// What the server does with a request at each stage of reading it: the one
// chain of decisions for a connection and for exchangeOnce alike.
struct Decision {
  enum class Next { kAnswer, kReadBody, kSilent } next = Next::kAnswer;
  HttpAnswer answer;  // where next is kAnswer
};

Decision answerWith(HttpAnswer answer) { return {Decision::Next::kAnswer, std::move(answer)}; }

// A refusal of the request's framing, which ends its connection.
Decision refusal(HttpAnswer refused) {
  addSecurityHeaders(refused, false);
  refused.close = true;
  return answerWith(std::move(refused));
}

// Whether an error is a fault of the request's text, not of the connection.
bool isRequestFault(const beast::error_code& error) {
  return error.category() == beast::error_code(http::error::bad_method).category();
}

// Once the header is read, or failed: *method and *path are the
// request's, the path as the log shows it; *page_path its path below the
// site's root and *admitted what the gate made of it, where it passed. A
// request the gate refuses is answered on its header alone.
Decision afterHeader(const beast::error_code& error, Parser& parser, const Site& site,
                     std::string* method, std::string* path, std::string* page_path,
                     std::optional<Admission>* admitted) {
  if (error == http::error::header_limit) return answerWith(headerTooLarge());
  // A connection closed between requests has nobody to answer.
  if (error == http::error::end_of_stream) return {Decision::Next::kSilent, {}};
  if (error)
    return isRequestFault(error) ? answerWith(badRequest()) : Decision{Decision::Next::kSilent, {}};
  const http::request_header<>& header = parser.get().base();
  *method = std::string(header.method_string());
  const std::string_view target = header.target();
  *path = pathForLog(target.substr(0, target.find('?')));
  Admission admission = site.admit(headerOf(header));
  if (admission.kind == Admission::Kind::kRefused) {
    admission.answer.close = true;
    return answerWith(std::move(admission.answer));
  }
  const std::string_view page = admission.page_target;
  *page_path = page.substr(0, page.find('?'));
  *admitted = std::move(admission);
  if (auto refused = framingRefusal(*method, *page_path, framingOf(parser))) {
    return refusal(std::move(*refused));
  }
  parser.body_limit(mostBodyBytes(*page_path));
  return {Decision::Next::kReadBody, {}};
}

// Once the body is read, or failed: the site's answer, or the carrier's.
Decision afterBody(const beast::error_code& error, Parser& parser, Site& site,
                   std::string_view page_path, std::optional<Admission>& admitted) {
  if (error == http::error::body_limit) {
    return refusal(*framingRefusal("POST", page_path, {true, mostBodyBytes(page_path) + 1}));
  }
  if (error)
    return isRequestFault(error) ? answerWith(badRequest()) : Decision{Decision::Next::kSilent, {}};
  try {
    return answerWith(site.answer(requestOf(parser), std::move(admitted)));
  } catch (const std::exception&) {
    // Out of memory, say: this request fails, the server goes on.
    return answerWith(carrierAnswer(500, "Server error", "This request could not be answered."));
  }
}

// "2026-12-10T09:30:00Z GET /lists/1 200 5234 0.4ms"
std::string logLine(std::string_view method, std::string_view path, int status, std::size_t bytes,
                    Clock::time_point started) {
  // The time is written anew once a second: a request takes far less.
  thread_local std::time_t second = -1;
  thread_local char time[32];
  if (const std::time_t now = std::time(nullptr); now != second) {
    second = now;
    const std::tm utc = utcTime(now);
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  const auto tenths =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count() / 100;
  std::string line;
  line.reserve(96 + path.size());
  line += time;
  line += ' ';
  line += safeForScreen(utf8Cut(method, 16));
  line += ' ';
  line += safeForScreen(utf8Cut(path, 200));
  line += ' ';
  line += std::to_string(status);
  line += ' ';
  line += std::to_string(bytes);
  line += ' ';
  line += std::to_string(tenths / 10);
  line += '.';
  line += static_cast<char>('0' + tenths % 10);
  line += "ms\n";
  return line;
}

// Why a port cannot be had, in census's own words for the common causes:
// the system's own may be no words at all ("Unknown error (10048)").
std::string listenFailure(const beast::error_code& error) {
  if (error == net::error::address_in_use) return "the port is in use by another program";
  if (error == net::error::access_denied) return "the system does not let census take the port";
  if (error.category() == boost::system::system_category()) return systemErrorText(error.value());
  return error.message();
}

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server);
  ~Session();
  void start() { readHeader(); }
  // Whether a request of this connection has passed the gate: the others
  // are strangers' and bounded in number.
  bool admitted() const { return ever_admitted_; }
  // Closes the connection whatever it is doing.
  void close() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }
  // Closes the connection where it waits for a request.
  void closeIfIdle() {
    beast::error_code ignored;
    if (!busy_) stream_.socket().close(ignored);
  }

 private:
  void readHeader();
  void onHeader(beast::error_code error);
  void onBody(beast::error_code error);
  void answer(HttpAnswer answer, bool keep_alive, bool head);
  void onWritten(beast::error_code error, bool keep_alive);
  void closeGently();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string head_;  // of the answer being written
  std::string body_;
  std::shared_ptr<const std::string> kept_body_;
  Server& server_;
  bool first_ = true;
  bool busy_ = false;
  bool ever_admitted_ = false;
  std::optional<Admission> admission_;  // of the request being read
  std::size_t drained_ = 0;             // bytes read and dropped while closing
  Clock::time_point started_;
  std::string method_;
  std::string path_;       // as the log shows it
  std::string page_path_;  // below the site's root
};

class Server final : public HttpServer {
 public:
  Server(Site& site, std::ostream& log)
      : site_(site), log_(log), acceptor_(io_), signals_(io_), deadline_(io_), log_timer_(io_) {}

  bool open(int port, std::string* reason) {
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(),
                                 static_cast<unsigned short>(port));
    beast::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (!error) prepareExclusiveListen(acceptor_, error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
    if (error) {
      *reason = listenFailure(error);
      return false;
    }
    port_ = acceptor_.local_endpoint().port();
    return true;
  }

  int port() const override { return port_; }

  void run() override {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.async_wait([this](beast::error_code error, int) {
      if (!error) beginStop();
    });
    accept();
    io_.run();
    flushLog();
  }

  void stop() override {
    net::post(io_, [this] { beginStop(); });
  }

  Site& site() { return site_; }
  bool stopping() const { return stopping_; }
  // The log's lines are written together, at most a tenth of a second
  // late: a write of its own for each would cost more than the request.
  // At most kMostLogLinesPerSecond a second reach the operator's terminal;
  // the rest are counted, so that no local process can flood it.
  void log(const std::string& line) {
    if (const std::time_t now = std::time(nullptr); now != log_second_) {
      log_second_ = now;
      lines_this_second_ = 0;
    }
    if (++lines_this_second_ > kMostLogLinesPerSecond) {
      ++lines_unshown_;
    } else {
      log_lines_ += line;
    }
    if (log_lines_.size() > 16 * 1024) return flushLog();
    if (log_timer_armed_) return;
    log_timer_armed_ = true;
    log_timer_.expires_after(std::chrono::milliseconds(100));
    log_timer_.async_wait([this](beast::error_code) {
      log_timer_armed_ = false;
      flushLog();
    });
  }
  void flushLog() {
    if (lines_unshown_ > 0) {
      log_lines_ += "census: " + std::to_string(lines_unshown_) + " more request" +
                    (lines_unshown_ == 1 ? "" : "s") + " not shown (at most " +
                    std::to_string(kMostLogLinesPerSecond) + " are, a second)\n";
      lines_unshown_ = 0;
    }
    log_ << log_lines_ << std::flush;
    log_lines_.clear();
  }
  // Connections are kept in the order they came: where strangers hold
  // kMostStrangers, a new one puts out the oldest of them.
  void add(Session* session) {
    std::size_t strangers = 0;
    Session* oldest = nullptr;
    for (Session* held : sessions_) {
      if (held->admitted()) continue;
      ++strangers;
      if (oldest == nullptr) oldest = held;
    }
    if (strangers >= kMostStrangers && oldest != nullptr) oldest->close();
    sessions_.push_back(session);
  }
  void remove(Session* session) {
    std::erase(sessions_, session);
    if (stopping_ && sessions_.empty()) deadline_.cancel();
  }

 private:
  void accept() {
    acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
      if (stopping_) return;
      if (!error) {
        std::make_shared<Session>(std::move(socket), *this)->start();
        accept();
        return;
      }
      // Out of descriptors, say: try again in a while rather than spin.
      deadline_.expires_after(std::chrono::milliseconds(100));
      deadline_.async_wait([this](beast::error_code) {
        if (!stopping_) accept();
      });
    });
  }

  void beginStop() {
    if (stopping_) return;
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    signals_.cancel(ignored);
    log_timer_.cancel();
    // Closing one may end it, and take it out of the set.
    const std::vector<Session*> sessions = sessions_;
    for (Session* session : sessions) session->closeIfIdle();
    if (sessions_.empty()) return;
    deadline_.expires_after(kStopTime);
    deadline_.async_wait([this](beast::error_code error) {
      if (!error) io_.stop();
    });
  }

  Site& site_;
  std::ostream& log_;
  std::string log_lines_;  // not yet written
  std::time_t log_second_ = 0;
  std::size_t lines_this_second_ = 0;
  std::size_t lines_unshown_ = 0;  // this second's beyond the most shown
  net::io_context io_{1};
  tcp::acceptor acceptor_;
  net::signal_set signals_;
  net::steady_timer deadline_;
  net::steady_timer log_timer_;
  bool log_timer_armed_ = false;
  std::vector<Session*> sessions_;  // oldest first
  int port_ = 0;
  bool stopping_ = false;
};

Session::Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {
  server_.add(this);
}

Session::~Session() { server_.remove(this); }

void Session::readHeader() {
  if (server_.stopping()) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return;
  }
  busy_ = false;
  parser_.emplace();
  stream_.expires_after(first_ ? kRequestTime : kIdleTime);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
}

void Session::onHeader(beast::error_code error) {
  busy_ = true;
  started_ = Clock::now();
  Decision decision =
      afterHeader(error, *parser_, server_.site(), &method_, &path_, &page_path_, &admission_);
  ever_admitted_ = ever_admitted_ || (admission_ && admission_->knows_secret);
  if (decision.next == Decision::Next::kSilent) return;
  // A refused HEAD is answered as its GET would be, without the body.
  if (decision.next == Decision::Next::kAnswer)
    return answer(std::move(decision.answer), false, method_ == "HEAD");
  // A request without a body (a GET) is whole already.
  if (parser_->is_done()) return onBody({});
  stream_.expires_after(kRequestTime);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->onBody(error); });
}

void Session::onBody(beast::error_code error) {
  const bool keep_alive = !error && parser_->get().keep_alive();
  Decision decision = afterBody(error, *parser_, server_.site(), page_path_, admission_);
  admission_.reset();
  if (decision.next == Decision::Next::kSilent) return;
  const bool keep = keep_alive && !decision.answer.close && !server_.stopping();
  answer(std::move(decision.answer), keep, method_ == "HEAD");
}

void Session::answer(HttpAnswer answer, bool keep_alive, bool head) {
  server_.log(logLine(method_.empty() ? "-" : method_, path_.empty() ? "-" : path_, answer.status,
                      answer.content().size(), started_));
  head_ = headOf(answer, keep_alive);
  body_ = head ? std::string() : std::move(answer.body);
  kept_body_ = head ? nullptr : std::move(answer.kept_body);
  stream_.expires_after(kRequestTime);
  const std::array<net::const_buffer, 2> buffers{
      net::buffer(head_),
      net::buffer(kept_body_ ? std::string_view(*kept_body_) : std::string_view(body_))};
  net::async_write(stream_, buffers,
                   [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
                     self->onWritten(error, keep_alive);
                   });
}

void Session::onWritten(beast::error_code error, bool keep_alive) {
  if (error) return;
  if (!keep_alive) return closeGently();
  first_ = false;
  method_.clear();
  path_.clear();
  page_path_.clear();
  readHeader();
}

// Ends the sending side and reads what the client still sends (the body of
// a refused request, say) for a moment before the socket closes: closed at
// once with bytes unread, it would reset the connection, and the client
// could lose the answer before reading it.
void Session::closeGently() {
  const std::size_t most_drained =
      ever_admitted_ ? kMostDrainedOfTheOperator : kMostDrainedOfAStranger;
  busy_ = false;  // nothing more to answer: a stop may close it
  if (drained_ == 0) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(1));
  }
  buffer_.clear();
  stream_.async_read_some(
      buffer_.prepare(16 * 1024),
      [self = shared_from_this(), most_drained](beast::error_code error, std::size_t read) {
        self->drained_ += read + 1;
        if (!error && self->drained_ < most_drained) self->closeGently();
      });
}

}  // namespace

std::unique_ptr<HttpServer> HttpServer::listen(Site& site, int port, std::ostream& log,
                                               std::string* reason) {
  auto server = std::make_unique<Server>(site, log);
  if (!server->open(port, reason)) return nullptr;
  return server;
}

std::string exchangeOnce(Site& site, std::string_view request_bytes) {
  Parser parser;
  beast::error_code error;
  std::size_t used = parser.put(net::buffer(request_bytes.data(), request_bytes.size()), error);
  // Bytes that end before the header or the body does are a request cut short.
  if (!error && !parser.is_header_done()) error = http::error::need_more;
  std::string method;
  std::string path;
  std::string page_path;
  std::optional<Admission> admitted;
  Decision decision = afterHeader(error, parser, site, &method, &path, &page_path, &admitted);
  if (decision.next == Decision::Next::kReadBody) {
    while (!error && !parser.is_done() && used < request_bytes.size()) {
      used +=
          parser.put(net::buffer(request_bytes.data() + used, request_bytes.size() - used), error);
    }
    if (!error && !parser.is_done()) error = http::error::need_more;
    decision = afterBody(error, parser, site, page_path, admitted);
  }
  // Here every request gets its answer, even one a connection would drop.
  if (decision.next != Decision::Next::kAnswer) decision = answerWith(badRequest());
  std::string bytes = headOf(decision.answer, false);
  if (method != "HEAD") bytes += decision.answer.content();
  return bytes;
}

namespace {

// The site and its carrier, as the command serves them.
class SiteServer final : public FolderServer {
 public:
  SiteServer(FileSystem& files, HistoryRecorder& restoring, AccessKeys keys,
             std::unique_ptr<Dhis2Reading> dhis2)
      : dhis2_(std::move(dhis2)), site_(files, std::move(keys), &restoring, dhis2_.get()) {}

  bool listen(int port, std::ostream& log, std::string* reason) {
    server_ = HttpServer::listen(site_, port, log, reason);
    if (!server_) return false;
    // The keys name the port that was had, which port 0 leaves to the system.
    AccessKeys keys = site_.keys();
    keys.port = server_->port();
    site_.setKeys(keys);
    return true;
  }

  int port() const override { return server_->port(); }
  std::string root() const override { return sessionRoot(site_.keys()); }
  std::optional<std::string> newLaunch() override { return site_.newLaunch(); }
  void run() override { server_->run(); }

 private:
  // Goes last: a reading under way is stopped once nothing serves the site.
  std::unique_ptr<Dhis2Reading> dhis2_;
  Site site_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace

std::unique_ptr<FolderServer> serveFolder(FileSystem& files, HistoryRecorder& restoring, int port,
                                          std::ostream& log, std::string* reason,
                                          std::optional<Dhis2Server> dhis2,
                                          std::chrono::seconds timeout) {
  const std::optional<AccessKeys> keys = makeAccessKeys(port);
  if (!keys) {
    *reason = "cannot read the system's random source for a secret";
    return nullptr;
  }
  auto reading =
      dhis2 ? std::make_unique<Dhis2Reading>(std::move(*dhis2), timeout, postToWeb) : nullptr;
  auto server = std::make_unique<SiteServer>(files, restoring, *keys, std::move(reading));
  std::string why;
  if (!server->listen(port, log, &why)) {
    *reason = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why;
    return nullptr;
  }
  return server;
}

}  // namespace census
