/*
 * Tests Site by passing whole HTTP requests as strings through exchangeOnce over an in-memory file
 * system, then reading the status, headers and body out of the answer text. Helpers build requests
 * under kRoot with the Host the keys expect and a same-origin fetch header. Other helpers build
 * the form body of a whole state list, and the body a browser would send from a served page's
 * inputs. The tests cover the gate on host, origin, secret and framing; launch addresses; list and
 * facility saves with their three-way merge against the version a page carried; failed saves; CSV
 * import; the check, grid, export and history pages. The fixture's Site lives through each whole
 * test, so case loops reset the files before each case.
 */
#include "web/site.h"

#include <cerrno>
#include <sstream>

#include "dialogue/console.h"
#include "dialogue/facility_dialogue.h"
#include "dialogue/population_entry.h"
#include "records/history.h"
#include "records/state_lists.h"
#include "test_support.h"
#include "web/server.h"

namespace census {
namespace {

// Port 8642 matches kHost; kRoot is built from the same 32-character secret.
const AccessKeys kKeys{8642, std::string(32, 'a')};
const std::string kRoot = "/s/" + std::string(32, 'a');
const std::string kHost = "Host: 127.0.0.1:8642\r\n";
// This fetch metadata header lets a POST through without an Origin; cross-site and same-site
// values are refused in the cases below.
const std::string kSameOrigin = "Sec-Fetch-Site: same-origin\r\n";

// Reads the three digits after "HTTP/1.1 " at offset 9, e.g. "HTTP/1.1 303 See Other" gives 303.
// An answer of 12 characters or fewer gives 0.
int statusOf(const std::string& answer) {
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

// Everything after the first blank line, or "" when the headers never end.
std::string bodyOf(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A POST of a page's form: target is below the site's root.
std::string post(const std::string& target, const std::string& headers, const std::string& body) {
  // Each header passed in must end in CRLF; Content-Length is the body's byte count.
  return "POST " + kRoot + target + " HTTP/1.1\r\n" + headers +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The form fields of a whole list, every figure the same.
std::string listForm(int list_number, const std::string& version, const std::string& figure) {
  std::string body = "version=" + version;
  const StateList& list = stateList(list_number);
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    for (const std::string_view name : kFigureNames) {
      body += "&s" + std::to_string(p + 1) + "-" + std::string(name) + "=" + figure;
    }
  }
  return body;
}

class SiteTest : public InMemory {
 protected:
  std::string exchange(const std::string& request) { return exchangeOnce(site, request); }
  std::string get(const std::string& target) {
    return exchange("GET " + kRoot + target + " HTTP/1.1\r\n" + kHost + "\r\n");
  }
  // The version a page's form carries.
  std::string versionOn(const std::string& page) {
    const std::string mark = "name=\"version\" value=\"";
    const std::size_t at = page.find(mark) + mark.size();
    return page.substr(at, page.find('"', at) - at);
  }

  Site site{files, kKeys};
};

// Who may ask what: every answer carries the security headers, and no
// request but a sound save from a page of the site changes a file.
TEST_F(SiteTest, RequestsPassOnlyWithTheirHostOriginKeyAndFraming) {
  // The version is that of the content each case resets to, so sound saves pass the version check.
  // Figure 7 differs from the file, so a saved request shows up as a changed file.
  const std::string list1 = listForm(1, contentVersion("Sokoto 1 1 0 0\n"), "7");
  const std::string get_head = "GET " + kRoot + "/ HTTP/1.1\r\n";
  // As many cookies as Chromium keeps for a host, which it sends to every
  // port of it: 180 of 4 KiB.
  std::string other_ports_cookies = "Cookie: census-8642=" + std::string(32, 'c');
  // 180 cookies of 4090 bytes make a Cookie header over 700 KiB. That is far past the 64 KiB
  // header bound, yet the cases expect it let in, since cookies are bounded on their own.
  for (int i = 0; i < 180; ++i) {
    other_ports_cookies += "; c" + std::to_string(i) + "=" + std::string(4090, 'k');
  }
  other_ports_cookies += "\r\n";
  // Two Cookie headers of 600 and 500 KiB together pass the 1 MiB bound for cookies, so the answer
  // is 431.
  const std::string cookies_past_their_bound = "Cookie: a=" + std::string(600 * 1024, 'k') +
                                               "\r\nCookie: b=" + std::string(500 * 1024, 'k') +
                                               "\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
    bool saves = false;
  } cases[] = {
      {"page under the root", get_head + kHost + "\r\n", 200},
      {"localhost is this host too", get_head + "Host: localhost:8642\r\n" + "\r\n", 200},
      {"HEAD as GET", "HEAD " + kRoot + "/lists/1 HTTP/1.1\r\n" + kHost + "\r\n", 200},
      {"rebinding host name", get_head + "Host: evil.example:8642\r\n" + "\r\n", 421},
      {"another port", get_head + "Host: 127.0.0.1:8643\r\n" + "\r\n", 421},
      {"no Host", get_head + "\r\n", 421},
      {"outside the root", "GET / HTTP/1.1\r\n" + kHost + "\r\n", 403},
      {"another secret", "GET /s/" + std::string(32, 'b') + "/ HTTP/1.1\r\n" + kHost + "\r\n", 403},
      {"a secret cut short", "GET /s/aaaa/ HTTP/1.1\r\n" + kHost + "\r\n", 403},
      {"the root without its slash", "GET " + kRoot + " HTTP/1.1\r\n" + kHost + "\r\n", 308},
      {"a cookie lets no one in", "GET / HTTP/1.1\r\n" + kHost + other_ports_cookies + "\r\n", 403},
      {"cookies of other ports lock no one out", get_head + kHost + other_ports_cookies + "\r\n",
       200},
      {"a launch address never handed out",
       "GET /launch/" + std::string(32, 'a') + " HTTP/1.1\r\n" + kHost + "\r\n", 403},
      {"a second Host", get_head + kHost + "Host: evil.example\r\n\r\n", 400},
      {"absolute form naming this server",
       "GET http://127.0.0.1:8642" + kRoot + "/ HTTP/1.1\r\nHost: elsewhere\r\n\r\n", 200},
      {"absolute form naming another",
       "GET http://evil.example:8642" + kRoot + "/ HTTP/1.1\r\n" + kHost + "\r\n", 421},
      {"save from the site", post("/lists/1", kHost + kSameOrigin, list1), 303, true},
      {"save typed in the address bar", post("/lists/1", kHost + "Sec-Fetch-Site: none\r\n", list1),
       303, true},
      {"save with own Origin", post("/lists/1", kHost + "Origin: http://localhost:8642\r\n", list1),
       303, true},
      {"cross-site form", post("/lists/1", kHost + "Sec-Fetch-Site: cross-site\r\n", list1), 403},
      {"same-site form on another port",
       post("/lists/1", kHost + "Sec-Fetch-Site: same-site\r\n", list1), 403},
      {"foreign Origin", post("/lists/1", kHost + "Origin: http://127.0.0.1:9000\r\n", list1), 403},
      {"neither Origin nor Sec-Fetch-Site", post("/lists/1", kHost, list1), 403},
      {"chunked body",
       "POST " + kRoot + "/lists/1 HTTP/1.1\r\n" + kHost + kSameOrigin +
           "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
       411},
      {"POST without length",
       "POST " + kRoot + "/lists/1 HTTP/1.1\r\n" + kHost + kSameOrigin + "\r\n", 411},
      {"compressed body",
       "POST " + kRoot + "/lists/1 HTTP/1.1\r\n" + kHost + kSameOrigin +
           "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       415},
      {"form over 64 KiB", post("/lists/1", kHost + kSameOrigin, std::string(65537, 'x')), 413},
      {"import over 1 MiB", post("/import", kHost + kSameOrigin, std::string(1024 * 1024 + 1, 'x')),
       413},
      {"header over 64 KiB", get_head + kHost + "X-Pad: " + std::string(66000, 'p') + "\r\n\r\n",
       431},
      {"header over 64 KiB besides its cookies",
       get_head + kHost + other_ports_cookies + "X-Pad: " + std::string(66000, 'p') + "\r\n\r\n",
       431},
      {"cookies over 1 MiB", get_head + kHost + cookies_past_their_bound + "\r\n", 431},
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"PUT", "PUT " + kRoot + "/ HTTP/1.1\r\n" + kHost + "Content-Length: 0\r\n\r\n", 405},
      {"GET a form's target", "GET " + kRoot + "/import/apply HTTP/1.1\r\n" + kHost + "\r\n", 405},
      {"no such page", "GET " + kRoot + "/etc/passwd HTTP/1.1\r\n" + kHost + "\r\n", 404},
      {"no file is served", "GET " + kRoot + "/datas.dat HTTP/1.1\r\n" + kHost + "\r\n", 404},
  };
  // Resetting datas.dat before each case makes a changed file reflect only that case's request.
  for (const auto& c : cases) {
    files.set("datas.dat", "Sokoto 1 1 0 0\n");
    const std::string answer = exchange(c.request);
    EXPECT_EQ(statusOf(answer), c.status) << c.name << "\n" << answer.substr(0, 300);
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'"), std::string::npos)
        << c.name;
    EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << c.name;
    EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos) << c.name;
    // The file differs from the reset content exactly when the case is expected to save.
    EXPECT_EQ(readFile("datas.dat") != "Sokoto 1 1 0 0\n", c.saves) << c.name;
    // No answer may contain 32 'p's in a row; X-Pad's value is all 'p', so header values are never
    // echoed.
    EXPECT_EQ(answer.find(std::string(32, 'p')), std::string::npos) << c.name << " echoes a header";
  }
}

// A header census will not read is refused on a page that needs nothing
// more from the server, since every request of that browser would be as
// large, and that says what helps.
TEST_F(SiteTest, AHeaderTooLargeIsSaidOnAPageThatStandsAlone) {
  const std::string answer = exchange("GET " + kRoot + "/ HTTP/1.1\r\n" + kHost +
                                      "X-Pad: " + std::string(66000, 'p') + "\r\n\r\n");
  EXPECT_EQ(statusOf(answer), 431);
  // This answer's policy allows inline style, and the page carries its own style, so it shows
  // without asking the server for anything more.
  EXPECT_NE(answer.find("style-src 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(answer.find("<style>body{"), std::string::npos);
  EXPECT_NE(answer.find("clear the cookies it keeps for 127.0.0.1"), std::string::npos);
  for (const char* absent : {"/style.css", "/form.js", "census serve --open"}) {
    EXPECT_EQ(answer.find(absent), std::string::npos) << absent;
  }
}

// A launch address lets one browser in, once, within two minutes; a
// process that knows the root may ask for another.
TEST_F(SiteTest, ALaunchLeadsToTheRootOnceWithinTwoMinutes) {
  // A clock the test moves by hand lets it step past the two-minute limit without waiting.
  Site::Clock::time_point now{};
  site.setClock([&now] { return now; });
  const auto launch = [&](const std::string& path) {
    return exchange("GET " + path + " HTTP/1.1\r\n" + kHost + "\r\n");
  };
  const std::string first = site.newLaunch().value();
  // Both launches are issued at time zero; late stays unused until after the limit.
  const std::string late = site.newLaunch().value();
  // "/launch/" is 8 characters, followed by a 32-character code.
  ASSERT_TRUE(first.starts_with("/launch/") && first.size() == 8 + 32) << first;
  const std::string answer = launch(first);
  EXPECT_EQ(statusOf(answer), 303);
  EXPECT_NE(answer.find("Location: " + kRoot + "/\r\n"), std::string::npos) << answer;
  // No cookie is set: the browser gets in by the secret in the Location alone.
  EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(statusOf(launch(first)), 403) << "used twice";
  EXPECT_EQ(statusOf(exchange("HEAD " + late + " HTTP/1.1\r\n" + kHost + "\r\n")), 403)
      << "a HEAD uses no launch up";
  // Two minutes and one second after issue, the launch has expired.
  now += std::chrono::minutes(2) + std::chrono::seconds(1);
  EXPECT_EQ(statusOf(launch(late)), 403) << "after two minutes";
  const std::string refused = bodyOf(launch(late));
  EXPECT_NE(refused.find("census serve --open"), std::string::npos) << refused;

  // A POST to /launch with the site's own Origin and an empty body answers 200 with a fresh launch
  // path as the body's first line.
  const std::string asked =
      exchange(post("/launch", "Origin: http://127.0.0.1:8642\r\n" + kHost, ""));
  EXPECT_EQ(statusOf(asked), 200) << asked;
  const std::string next = bodyOf(asked).substr(0, bodyOf(asked).find('\n'));
  EXPECT_EQ(statusOf(launch(next)), 303);
}

// Pages link relative to the root they are served under.
TEST_F(SiteTest, APageLinksUnderItsRoot) {
  const std::string page = bodyOf(get("/lists/1"));
  // The base element makes every relative link resolve under the secret root.
  EXPECT_NE(page.find("<head>\n<base href=\"" + kRoot + "/\">\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"lists/2\">"), std::string::npos);
  EXPECT_EQ(page.find("a href=\"/"), std::string::npos) << "a link from the host's root";
  EXPECT_NE(page.find("<a class=\"skip\" href=\"lists/1#main\">"), std::string::npos)
      << "a link to a place on the page names the page";
  // The style sheet and the script hold no secret: a refusal page has them too.
  for (const char* fixed : {"/style.css", "/form.js"}) {
    // The style sheet and script are served outside the root with no secret at all.
    EXPECT_EQ(statusOf(exchange("GET " + std::string(fixed) + " HTTP/1.1\r\n" + kHost + "\r\n")),
              200)
        << fixed;
  }
  // A page asked for outside the root is refused, yet it links the style sheet by its absolute
  // path.
  const std::string refused = bodyOf(exchange("GET /lists/1 HTTP/1.1\r\n" + kHost + "\r\n"));
  EXPECT_NE(refused.find("href=\"/style.css\""), std::string::npos);
  EXPECT_EQ(refused.find("<nav"), std::string::npos)
      << "no way on from a refusal but the one it says";
  // Form actions are relative too, so every POST stays under the root.
  EXPECT_EQ(page.find("action=\"/"), std::string::npos);
}

// A save from the form writes what the dialogue's entry writes for the same
// figures; the warnings of the check show once it is saved.
TEST_F(SiteTest, AListSavedFromTheFormIsTheDialoguesFileByteForByte) {
  const StateList& list = stateList(3);
  std::string typed;
  std::string body = "version=absent";
  for (std::size_t p = 0; p < list.states.size(); ++p) {
    // State p gets total 100+p, male 60, female 50 and youth 200. Since 60+50 is not the total and
    // 200 exceeds it, the check warns [sex-sum] and [youth-over-total].
    const std::array<int, 4> figures = {100 + static_cast<int>(p), 60, 50, 200};
    for (std::size_t f = 0; f < 4; ++f) {
      typed += std::to_string(figures[f]) + " ";
      // Every value is sent with a leading space, encoded as "+" for totals and "%20" otherwise.
      // The save must still match the dialogue's bytes exactly.
      body += "&s" + std::to_string(p + 1) + "-" + std::string(kFigureNames[f]) + "=" +
              (f == 0 ? "+" : "%20") + std::to_string(figures[f]);
    }
  }
  std::istringstream in(typed);
  std::ostringstream out;
  std::ostringstream errors;
  Console console(in, out, errors);
  FigureTable table{};
  MemoryFileSystem dialogue_files;
  // The dialogue writes into its own in-memory file system, giving the reference file for the
  // comparison.
  enterPopulation(dialogue_files, list, console, table);

  // version=absent says the page was filled when the file did not exist yet.
  const std::string answer = exchange(post("/lists/3", kHost + kSameOrigin, body));
  ASSERT_EQ(statusOf(answer), 303) << answer;
  EXPECT_NE(answer.find("Location: " + kRoot + "/lists/3?saved\r\n"), std::string::npos);
  EXPECT_EQ(readFile("Loc-datas0.dat"), dialogue_files.get("Loc-datas0.dat").value());
  const std::string page = bodyOf(get("/lists/3?saved"));
  EXPECT_NE(page.find("Saved."), std::string::npos);
  EXPECT_NE(page.find("[sex-sum]"), std::string::npos);
  EXPECT_NE(page.find("[youth-over-total]"), std::string::npos);
  EXPECT_NE(page.find("aria-label=\"Kebbi total\" value=\"100\""), std::string::npos);
}

TEST_F(SiteTest, AFigureThatIsNoWholeNumberIsShownAtItsFieldAndNothingIsSaved) {
  const struct {
    std::string typed;
    std::string problem;
  } cases[] = {
      {"12abc", "&#39;12abc&#39; is not a whole number"},
      {"2147483648", "&#39;2147483648&#39; lies outside the 32-bit range"},
      {"", "a figure is needed"},
      {"1.5", "&#39;1.5&#39; is not a whole number"},
      {"%3Cb%3E", "&#39;&lt;b&gt;&#39; is not a whole number"},
  };
  for (const auto& c : cases) {
    std::string body = listForm(1, "absent", "5");
    body += "&s2-male=" + c.typed;  // the last of a name counts
    // The bad value both replaces s2-male=5 and is appended at the end, so it counts whichever
    // occurrence the form reader keeps.
    body.replace(body.find("s2-male=5"), 9, "s2-male=" + c.typed);
    const std::string answer = exchange(post("/lists/1", kHost + kSameOrigin, body));
    EXPECT_EQ(statusOf(answer), 422) << c.typed;
    const std::string page = bodyOf(answer);
    EXPECT_NE(page.find("id=\"s2-male-error\">" + c.problem + "</span>"), std::string::npos)
        << c.typed << "\n"
        << page;
    EXPECT_NE(page.find("name=\"s2-male\" id=\"s2-male\" aria-label=\"Lagos male\""),
              std::string::npos);
    EXPECT_NE(page.find("aria-invalid=\"true\""), std::string::npos);
    // List 1's file was absent and must still be absent: a refused form writes nothing.
    EXPECT_FALSE(fileExists("datas.dat")) << c.typed;
  }
}

// What a browser sends for a form on a page: each field with the value the
// page gave it, but for the changes; a checkbox only where it is ticked.
std::string formFrom(const std::string& page,
                     const std::vector<std::pair<std::string, std::string>>& changes,
                     const std::vector<std::string>& ticked = {}) {
  // Mirrors a browser: each input's name and value, unticked checkboxes skipped, and named fields
  // replaced. Values are joined as given, without URL-encoding.
  std::string body;
  const auto attribute = [](std::string_view tag, const std::string& name) {
    // The leading space keeps names such as aria-label from matching an attribute ending in
    // "label".
    const std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string_view::npos) return std::string();
    // Skips the space, the equals sign and the opening quote.
    const std::size_t from = at + name.size() + 3;
    return std::string(tag.substr(from, tag.find('"', from) - from));
  };
  for (std::size_t at = page.find("<input "); at != std::string::npos;
       at = page.find("<input ", at + 1)) {
    // The tag runs from "<input " to the next '>'; a '>' inside a value would cut it short.
    const std::string_view tag = std::string_view(page).substr(at, page.find('>', at) - at);
    const std::string name = attribute(tag, "name");
    std::string value = attribute(tag, "value");
    if (attribute(tag, "type") == "checkbox" &&
        std::find(ticked.begin(), ticked.end(), name) == ticked.end()) {
      continue;
    }
    for (const auto& [changed, typed] : changes) {
      // When one name appears twice in changes, the later value wins.
      if (changed == name) value = typed;
    }
    body += (body.empty() ? "" : "&") + name + "=" + value;
  }
  return body;
}

// A form is never saved over figures census could not read as written
// (they would be written as 0), unless it replaces all four of them; and a
// form that would write what the file holds already saves nothing.
TEST_F(SiteTest, AFormIsNotSavedOverFiguresThatCouldNotBeRead) {
  // Zamfara's total "twelve-thousand" cannot be read as a number.
  const std::string unread = "Kebi 1200 600 600 300\nZamfara twelve-thousand 6000 5960 2800\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    int status;
    std::string file;
  } cases[] = {
      {"nothing typed", {}, 409, unread},
      {"another state typed", {{"s1-total", "1300"}}, 409, unread},
      {"two of its figures typed", {{"s2-total", "12000"}, {"s2-male", "6000"}}, 422, unread},
      {"all four of its figures typed",
       {{"s2-total", "12000"}, {"s2-male", "6000"}, {"s2-female", "6000"}, {"s2-youth", "2800"}},
       303,
       "Kebi 1200 600 600 300\nZamfara 12000 6000 6000 2800\n"},
  };
  for (const auto& c : cases) {
    files.set("Loc-datas0.dat", unread);
    const std::string page = bodyOf(get("/lists/3"));
    const std::string answer =
        exchange(post("/lists/3", kHost + kSameOrigin, formFrom(page, c.changes)));
    EXPECT_EQ(statusOf(answer), c.status) << c.name;
    // Only the 409 answers name the line, state and file that hold the unreadable figures.
    if (c.status == 409) {
      EXPECT_NE(bodyOf(answer).find("line 2 of Loc-datas0.dat, Zamfara, holds figures census "
                                    "cannot read as written"),
                std::string::npos)
          << c.name << "\n"
          << bodyOf(answer);
    }
    EXPECT_EQ(readFile("Loc-datas0.dat"), c.file) << c.name;
  }

  files.set("Loc-datas0.dat", "Kebi 1200 600 600 300\n");
  const std::string page = bodyOf(get("/lists/3"));
  // Sending the page back untouched writes nothing and redirects to ?unchanged.
  const std::string answer = exchange(post("/lists/3", kHost + kSameOrigin, formFrom(page, {})));
  ASSERT_EQ(statusOf(answer), 303);
  EXPECT_NE(answer.find("Location: " + kRoot + "/lists/3?unchanged\r\n"), std::string::npos)
      << answer << readFile("Loc-datas0.dat");
  EXPECT_NE(bodyOf(get("/lists/3?unchanged")).find("Nothing to save"), std::string::npos);
}

// Two tabs fill one list from one version. A save merges three ways: a
// field changed in one tab alone takes its value; one changed in both to
// different values is a conflict, and keeping the second tab's value takes
// a tick beside that field.
TEST_F(SiteTest, TwoTabsMergeAndOnlyAFieldChangedInBothIsAConflict) {
  const std::string oyo_lagos = "Oyo 1 1 0 0\nLagos 2 1 1 0\n";
  const auto saveFrom = [&](const std::string& page,
                            const std::vector<std::pair<std::string, std::string>>& changes,
                            const std::vector<std::string>& ticked = {}) {
    return exchange(post("/lists/1", kHost + kSameOrigin, formFrom(page, changes, ticked)));
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> first, second;
    int status;
    std::string file;
  } cases[] = {
      {"two states", {{"s1-total", "5"}}, {{"s2-total", "7"}}, 303, "Oyo 5 1 0 0\nLagos 7 1 1 0\n"},
      {"one state, two figures",
       {{"s1-total", "5"}},
       {{"s1-youth", "9"}},
       303,
       "Oyo 5 1 0 9\nLagos 2 1 1 0\n"},
      {"the same change in both",
       {{"s1-total", "5"}},
       {{"s1-total", "+5"}},
       303,
       "Oyo 5 1 0 0\nLagos 2 1 1 0\n"},
      {"a field left empty is not changed",
       {{"s1-total", "5"}},
       {{"s1-total", ""}, {"s2-male", "3"}},
       303,
       "Oyo 5 1 0 0\nLagos 2 3 1 0\n"},
      {"one field, two values",
       {{"s1-total", "5"}},
       {{"s1-total", "6"}, {"s2-total", "7"}},
       409,
       "Oyo 5 1 0 0\nLagos 2 1 1 0\n"},
  };
  // Both saves in each case come from one page, so the second carries a version the first has
  // already replaced and must be merged.
  for (const auto& c : cases) {
    files.set("datas.dat", oyo_lagos);
    const std::string page = bodyOf(get("/lists/1"));
    // "+5" decodes to " 5" and reads as 5, equal to the first tab's value, so it is no conflict.
    // An empty field counts as unchanged, so only s2-male=3 applies.
    ASSERT_EQ(statusOf(saveFrom(page, c.first)), 303) << c.name;
    const std::string second = saveFrom(page, c.second);
    // In the conflict case, the whole second save is withheld: Lagos stays 2 even though its
    // change had no conflict.
    EXPECT_EQ(statusOf(second), c.status) << c.name << "\n" << bodyOf(second);
    EXPECT_EQ(readFile("datas.dat"), c.file) << c.name;
  }

  // The conflict: the field holds the file's value, the other change is
  // kept, and the operator's value is one tick away.
  files.set("datas.dat", oyo_lagos);
  const std::string page = bodyOf(get("/lists/1"));
  ASSERT_EQ(statusOf(saveFrom(page, {{"s1-total", "5"}})), 303);
  // The conflict page puts the file's 5 in the field, keeps the other change (Lagos 7) and offers
  // keep-s1-total with the operator's 6.
  const std::string conflict = bodyOf(saveFrom(page, {{"s1-total", "6"}, {"s2-total", "7"}}));
  EXPECT_NE(conflict.find("aria-label=\"Oyo total\" value=\"5\""), std::string::npos) << conflict;
  EXPECT_NE(conflict.find("now in the file: 5"), std::string::npos);
  EXPECT_NE(conflict.find("name=\"keep-s1-total\" value=\"6\"> keep mine: 6"), std::string::npos);
  EXPECT_NE(conflict.find("aria-label=\"Lagos total\" value=\"7\""), std::string::npos);
  // Sent back as shown, with the conflict page's new version, it saves 5 and 7.
  EXPECT_EQ(statusOf(saveFrom(conflict, {})), 303) << "saved as shown";
  EXPECT_EQ(readFile("datas.dat"), "Oyo 5 1 0 0\nLagos 7 1 1 0\n");
  files.set("datas.dat", oyo_lagos);
  const std::string again = bodyOf(get("/lists/1"));
  ASSERT_EQ(statusOf(saveFrom(again, {{"s1-total", "5"}})), 303);
  const std::string kept = bodyOf(saveFrom(again, {{"s1-total", "6"}}));
  // Ticking keep-s1-total makes the operator's 6 win over the file's 5.
  EXPECT_EQ(statusOf(saveFrom(kept, {}, {"keep-s1-total"})), 303);
  EXPECT_EQ(readFile("datas.dat"), "Oyo 6 1 0 0\nLagos 2 1 1 0\n") << "mine kept";
  // A value typed into the field after the conflict is what was typed
  // last: it wins over the tick.
  files.set("datas.dat", oyo_lagos);
  const std::string third = bodyOf(get("/lists/1"));
  ASSERT_EQ(statusOf(saveFrom(third, {{"s1-total", "5"}})), 303);
  const std::string retyped = bodyOf(saveFrom(third, {{"s1-total", "6"}}));
  // A field retyped to 8 wins over the ticked 6.
  EXPECT_EQ(statusOf(saveFrom(retyped, {{"s1-total", "8"}}, {"keep-s1-total"})), 303);
  EXPECT_EQ(readFile("datas.dat"), "Oyo 8 1 0 0\nLagos 2 1 1 0\n") << "typed last";

  // A form that does not say what it showed (an older page) saves only
  // over the version it was filled from.
  files.set("datas.dat", oyo_lagos);
  // These bodies carry only a version and one field. The first names the file's version and saves
  // 8; the second names the same, now outdated, version and is refused, not merged.
  EXPECT_EQ(statusOf(exchange(post("/lists/1", kHost + kSameOrigin,
                                   "version=" + contentVersion(oyo_lagos) + "&s1-total=8"))),
            303);
  EXPECT_EQ(statusOf(exchange(post("/lists/1", kHost + kSameOrigin,
                                   "version=" + contentVersion(oyo_lagos) + "&s1-total=9"))),
            409);
  EXPECT_EQ(readFile("datas.dat"), "Oyo 8 1 0 0\nLagos 2 1 1 0\n");
}

// The facility form merges the same way.
TEST_F(SiteTest, TwoTabsOfTheFacilityFormMerge) {
  files.set("Recs-Loc.dat", "");
  const std::string empty = bodyOf(get("/facility"));
  const std::vector<std::pair<std::string, std::string>> all = {
      {"a1", "Kano"}, {"a2", "Clinic"}, {"a3", "Hospital"},
      {"a4", "Park"}, {"a5", "Office"}, {"a6", "10/12/2026"}};
  // The first save fills all six answers of an empty record file.
  ASSERT_EQ(statusOf(exchange(post("/facility", kHost + kSameOrigin, formFrom(empty, all)))), 303);
  const std::string page = bodyOf(get("/facility"));
  // Two saves from the same page change different answers (a1 and a4), so both land.
  EXPECT_EQ(
      statusOf(exchange(post("/facility", kHost + kSameOrigin, formFrom(page, {{"a1", "Oyo"}})))),
      303);
  EXPECT_EQ(statusOf(exchange(
                post("/facility", kHost + kSameOrigin, formFrom(page, {{"a4", "Garden"}})))),
            303);
  const std::string saved = readFile("Recs-Loc.dat");
  EXPECT_NE(saved.find(":: Oyo"), std::string::npos) << saved;
  EXPECT_NE(saved.find(":: Garden"), std::string::npos) << saved;
  // a1 was already changed to Oyo since this page was served, so Lagos is a conflict, offered with
  // keep mine.
  const std::string conflict =
      exchange(post("/facility", kHost + kSameOrigin, formFrom(page, {{"a1", "Lagos"}})));
  EXPECT_EQ(statusOf(conflict), 409);
  EXPECT_NE(bodyOf(conflict).find("keep mine: Lagos"), std::string::npos);
}

// A save that finds another save under way is answered at once, 503 with
// Retry-After, nothing saved; one that failed past its point of no return
// never says nothing was saved.
TEST_F(SiteTest, AFailedSaveIsAnsweredAsWhatMendsIt) {
  files.set("datas.dat", "Sokoto 1 1 0 0\n");
  const std::string form = listForm(1, versionOn(bodyOf(get("/lists/1"))), "11");
  // kBusy makes the save find another save under way; the answer is 503 with Retry-After 1 while
  // GET pages still answer.
  files.setSaveOutcome(MemoryFileSystem::SaveOutcome::kBusy);
  const std::string busy = exchange(post("/lists/1", kHost + kSameOrigin, form));
  EXPECT_EQ(statusOf(busy), 503);
  EXPECT_NE(busy.find("\r\nRetry-After: 1\r\n"), std::string::npos) << busy;
  EXPECT_NE(bodyOf(busy).find("another save in this folder"), std::string::npos);
  EXPECT_EQ(statusOf(get("/lists/1")), 200);  // the pages go on answering
  EXPECT_EQ(readFile("datas.dat"), "Sokoto 1 1 0 0\n");
  // Resets the save outcome so the refusals below fail only through the file's oddity.
  files.setSaveOutcome(MemoryFileSystem::SaveOutcome::kAsAsked);

  // A file another program holds open is 423, Locked, until it lets go; a
  // file census may not write is 500. Either says why.
  const struct {
    MemoryFileSystem::Oddity oddity;
    int status;
    std::string why;
  } refusals[] = {
      {MemoryFileSystem::Oddity::kHeld, 423, std::string(kOpenInAnotherProgram)},
      {MemoryFileSystem::Oddity::kReadOnly, 500, errorText(EACCES)},
  };
  for (const auto& r : refusals) {
    // The oddity is set on datas.dat itself; the held file must answer 423 and the read-only file
    // 500, each saying why.
    files.set("datas.dat", "Sokoto 1 1 0 0\n", r.oddity);
    const std::string refused = exchange(post("/lists/1", kHost + kSameOrigin, form));
    EXPECT_EQ(statusOf(refused), r.status) << r.why;
    EXPECT_NE(bodyOf(refused).find("cannot be saved: " + r.why), std::string::npos) << r.why;
  }
  files.set("datas.dat", "Sokoto 1 1 0 0\n");

  // Recorded in the history, a save is of several files, decided once its
  // journal is committed.
  files.setSaveOutcome(MemoryFileSystem::SaveOutcome::kFailsWhenDecided);
  // The recorder's clock returns a fixed time. Attaching it through RecordingSaves makes a save of
  // several files that is decided once its journal is committed.
  HistoryRecorder recorder(SaveWay::kServe, "ada", [] { return std::time_t{1}; });
  const RecordingSaves recorded(files, recorder);
  // A new Site is built after the recorder is attached.
  Site recording{files, kKeys};
  const std::string decided = exchangeOnce(recording, post("/lists/1", kHost + kSameOrigin, form));
  EXPECT_EQ(statusOf(decided), 500);
  // kFailsWhenDecided fails after the point of no return, so the answer must not say nothing was
  // saved and instead says the next start finishes it.
  EXPECT_EQ(bodyOf(decided).find("Nothing was saved"), std::string::npos);
  EXPECT_NE(bodyOf(decided).find("the next start of census finishes it"), std::string::npos);
}

TEST_F(SiteTest, FacilityAnswersAreOneWordEachAsTheDialogueSavesThem) {
  std::istringstream in("Kano Clinic Hospital Park Office 2026-12-10\n");
  std::ostringstream out;
  std::ostringstream errors;
  Console console(in, out, errors);
  MemoryFileSystem dialogue_files;
  enterFacilityRecord(dialogue_files, console);

  const std::string good =
      "version=absent&a1=Kano&a2=Clinic&a3=Hospital&a4=Park&a5=Office&a6=2026-12-10";
  std::string blank = good;
  // "Green+Park" decodes to "Green Park", two words in one answer. It is refused at field a4 with
  // the typed value shown again, and no file is written.
  blank.replace(blank.find("Park"), 4, "Green+Park");
  const std::string refused = exchange(post("/facility", kHost + kSameOrigin, blank));
  EXPECT_EQ(statusOf(refused), 422);
  EXPECT_NE(
      bodyOf(refused).find("id=\"a4-error\">one word only: the file keeps one word per answer"),
      std::string::npos);
  EXPECT_NE(bodyOf(refused).find("value=\"Green Park\""), std::string::npos);
  EXPECT_FALSE(fileExists("Recs-Loc.dat"));

  EXPECT_EQ(statusOf(exchange(post("/facility", kHost + kSameOrigin, good))), 303);
  // One-word answers saved from the form match the dialogue's file byte for byte.
  EXPECT_EQ(readFile("Recs-Loc.dat"), dialogue_files.get("Recs-Loc.dat").value());
  EXPECT_NE(bodyOf(get("/facility")).find("value=\"Hospital\""), std::string::npos);

  // The same answers again are no save: nothing is written, and the page
  // says so.
  const std::size_t saves = files.saves();
  std::string again = good;
  // Replaces "version=absent" with the version the facility page now carries, so the same answers
  // meet the file as it is.
  again.replace(0, std::string("version=absent").size(),
                "version=" + versionOn(bodyOf(get("/facility"))));
  const std::string unchanged = exchange(post("/facility", kHost + kSameOrigin, again));
  EXPECT_NE(unchanged.find("Location: " + kRoot + "/facility?unchanged\r\n"), std::string::npos)
      << unchanged;
  // The save counter is unchanged: an unchanged form reaches no save at all.
  EXPECT_EQ(files.saves(), saves);
}

// One file part named field inside boundary XyZ; more, such as a version part, goes in front of
// it.
std::string multipart(const std::string& field, const std::string& content,
                      const std::string& more = "") {
  return more + "--XyZ\r\nContent-Disposition: form-data; name=\"" + field +
         "\"; filename=\"f.csv\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--XyZ--\r\n";
}

std::string postMultipart(const std::string& target, const std::string& body) {
  return "POST " + kRoot + target + " HTTP/1.1\r\n" + kHost + kSameOrigin +
         "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(SiteTest, AnImportShowsWhatWouldChangeAndAppliesItAsOneSave) {
  files.set("Loc-datas0.dat", "Kebi 1 1 0 0\nZamfara 2 1 1 0\nKatsina 3 1 2 0\nJigawa 4 2 2 0\n");
  // Only Zamfara differs from the file, 2 1 1 0 against 20 10 10 0: total, male and female change
  // and youth stays 0, hence 3 figures.
  const std::string csv =
      "list,label,total,male,female,youth\n3,Kebi,1,1,0,0\n3,Zamfara,20,10,10,0\n"
      "3,Katsina,3,1,2,0\n3,Jigawa,4,2,2,0\n";
  const std::string preview = exchange(postMultipart("/import", multipart("file", csv)));
  ASSERT_EQ(statusOf(preview), 200) << preview;
  const std::string page = bodyOf(preview);
  EXPECT_NE(page.find("3 figures would change"), std::string::npos) << page;
  EXPECT_NE(page.find("<td data-label=\"State\">Zamfara</td><td data-label=\"Figure\">total</td>"
                      "<td class=\"n\" data-label=\"Old &rarr; new\">2 &rarr; 20</td>"),
            std::string::npos);
  // The preview writes nothing; the file still starts with the Kebi line.
  EXPECT_EQ(readFile("Loc-datas0.dat").substr(0, 13), "Kebi 1 1 0 0\n");

  const std::string mark = "name=\"version3\" value=\"";
  const std::size_t at = page.find(mark) + mark.size();
  // The version of list 3 is read as the 64 characters after the version3 mark.
  const std::string version = page.substr(at, 64);
  const std::string version_part =
      "--XyZ\r\nContent-Disposition: form-data; name=\"version3\"\r\n\r\n" + version + "\r\n";
  // The apply sends the same CSV under field name csv, after the version part it was previewed
  // against.
  const std::string applied =
      exchange(postMultipart("/import/apply", multipart("csv", csv, version_part)));
  EXPECT_EQ(statusOf(applied), 303) << applied;
  EXPECT_NE(applied.find("Location: " + kRoot + "/import?saved=3\r\n"), std::string::npos);
  EXPECT_NE(bodyOf(get("/import?saved=3")).find("Saved as one: <a href=\"lists/3\"><code>"),
            std::string::npos);
  EXPECT_NE(readFile("Loc-datas0.dat").find("Zamfara 20 10 10 0\n"), std::string::npos);

  // Applying the same preview again: the file is no longer what it showed.
  EXPECT_EQ(statusOf(exchange(postMultipart("/import/apply", multipart("csv", csv, version_part)))),
            409);
  // A header with only list and label has no figure columns and is refused with 422.
  const std::string bad = exchange(postMultipart("/import", multipart("file", "list,label\n")));
  EXPECT_EQ(statusOf(bad), 422);
  EXPECT_NE(bodyOf(bad).find("the header has no column"), std::string::npos);
}

// The page of a list is kept between requests, and shown anew once the
// file changes by any hand.
TEST_F(SiteTest, AListPageFollowsEveryChangeOfItsFile) {
  files.set("datas.dat", "Oyo 1 1 0 0\n");
  EXPECT_NE(bodyOf(get("/lists/1")).find("aria-label=\"Oyo total\" value=\"1\""),
            std::string::npos);
  // The same request twice: the kept page must still show the file's value.
  EXPECT_NE(bodyOf(get("/lists/1")).find("aria-label=\"Oyo total\" value=\"1\""),
            std::string::npos);
  // Changing the file directly, with no save through the site, must still show the new total 2.
  files.set("datas.dat", "Oyo 2 1 1 0\n");
  EXPECT_NE(bodyOf(get("/lists/1")).find("aria-label=\"Oyo total\" value=\"2\""),
            std::string::npos);
  files.remove("datas.dat");
  EXPECT_NE(bodyOf(get("/lists/1")).find("is not saved yet"), std::string::npos);
}

TEST_F(SiteTest, CheckFindingsLinkToTheirFieldsAndRows) {
  // The female figure is "x". The finding points at datas.dat:1:9, where 'x' is the ninth
  // character of "Oyo 1 1 x 0", and links to field s1-female.
  files.set("datas.dat", "Oyo 1 1 x 0\n");
  files.set("cens-stat.dat", std::string(150, '\n') + "1 2\n");
  const std::string page = bodyOf(get("/check"));
  EXPECT_NE(page.find("<a href=\"lists/1#s1-female\"><code>datas.dat:1:9: error: "),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("href=\"grid?page=2#row-151\""), std::string::npos) << page;
  const std::string grid = bodyOf(get("/grid?page=2"));
  EXPECT_NE(grid.find("<tr id=\"row-151\">"), std::string::npos);
  EXPECT_EQ(statusOf(get("/grid?page=3")), 404);
}

// A grid page shows its hundred rows and counts the rest without reading
// them.
TEST_F(SiteTest, AGridPageShowsItsRowsAndCountsAll) {
  std::string grid;
  // 250 lines "n 2" fill pages of 100, 100 and 50 rows, so page 4 answers 404.
  for (int line = 1; line <= 250; ++line) grid += std::to_string(line) + " 2\n";
  files.set("cens-stat.dat", grid);
  const std::string first = bodyOf(get("/grid"));
  EXPECT_NE(first.find("Rows 1 to 100 of 250."), std::string::npos) << first;
  // Row 100 is the last row of page 1, and its first cell holds 100, the line's own first number.
  EXPECT_NE(first.find("<tr id=\"row-100\"><th scope=\"row\">100</th><td class=\"n\">100</td>"),
            std::string::npos);
  EXPECT_EQ(first.find("row-101"), std::string::npos);
  const std::string last = bodyOf(get("/grid?page=3"));
  EXPECT_NE(last.find("Rows 201 to 250 of 250."), std::string::npos) << last;
  EXPECT_NE(last.find("<tr id=\"row-250\">"), std::string::npos);
  EXPECT_EQ(last.find("row-200\""), std::string::npos);
  EXPECT_EQ(statusOf(get("/grid?page=4")), 404);
}

// The exports for DHIS2 are downloads of what `census export` writes.
TEST_F(SiteTest, TheExportsForDhis2AreDownloads) {
  files.set("Loc-datas0.dat", "Kebi 1200 600 580 300\n");
  const std::string json = get("/export.dhis2.json");
  EXPECT_EQ(statusOf(json), 200);
  EXPECT_NE(json.find("Content-Type: application/json\r\n"), std::string::npos) << json;
  // The default mapping gives Kebi's line the org unit NG-KE in both export formats.
  EXPECT_NE(bodyOf(json).find("\"orgUnit\": \"NG-KE\""), std::string::npos);
  const std::string adx = get("/export.adx");
  EXPECT_EQ(statusOf(adx), 200);
  EXPECT_NE(adx.find("Content-Type: application/adx+xml; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(bodyOf(adx).find("<group orgUnit=\"NG-KE\""), std::string::npos);
  // A mapping file that is not valid JSON makes the export answer 500 and say so.
  files.set("census-dhis2.json", "{");
  const std::string refused = get("/export.adx");
  EXPECT_EQ(statusOf(refused), 500);
  EXPECT_NE(bodyOf(refused).find("not valid JSON"), std::string::npos);
}

// A push's entry on the history page says the server's reasons whole,
// where the terminal's listing cuts its line.
TEST_F(SiteTest, TheHistoryPageShowsAPushsReasonsWhole) {
  ASSERT_TRUE(files.makeFolder("census-history", nullptr));
  const std::string reason =
      "Kebbi: Period: `2026` is after latest open future period: `2025` for data element: "
      "`POP_TOTAL`, which has no open future periods";
  SaveFailure failure;
  // A push recorded with a reason longer than a terminal line; the history page must show it
  // whole, up to the end of its list item.
  ASSERT_TRUE(recordPush(files, "ada", 1796895000, "https://hmis.ng",
                         "4 values of CENSUS_POP for 2026: 4 ignored; 0 of the 4 stored; " + reason,
                         {}, &failure));
  const std::string page = bodyOf(get("/history"));
  EXPECT_NE(page.find("0 of the 4 stored; Kebbi: Period: `2026` is after latest open future "
                      "period: `2025` for data element: `POP_TOTAL`, which has no open future "
                      "periods</li>"),
            std::string::npos)
      << page;
}

}  // namespace
}  // namespace census
