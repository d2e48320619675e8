/*
 * Tests the DHIS2 page of the site. Each test writes a mapping for period 2026 and list 3's file,
 * then builds a Dhis2Reading whose fetch lambda returns prepared server answers. It drives a Site
 * with raw HTTP requests through exchange. A reading or push runs off the request's thread, so the
 * tests poll reading.state() until it is no longer under way before they look at the page. The
 * checks cover how the page compares the file, the last exchanged values and the server's values,
 * and what the take and push forms then write and send.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "records/dhis2_mapping.h"
#include "test_support.h"
#include "web/dhis2_reading.h"
#include "web/server.h"
#include "web/site.h"

namespace census {
namespace {

// The port 8642 must match the Host and Origin that exchange writes. The 32-character secret
// builds kRoot, so every request lands under the site's root.
const AccessKeys kKeys{8642, std::string(32, 'a')};
const std::string kRoot = "/s/" + std::string(32, 'a');

// Builds one dataValue JSON object for org unit NG-KE, period 2026 and the default combo; e.g.
// value("POP_YOUTH", "310") gives {"dataElement":"POP_YOUTH",...,"value":"310"}.
std::string value(const char* element, const char* figure) {
  return std::string(R"({"dataElement":")") + element +
         R"(","period":"2026","orgUnit":"NG-KE","categoryOptionCombo":"default","value":")" +
         figure + "\"}";
}

// Kebi of list 3 as a DHIS2 server holds it: its youth 310.
WebAnswer kebiOnTheServer() {
  WebAnswer answer;
  answer.status = 200;
  // The figures match the Kebi line that SetUp writes (1200 600 580 300) except youth, 310 against
  // 300, so exactly one figure differs.
  answer.body = R"({"dataSet":"CENSUS_POP","dataValues":[)" + value("POP_TOTAL", "1200") + "," +
                value("POP_MALE", "600") + "," + value("POP_FEMALE", "580") + "," +
                value("POP_YOUTH", "310") + "]}";
  return answer;
}

class Dhis2Page : public InMemory {
 protected:
  void SetUp() override {
    Dhis2Mapping mapping = defaultDhis2Mapping();
    // The period is set to 2026 to match the period of the served values and the request target
    // that is checked later.
    mapping.period = "2026";
    writeFile(std::string(kDhis2MappingFileName), dhis2MappingText(mapping));
    // This is list 3's file (the page links it as lists/3); the line holds total, male, female and
    // youth for Kebi.
    writeFile("Loc-datas0.dat", "Kebi 1200 600 580 300\n");
  }

  // Builds a whole HTTP/1.1 request under kRoot with the Host the keys expect, and hands it to
  // exchangeOnce for a single answer.
  std::string exchange(Site& site, const std::string& method, const std::string& target,
                       const std::string& body = "") {
    std::string request = method + " " + kRoot + target + " HTTP/1.1\r\nHost: 127.0.0.1:8642\r\n";
    // Only POSTs get an Origin and a form Content-Length taken from the body. The Origin names the
    // same host and port, which every POST needs; the stranger at the end of
    // TakesAndSendsAsPullAndPushDecide gets 403 with port 9000.
    if (method == "POST") {
      request +=
          "Origin: http://127.0.0.1:8642\r\nContent-Type: "
          "application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n";
    }
    // The blank line ends the headers; the body follows as is and is empty for a GET.
    return exchangeOnce(site, request + "\r\n" + body);
  }

  // The page once the reading under way has ended.
  std::string pageWhenRead(Site& site, const Dhis2Reading& reading) {
    while (reading.state().under_way) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return exchange(site, "GET", "/dhis2");
  }

  // The token string is the one expected in the ApiToken header and checked to be absent from the
  // page.
  Dhis2Server server{
      {true, "hmis.example.ng", 443, "", "https://hmis.example.ng"}, "d2pat_token0123", ""};
};

// Without a server the page says how to give one; reading is refused.
TEST_F(Dhis2Page, WithoutAServerSaysHowToGiveOne) {
  // A Site without a reading: the page names the command-line options and POST /dhis2/read answers
  // 409.
  Site site(files, kKeys);
  EXPECT_NE(exchange(site, "GET", "/dhis2").find("census serve --dhis2 URL --token-file FILE"),
            std::string::npos);
  EXPECT_TRUE(exchange(site, "POST", "/dhis2/read").starts_with("HTTP/1.1 409 "));
}

// A reading asks the server as pull does, and its answer is shown beside
// the lists as they are when the page is shown and the last exchange, each
// difference linked to its field with the side that changed it.
TEST_F(Dhis2Page, ShowsWhereTheServerAndTheListsDifferAsTheyAreNow) {
  // The log holds one earlier push and the exchanged record holds youth 300 as last exchanged.
  // With the file at 300 and the server at 310, the change is put on the server's side.
  ASSERT_TRUE(files.makeFolder("census-history", nullptr));
  writeFile("census-history/log",
            "1\t2026-12-01T09:00:00Z\tpush\tada\thttps://hmis.example.ng\t4 values: 4 imported\n");
  writeFile("census-history/exchanged",
            "1\thttps://hmis.example.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t300\t-\n");
  std::vector<WebPost> asked;
  // The fetch records each request so the test can check its target and header, and that the
  // server was asked only once.
  Dhis2Reading reading(server, std::chrono::seconds(30), [&](const WebPost& request) {
    asked.push_back(request);
    return kebiOnTheServer();
  });
  Site site(files, kKeys, nullptr, &reading);
  EXPECT_NE(exchange(site, "GET", "/dhis2").find("has not been read"), std::string::npos);

  // A read answers 303 back to /dhis2 at once; the fetch goes on afterwards, which is why
  // pageWhenRead waits.
  const std::string started = exchange(site, "POST", "/dhis2/read");
  EXPECT_TRUE(started.starts_with("HTTP/1.1 303 ")) << started;
  EXPECT_NE(started.find("Location: " + kRoot + "/dhis2\r\n"), std::string::npos) << started;
  std::string page = pageWhenRead(site, reading);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].target.starts_with("/api/dataValueSets?dataSet=CENSUS_POP&period=2026&"));
  // The token travels only as the last header, in the form "ApiToken <token>".
  EXPECT_EQ(asked[0].headers.back().second, "ApiToken d2pat_token0123");
  EXPECT_NE(page.find("4 values of <code>CENSUS_POP</code> for 2026"), std::string::npos) << page;
  EXPECT_NE(page.find("<strong>1 figure differs</strong>"), std::string::npos) << page;
  // The row links to field s1-youth of list 3. It shows here 300, last exchanged 300 and server
  // 310. Only the server moved from the last exchanged value, so Changed reads "on the server".
  EXPECT_NE(page.find("<tr><td data-label=\"File\"><a href=\"lists/3#s1-youth\"><code>"
                      "Loc-datas0.dat</code></a></td><td data-label=\"State\">Kebbi</td><td "
                      "data-label=\"Figure\">youth</td><td class=\"n\" data-label=\"Here\">300</td>"
                      "<td class=\"n\" data-label=\"Last exchanged\">300</td><td class=\"n\" "
                      "data-label=\"On the server\">310</td><td data-label=\"Changed\">on the "
                      "server</td></tr>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("d2pat_"), std::string::npos) << "the token is never shown";

  // The file now holds youth 310. A plain GET compares the kept reading with the file as it is now
  // and finds agreement, without a second fetch.
  writeFile("Loc-datas0.dat", "Kebi 1200 600 580 310\n");
  page = exchange(site, "GET", "/dhis2");
  EXPECT_NE(page.find("<strong>the server and the lists agree</strong>"), std::string::npos);
  EXPECT_EQ(asked.size(), 1u) << "showing the page does not read the server again";
}

// The page offers the decisions of pull --save and push, in their words:
// a figure changed on the server alone is taken, one changed on both sides
// is the operator's to tick; a push runs off the pages' thread and says
// what it sent.
TEST_F(Dhis2Page, TakesAndSendsAsPullAndPushDecide) {
  // Worked case: last exchanged female is 570 and youth is 300, the file holds 580 and 300, and
  // the server holds 590 and 310. Female changed on both sides and becomes a checkbox; youth
  // changed on the server alone and is taken without asking.
  ASSERT_TRUE(files.makeFolder("census-history", nullptr));
  writeFile("census-history/log",
            "1\t2026-12-01T09:00:00Z\tpush\tada\thttps://hmis.example.ng\t4 values: 4 imported\n");
  writeFile("census-history/exchanged",
            "1\thttps://hmis.example.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_FEMALE\t-\t570\t-\n"
            "1\thttps://hmis.example.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t300\t-\n");
  WebAnswer held;
  held.status = 200;
  held.body = R"({"dataSet":"CENSUS_POP","dataValues":[)" + value("POP_TOTAL", "1200") + "," +
              value("POP_MALE", "600") + "," + value("POP_FEMALE", "590") + "," +
              value("POP_YOUTH", "310") + "]}";
  std::vector<WebPost> sent;
  Dhis2Reading reading(server, std::chrono::seconds(30), [&](const WebPost& request) {
    // GETs read the data set. Every other request is a push, which is recorded and answered with a
    // summary of one value updated.
    if (request.method == "GET") return held;
    sent.push_back(request);
    WebAnswer summary;
    summary.status = 200;
    summary.body = R"({"status":"SUCCESS","description":"Import process completed",)"
                   R"("importCount":{"updated":1}})";
    return summary;
  });
  Site site(files, kKeys, nullptr, &reading);
  exchange(site, "POST", "/dhis2/read");
  std::string page = pageWhenRead(site, reading);
  EXPECT_NE(page.find("<input type=\"checkbox\" name=\"figure\" value=\"NG-KE:female\" "
                      "aria-label=\"Decide Kebbi female\"> on both sides: yours to decide"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("value=\"NG-KE:youth\""), std::string::npos) << "changed on the server alone";

  // A take with nothing ticked takes only youth (300 to 310) and leaves female at 580; the page
  // then repeats pull's words for both.
  EXPECT_TRUE(exchange(site, "POST", "/dhis2/take").starts_with("HTTP/1.1 303 "));
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 310\n");
  page = exchange(site, "GET", "/dhis2");
  EXPECT_NE(page.find("census pull: Kebbi, female is not taken (changed on both sides since "
                      "570): --take-theirs NG-KE:female takes the server&#39;s\n"
                      "census pull: Loc-datas0.dat saved as the server holds it\n"),
            std::string::npos)
      << page;
  // The take is recorded as exchange 2 with youth 310.
  EXPECT_NE(
      readFile("census-history/exchanged")
          .find("2\thttps://hmis.example.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t310\t-\n"),
      std::string::npos);

  // The ticked field is NG-KE:female with its colon URL-encoded. The push sends the file's 580
  // over the server's 590 and runs like a reading, so pageWhenRead waits for it.
  EXPECT_TRUE(
      exchange(site, "POST", "/dhis2/push", "figure=NG-KE%3Afemale").starts_with("HTTP/1.1 303 "));
  page = pageWhenRead(site, reading);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find("\"value\": \"580\""), std::string::npos) << sent[0].body;
  EXPECT_NE(page.find("census push: Kebbi, female: 580 here sent over 590 on the server, as "
                      "chosen\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("1 value of CENSUS_POP for 2026 sent to https://hmis.example.ng: 1 updated"),
            std::string::npos)
      << page;
  EXPECT_NE(readFile("census-history/log").find("kept here over the server's: Kebbi, female"),
            std::string::npos);

  // A decision from another origin is refused, as every POST is.
  const std::string stranger =
      exchangeOnce(site, "POST " + kRoot +
                             "/dhis2/take HTTP/1.1\r\nHost: 127.0.0.1:8642\r\nOrigin: "
                             "http://127.0.0.1:9000\r\nContent-Length: 0\r\n\r\n");
  // Same host, but Origin port 9000 differs from 8642, so the take is refused before anything is
  // read.
  EXPECT_TRUE(stranger.starts_with("HTTP/1.1 403 ")) << stranger;
}

// What stands in the way is said on the page: the server's refusal, the
// folder's mapping.
TEST_F(Dhis2Page, SaysWhyTheServerCouldNotBeRead) {
  WebAnswer refused;
  refused.status = 401;
  refused.body = R"({"httpStatus":"Unauthorized","status":"ERROR","message":"Unauthorized"})";
  // Every fetch answers 401. The page then shows an alert that says the token was not let in.
  Dhis2Reading reading(server, std::chrono::seconds(30), [&](const WebPost&) { return refused; });
  Site site(files, kKeys, nullptr, &reading);
  exchange(site, "POST", "/dhis2/read");
  const std::string page = pageWhenRead(site, reading);
  EXPECT_NE(page.find("class=\"problem\" role=\"alert\">The reading of "), std::string::npos);
  EXPECT_NE(page.find("did not let the token in (401 Unauthorized"), std::string::npos) << page;

  // A mapping whose dataSet is a number cannot be used. The read is refused at once with 409
  // naming the mapping file, and no reading starts.
  writeFile(std::string(kDhis2MappingFileName), "{\"dataSet\": 7}");
  const std::string unread = exchange(site, "POST", "/dhis2/read");
  EXPECT_TRUE(unread.starts_with("HTTP/1.1 409 ")) << unread;
  EXPECT_NE(unread.find("census-dhis2.json"), std::string::npos) << unread;
}

// One reading at a time; one under way is stopped as the reading goes, as
// census serve stops, and waited for.
TEST_F(Dhis2Page, OneReadingAtATimeAndAStopEndsIt) {
  // These are atomics because the fetch writes them on the reading's thread while the test thread
  // reads them.
  std::atomic<int> fetches = 0;
  std::atomic<bool> stopped = false;
  {
    // The fetch blocks until its stop token is requested (giving up after 60 s), then reports a
    // cancellation.
    Dhis2Reading reading(server, std::chrono::seconds(30), [&](const WebPost& request) {
      ++fetches;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!request.stop.stop_requested() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      stopped = request.stop.stop_requested();
      return webFailure(WebFailure::kCancelled, "stopped");
    });
    Site site(files, kKeys, nullptr, &reading);
    exchange(site, "POST", "/dhis2/read");
    // A second read while the first is under way starts no fetch; fetches stays 1.
    exchange(site, "POST", "/dhis2/read");
    const std::string page = exchange(site, "GET", "/dhis2");
    EXPECT_NE(page.find("Reading the server since "), std::string::npos) << page;
    EXPECT_EQ(page.find("<button"), std::string::npos) << "no second reading is offered";
  }
  // This check runs after the block has ended site and reading. It relies on the end of the
  // reading having requested the stop and waited for the fetch to return.
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace census
