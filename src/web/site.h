// The site `census serve` offers: pages that show the five data files and
// forms that enter and correct them, in the same files and formats as the
// dialogue. Every request first passes the access rules (web/access.h);
// every answer carries the security headers. A GET never changes a file.
// A save goes through the one writer, all or nothing, and only while the
// file is still the version its form was filled from: otherwise nothing is
// saved and the answer is 409, with what was typed beside what the file
// now holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "records/history.h"
#include "save/file_system.h"
#include "web/access.h"
#include "web/http_message.h"
#include "web/pages.h"

namespace census {

// A site answers one request at a time.
class Site {
 public:
  using Clock = Launches::Clock;

  // files must outlive the site, and so must restoring where it is given:
  // the recorder of the saves a restore makes.
  // dhis2, where given, must outlive the site too: the server whose figures
  // the DHIS2 page shows beside the lists.
  Site(FileSystem& files, AccessKeys keys, HistoryRecorder* restoring = nullptr,
       Dhis2Reading* dhis2 = nullptr)
      : pages_{files, {}, restoring, {}, dhis2}, keys_(std::move(keys)) {
    pages_.base = sessionRoot(keys_) + "/";
  }

  // The gate (web/access.h) on a request's header alone, before its body
  // is read: a refusal comes with the security headers.
  Admission admit(const HttpRequest& request) const;

  // The answer to a request whose body has been read whole. HEAD is
  // answered as GET; the carrier leaves out the body. A page's links are
  // relative to the root it is served under (a <base> element), and a
  // Location the pages give is put under it. admitted: what admit() made of
  // its header, where the carrier asked already.
  HttpAnswer answer(HttpRequest request, std::optional<Admission> admitted = std::nullopt);

  // The path of a new launch address, "/launch/SECRET"; nullopt where the
  // random source cannot be read. POST ROOT/launch, from a process that
  // knows the root, answers one too, in plain text.
  std::optional<std::string> newLaunch();

  const AccessKeys& keys() const { return keys_; }
  // For a server that learns its port only once it listens.
  void setKeys(AccessKeys keys) {
    keys_ = std::move(keys);
    pages_.base = sessionRoot(keys_) + "/";
  }
  // The clock launch addresses expire by.
  void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

  // What every page is given: the files, and what the pages keep between
  // requests.
  struct Pages {
    FileSystem& files;
    PageMemory memory;
    HistoryRecorder* restoring;
    std::string base;  // "/s/SECRET/": the root the pages are served under
    Dhis2Reading* dhis2;
  };

 private:
  Pages pages_;
  AccessKeys keys_;
  Launches launches_;
  std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };
};

}  // namespace census
