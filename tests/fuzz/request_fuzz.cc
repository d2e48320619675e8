// Hands each fuzz input to the site as the bytes of one request, read with
// the server's own parser, limits and rules, over data files held in
// memory. The seeds carry this site's Host and root, so that the fuzzer
// reaches the pages and forms behind the access rules.
//
// Checked on every input, besides what the sanitizers catch: the answer is
// HTTP/1.1 with a status and every security header; a file changes only
// through a POST that the site answered as a save (303, or 200 from an
// import's apply); no cookie is ever set; the root's secret comes back
// only to a request that named it or used a launch; a launch secret never
// comes back unless the request's body typed it into a field.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "fakes/memory_file_system.h"
#include "web/server.h"
#include "web/site.h"

namespace census {
namespace {

const AccessKeys kKeys{8642, "0123456789abcdef0123456789abcdef"};

void require(bool holds, const char* what) {
  if (holds) return;
  std::cerr << "violated: " << what << "\n";
  std::abort();
}

std::map<std::string, std::string> snapshot(const MemoryFileSystem& files) {
  std::map<std::string, std::string> contents;
  for (const char* name :
       {"datas.dat", "Loc-datas.dat", "Loc-datas0.dat", "Recs-Loc.dat", "cens-stat.dat"}) {
    contents[name] = files.get(name).value_or("<missing>");
  }
  return contents;
}

void runOne(std::string_view input) {
  MemoryFileSystem files;
  files.set("datas.dat", "Oyo 10 5 5 2\nLagos 1 x 0 0\nJos 3 1 2 9\n");
  files.set("Loc-datas0.dat", "Kebi 1 1 0 0\nZamfara 2 1 1 0\nKatsina 3 2 1 0\nJigawa 4 2 2 0\n");
  files.set("cens-stat.dat", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n-1 x\n");
  const auto before = snapshot(files);
  Site site(files, kKeys);
  const std::string launch = site.newLaunch().value_or("/launch/");
  const std::string launch_secret = launch.substr(8);
  const std::string answer = exchangeOnce(site, input);

  require(answer.starts_with("HTTP/1.1 ") && answer.size() > 12, "an HTTP/1.1 status line");
  const int status = std::atoi(answer.substr(9, 3).c_str());
  require(status >= 200 && status < 600, "a status code");
  const std::string_view head = std::string_view(answer).substr(0, answer.find("\r\n\r\n"));
  require(head.find("\r\nContent-Security-Policy: default-src 'none'") != std::string_view::npos,
          "a Content-Security-Policy");
  require(head.find("\r\nX-Content-Type-Options: nosniff") != std::string_view::npos, "nosniff");
  require(head.find("\r\nCache-Control: no-store") != std::string_view::npos, "no-store");
  // A form's page shows again what its body typed, secrets too.
  const std::size_t body_at = input.find("\r\n\r\n");
  const std::string_view body =
      body_at == std::string_view::npos ? std::string_view() : input.substr(body_at);
  const auto typed = [&](const std::string& secret) {
    return body.find(secret) != std::string_view::npos;
  };
  require(answer.find(kKeys.session) == std::string::npos ||
              input.find(kKeys.session) != std::string_view::npos ||
              (status == 303 && input.find(launch_secret) != std::string_view::npos),
          "the root only to one who named it or used a launch");
  require(answer.find(launch_secret) == std::string::npos || typed(launch_secret),
          "no answer holds a launch secret");
  require(head.find("\r\nSet-Cookie:") == std::string_view::npos, "no cookie");
  if (snapshot(files) != before) {
    require(input.starts_with("POST ") && (status == 303 || status == 200),
            "a file changes only through a save");
  }
}

}  // namespace
}  // namespace census

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  census::runOne(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
