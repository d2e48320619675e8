#include <windows.h>
#include <winhttp.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "os/platform.h"
#include "os/web_post.h"
#include "os/wide_text_win32.h"

namespace census {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// What is wrong with a server's certificate, by WinHTTP's error number
// for it and by the flag its secure failure carries for the same.
struct CertificateWords {
  DWORD error;
  DWORD flag;
  const char* words;
};

constexpr std::array kCertificateWords = {
    CertificateWords{ERROR_WINHTTP_SECURE_INVALID_CA, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
                     "it is signed by an authority Windows does not trust"},
    CertificateWords{ERROR_WINHTTP_SECURE_CERT_CN_INVALID,
                     WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
                     "it is for another name than the server's"},
    CertificateWords{ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
                     WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID,
                     "it has expired, or is not valid yet"},
    CertificateWords{ERROR_WINHTTP_SECURE_CERT_REVOKED, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED,
                     "it has been revoked"},
    CertificateWords{ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
                     WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED,
                     "whether it has been revoked cannot be checked"},
    CertificateWords{ERROR_WINHTTP_SECURE_INVALID_CERT, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT,
                     "it is not a valid certificate"},
};

// The flags of a secure failure, as WinHTTP reports them before the call
// fails with ERROR_WINHTTP_SECURE_FAILURE alone.
void CALLBACK noteSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && information != nullptr &&
      length >= sizeof(DWORD)) {
    *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(information);
  }
}

// What went wrong, by WinHTTP's error number (and for a secure failure,
// the flags it reported), in census's words.
WebAnswer failureOf(DWORD error, DWORD secure_flags = 0) {
  for (const CertificateWords& words : kCertificateWords) {
    if (error == words.error ||
        (error == ERROR_WINHTTP_SECURE_FAILURE && (secure_flags & words.flag) != 0)) {
      return webFailure(WebFailure::kCertificate, words.words);
    }
  }
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return webFailure(WebFailure::kNameNotFound, "the name is not known");
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return webFailure(WebFailure::kRefused, "the connection was refused");
    case ERROR_WINHTTP_TIMEOUT:
      return webFailure(WebFailure::kTimeout, "no answer within the time allowed");
    case ERROR_WINHTTP_SECURE_FAILURE:
      return webFailure(WebFailure::kCertificate, "Windows does not trust it");
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return webFailure(WebFailure::kOther,
                        "no secure connection could be made (Windows' secure channel failed)");
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return webFailure(WebFailure::kOther, "the server's answer is not HTTP");
    default:
      // WinHTTP's own numbers have no words outside its module; the
      // system's and the sockets' have census's.
      if (error >= WINHTTP_ERROR_BASE && error < WINHTTP_ERROR_BASE + 200) {
        return webFailure(WebFailure::kOther,
                          "the request failed (WinHTTP error " + std::to_string(error) + ")");
      }
      return webFailure(WebFailure::kOther, systemErrorText(static_cast<int>(error)));
  }
}

std::wstring headersText(const WebPost& post) {
  std::string text;
  for (const auto& [name, value] : post.headers) text += name + ": " + value + "\r\n";
  return wideFromUtf8(text);
}

bool readBody(HINTERNET request, std::string* body, WebAnswer* failure) {
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      *failure = failureOf(GetLastError());
      return false;
    }
    if (available == 0) return true;
    if (body->size() + available > kMostWebAnswerBytes) {
      *failure = webFailure(WebFailure::kOther, "the answer is larger than 16 MiB");
      return false;
    }
    const std::size_t had = body->size();
    body->resize(had + available);
    DWORD read = 0;
    if (!WinHttpReadData(request, body->data() + had, available, &read)) {
      *failure = failureOf(GetLastError());
      return false;
    }
    body->resize(had + read);
  }
}

// A header of the answer, of any length; "" where there is none.
std::string headerOf(HINTERNET request, DWORD which) {
  DWORD size = 0;
  if (WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
    return "";
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return "";
  }
  value.resize(size / sizeof(wchar_t));
  return utf8FromWide(value);
}

// The exchange itself, in WinHTTP's synchronous calls.
WebAnswer exchange(const WebPost& post) {
  const Handle session(WinHttpOpen(L"census", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failureOf(GetLastError());
  const int timeout = static_cast<int>(post.timeout.count() * 1000);
  WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  const Handle connection(
      WinHttpConnect(session.get(), wideFromUtf8(post.host).c_str(), post.port, 0));
  if (!connection) return failureOf(GetLastError());
  const Handle request(WinHttpOpenRequest(connection.get(), wideFromUtf8(post.method).c_str(),
                                          wideFromUtf8(post.target).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          post.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return failureOf(GetLastError());
  // A redirect is said, not followed: it may lead to a login page.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD secure_flags = 0;
  WinHttpSetStatusCallback(request.get(), noteSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                           0);
  const std::wstring headers = headersText(post);
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          const_cast<char*>(post.body.data()), static_cast<DWORD>(post.body.size()),
                          static_cast<DWORD>(post.body.size()),
                          reinterpret_cast<DWORD_PTR>(&secure_flags)) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return failureOf(GetLastError(), secure_flags);
  }
  WebAnswer answer;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return failureOf(GetLastError());
  }
  answer.status = static_cast<int>(status);
  answer.content_type = headerOf(request.get(), WINHTTP_QUERY_CONTENT_TYPE);
  answer.location = headerOf(request.get(), WINHTTP_QUERY_LOCATION);
  // A redirect's body is nothing census reads (and Wine's WinHTTP, told
  // not to follow it, has none to give).
  if (answer.status / 100 != 3) readBody(request.get(), &answer.body, &answer);
  return answer;
}

}  // namespace

bool webPostTakesCaFile() { return false; }

// A synchronous WinHTTP call cannot be cancelled everywhere (Wine's waits
// on through a closed handle): where census may stop waiting, the exchange
// runs on a thread of its own, holding only a copy of the request and its
// own answer, and a stop leaves it to end by itself, within its timeout.
WebAnswer postToWeb(const WebPost& post) {
  if (!post.stop.stop_possible()) return exchange(post);
  auto answer = std::make_shared<std::promise<WebAnswer>>();
  std::future<WebAnswer> coming = answer->get_future();
  try {
    std::thread([request = post, answer] { answer->set_value(exchange(request)); }).detach();
  } catch (const std::system_error&) {
    return exchange(post);
  }
  while (coming.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
    if (post.stop.stop_requested()) {
      return webFailure(WebFailure::kCancelled, "census stopped before the answer came");
    }
  }
  return coming.get();
}

}  // namespace census
