/*
 * Answers the site's requests in two steps that the server calls in order: admit judges a request
 * by its header alone, against the keys, the launches and the clock, and answer then serves the
 * whole request with that admission. answer admits the request itself where it is given no
 * admission. A launch request redeems its secret and is sent on to the session's root. Any other
 * admitted request is matched against a table of method and path, and its page is moved under the
 * session's root. Every answer gets its security headers last.
 */
#include "web/site.h"

#include <array>
#include <ctime>

#include "web/page.h"
#include "web/pages.h"

namespace census {
namespace {

// One page of the site: its method, its path, and what answers it. The
// style sheet and the script are the only fixed answers.
struct Route {
  // Compared as is against the request's method; route has already turned HEAD into GET.
  std::string_view method;
  std::string_view path;
  // A plain function pointer: each lambda below captures nothing, so it converts to one, and the
  // table can be constexpr.
  HttpAnswer (*answer)(Site::Pages& pages, const HttpRequest& request);
};

// Scanned in order by route, and the first entry whose path and method both match answers. A path
// may appear once for GET and once for POST.
constexpr std::array kRoutes = {
    Route{"GET", "/", [](Site::Pages& p, const HttpRequest&) { return filesPage(p.files); }},
    Route{"GET", "/lists/1",
          [](Site::Pages& p, const HttpRequest& r) {
            return listPage(p.files, p.memory, 1, r, p.base);
          }},
    Route{"GET", "/lists/2",
          [](Site::Pages& p, const HttpRequest& r) {
            return listPage(p.files, p.memory, 2, r, p.base);
          }},
    Route{"GET", "/lists/3",
          [](Site::Pages& p, const HttpRequest& r) {
            return listPage(p.files, p.memory, 3, r, p.base);
          }},
    Route{"POST", "/lists/1",
          [](Site::Pages& p, const HttpRequest& r) { return saveList(p.files, 1, r); }},
    Route{"POST", "/lists/2",
          [](Site::Pages& p, const HttpRequest& r) { return saveList(p.files, 2, r); }},
    Route{"POST", "/lists/3",
          [](Site::Pages& p, const HttpRequest& r) { return saveList(p.files, 3, r); }},
    Route{"GET", "/facility",
          [](Site::Pages& p, const HttpRequest& r) { return facilityPage(p.files, r); }},
    Route{"POST", "/facility",
          [](Site::Pages& p, const HttpRequest& r) { return saveFacility(p.files, r); }},
    Route{"GET", "/grid",
          [](Site::Pages& p, const HttpRequest& r) { return gridPage(p.files, r); }},
    Route{"GET", "/check", [](Site::Pages& p, const HttpRequest&) { return checkPage(p.files); }},
    Route{"GET", "/report", [](Site::Pages& p, const HttpRequest&) { return reportPage(p.files); }},
    Route{"GET", "/export.csv",
          [](Site::Pages& p, const HttpRequest&) { return exportDownload(p.files, false); }},
    Route{"GET", "/export.json",
          [](Site::Pages& p, const HttpRequest&) { return exportDownload(p.files, true); }},
    Route{"GET", "/export.dhis2.json",
          [](Site::Pages& p, const HttpRequest&) {
            return dhis2Download(p.files, Dhis2Format::kDataValueSet);
          }},
    Route{"GET", "/export.adx",
          [](Site::Pages& p, const HttpRequest&) {
            return dhis2Download(p.files, Dhis2Format::kAdx);
          }},
    Route{"GET", "/import", [](Site::Pages&, const HttpRequest& r) { return importPage(r); }},
    Route{"POST", "/import",
          [](Site::Pages& p, const HttpRequest& r) { return previewImport(p.files, r); }},
    Route{"POST", "/import/apply",
          [](Site::Pages& p, const HttpRequest& r) { return applyImport(p.files, r); }},
    Route{"GET", "/history",
          [](Site::Pages& p, const HttpRequest& r) { return historyPage(p.files, r); }},
    Route{
        "POST", "/history/restore",
        [](Site::Pages& p, const HttpRequest& r) { return restoreSave(p.files, p.restoring, r); }},
    Route{"GET", "/dhis2",
          [](Site::Pages& p, const HttpRequest&) { return dhis2Page(p.files, p.dhis2); }},
    Route{"POST", "/dhis2/read",
          [](Site::Pages& p, const HttpRequest&) {
            return readDhis2(p.files, p.dhis2, std::time(nullptr));
          }},
    Route{"POST", "/dhis2/take",
          [](Site::Pages& p, const HttpRequest& r) {
            return takeFromDhis2(p.files, p.dhis2, r, std::time(nullptr));
          }},
    Route{"POST", "/dhis2/push",
          [](Site::Pages& p, const HttpRequest& r) {
            // A push records itself, as census push does, through files of
            // its own: its worker saves beside the pages' thread.
            return pushToDhis2(p.files,
                               p.dhis2, r);
          }},
    Route{"GET", "/style.css", [](Site::Pages&, const HttpRequest&) { return stylesheetAnswer(); }},
    Route{"GET", "/form.js", [](Site::Pages&, const HttpRequest&) { return scriptAnswer(); }},
};

HttpAnswer route(Site::Pages& pages, const HttpRequest& request) {
  // A HEAD finds the GET entry. Its answer keeps its body here, and the connection drops that body
  // when it writes.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  std::string allowed;
  for (const Route& route : kRoutes) {
    // Only the path, without its query, is compared, so "/lists/1?x=2" still matches "/lists/1".
    if (route.path != request.path()) continue;
    if (route.method == method) return route.answer(pages, request);
    // Each entry with this path but another method adds to Allow. For a PUT to /lists/1 that gives
    // "GET, HEAD, POST".
    allowed += allowed.empty() ? "" : ", ";
    allowed += route.method == "GET" ? "GET, HEAD" : route.method;
  }
  // The path is known but not for this method, so the answer is 405 with Allow rather than 404.
  if (!allowed.empty()) {
    HttpAnswer answer =
        pageAnswer(405, "Method not allowed", "<p>This page is not sent that way.</p>\n");
    answer.headers.emplace_back("Allow", allowed);
    return answer;
  }
  return notFound();
}

// A page's answer as served under root: its links and Location too. target
// is the page's own, below the root.
void putUnderRoot(HttpAnswer& answer, const std::string& root, std::string_view target) {
  // The target loses its leading '/', so a target of "/lists/1" is passed as "lists/1" with the
  // base root + "/".
  setPageBase(answer, root + "/", target.substr(1));
  for (auto& [name, value] : answer.headers) {
    // Only a Location starting with '/' is moved: "/history" becomes root + "/history", and any
    // other value is left as it is.
    if (name == "Location" && value.starts_with('/')) value = root + value;
  }
}

}  // namespace

Admission Site::admit(const HttpRequest& request) const {
  Admission admission = census::admit(request, keys_, launches_, clock_());
  // A refused request is answered straight from the header, without going through answer, so it
  // gets its security headers here.
  if (admission.kind == Admission::Kind::kRefused) addSecurityHeaders(admission.answer, false);
  return admission;
}

std::optional<std::string> Site::newLaunch() {
  const auto secret = launches_.make(clock_());
  if (!secret) return std::nullopt;
  return "/launch/" + *secret;
}

HttpAnswer Site::answer(HttpRequest request, std::optional<Admission> admitted) {
  Admission admission =
      admitted ? std::move(*admitted) : census::admit(request, keys_, launches_, clock_());
  HttpAnswer answer;
  bool own_style = false;
  if (admission.kind == Admission::Kind::kRefused) {
    answer = std::move(admission.answer);
  } else if (admission.kind == Admission::Kind::kLaunch) {
    const std::string_view path = request.path();
    // Valid when its header was read; used up, maybe, since.
    answer = launches_.redeem(path.substr(path.find_last_of('/') + 1), clock_())
                 ? seeOther(sessionRoot(keys_) + "/")
                 : usedLaunchRefusal();
  } else {
    request.target = std::move(admission.page_target);
    // POST /launch under the session root makes a fresh launch path and sends it as plain text, or
    // sends 500 where no secret could be made.
    if (request.method == "POST" && request.path() == "/launch") {
      const auto launch = newLaunch();
      answer.status = launch ? 200 : 500;
      answer.content_type = "text/plain; charset=utf-8";
      answer.body = launch.value_or("no random source") + "\n";
    } else {
      answer = route(pages_, request);
      // Only a report answered with 200 asks addSecurityHeaders for its own style. Any other
      // status or page does not.
      own_style = request.path() == "/report" && answer.status == 200;
      // This uses the target below the root, set above from the admission.
      putUnderRoot(answer, sessionRoot(keys_), request.target);
    }
  }
  addSecurityHeaders(answer, own_style);
  return answer;
}

}  // namespace census
