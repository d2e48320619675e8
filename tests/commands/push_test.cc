#include "commands/push.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/exit_status.h"
#include "commands/history.h"
#include "records/history.h"
#include "test_support.h"

namespace census {
namespace {

TEST(Dhis2Address, OnlyHttpsOrLoopbackHttpWithoutSecretsOrQueries) {
  const struct {
    const char* url;
    const char* said;  // the address as said and recorded, or a part of the problem
    bool fine;
  } cases[] = {
      {"https://dhis2.example.org", "https://dhis2.example.org", true},
      {"HTTPS://DHIS2.Example.org:443/dhis//", "https://dhis2.example.org/dhis", true},
      {"https://10.0.0.5:8443", "https://10.0.0.5:8443", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", true},
      {"http://dhis2.example.org", "plain http:// goes to 127.0.0.1 only", false},
      {"http://localhost", "plain http:// goes to 127.0.0.1 only", false},
      {"ftp://dhis2.example.org", "must begin with https://", false},
      {"dhis2.example.org", "must begin with https://", false},
      {"https://admin:district@dhis2.example.org", "holds a user name or password", false},
      {"https://dhis2.example.org/api?x=1", "holds a query or a fragment", false},
      {"https://dhis2.example.org#top", "holds a query or a fragment", false},
      {"https://dhis2.example.org:0", "is no number from 1 to 65535", false},
      {"https://dhis2.example.org:99999", "is no number from 1 to 65535", false},
      {"https://dhis2.example.org:", "is no number from 1 to 65535", false},
      {"https://", "is no host name", false},
      {"https://dhis2 example.org", "is no host name", false},
      {"https://[::1]", "is no host name", false},
      {"https://dhis2.example.org/api/", "https://dhis2.example.org", true},
      {"https://dhis2.example.org/dhis/api", "https://dhis2.example.org/dhis", true},
      {"https://dhis2.example.org/a b", "holds characters a URL does not", false},
      {"https://dhis2.example.org/\r\nX-Evil: 1", "holds characters a URL does not", false},
  };
  for (const auto& c : cases) {
    std::string problem;
    const std::optional<Dhis2Address> address = parseDhis2Address(c.url, &problem);
    EXPECT_EQ(address.has_value(), c.fine) << c.url << ": " << problem;
    const std::string said = address ? address->url : problem;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.url << ": " << said;
  }
}

TEST(ImportSummary, ReadInBothShapesOfDhis2) {
  const struct {
    const char* what;
    const char* body;
    bool summary;
    long long imported, updated, ignored;
    std::size_t conflicts;
  } cases[] = {
      {"the summary itself",
       R"({"responseType":"ImportSummary","status":"SUCCESS",
           "importCount":{"imported":4,"updated":3,"ignored":0,"deleted":0}})",
       true, 4, 3, 0, 0},
      {"wrapped as a response, with conflicts",
       R"({"httpStatus":"Conflict","status":"ERROR","response":{"status":"WARNING",
           "importCount":{"imported":1,"updated":0,"ignored":2},
           "conflicts":[{"object":"NG-ZA","value":"Org unit not found"},{"value":"no object"},7]}})",
       true, 1, 0, 2, 2},
      {"conflicts that name the values by their places",
       R"({"status":"WARNING","importCount":{"imported":3,"ignored":1},
           "conflicts":[{"object":"x","indexes":[3,"4"],"value":"Value must be positive"}]})",
       true, 3, 0, 1, 1},
      {"counts that are no numbers count none",
       R"({"importCount":{"imported":"4","updated":null}})", true, 0, 0, 0, 0},
      {"no counts", R"({"status":"OK"})", false, 0, 0, 0, 0},
      {"no JSON", "<html>Log in</html>", false, 0, 0, 0, 0},
      {"a list", "[1, 2]", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ImportSummary> summary = parseImportSummary(c.body);
    ASSERT_EQ(summary.has_value(), c.summary) << c.what;
    if (!summary) continue;
    EXPECT_EQ(summary->imported, c.imported) << c.what;
    EXPECT_EQ(summary->updated, c.updated) << c.what;
    EXPECT_EQ(summary->ignored, c.ignored) << c.what;
    EXPECT_EQ(summary->conflicts.size(), c.conflicts) << c.what;
  }
}

WebAnswer answered(int status, std::string body, std::string location = "") {
  WebAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.location = std::move(location);
  return answer;
}

class Push : public InMemory {
 protected:
  void SetUp() override {
    writeFile("Loc-datas0.dat", "Kebi 1200 600 580 300\n");
    ASSERT_TRUE(files.makeFolder("census-history", nullptr));
  }

  int push(const std::string& url, bool dry_run = false, const std::string& token_file = "") {
    const PushRequest request{url,      dry_run, token_file, "", "2026", std::chrono::seconds(30),
                              keep_mine};
    out.str("");
    errors.str("");
    // The read before the push meets what the push would meet, but for
    // an answer to the push itself: then it finds what the server holds.
    const WebPoster poster = [this](const WebPost& post) {
      if (post.method == "GET") {
        asked.push_back(post);
        const bool answers_both =
            answer.failure != WebFailure::kNone || (answer.status != 200 && answer.status != 409);
        return read_answer ? *read_answer : answers_both ? answer : answered(200, held);
      }
      sent.push_back(post);
      return answer;
    };
    return runPush(files, request, poster, "ada", out, errors);
  }

  WebAnswer answer =
      answered(200, R"({"status":"SUCCESS","importCount":{"imported":4,"updated":0,"ignored":0}})");
  std::string held = R"({"dataSet":"CENSUS_POP"})";  // what the server holds: nothing
  std::optional<WebAnswer> read_answer;              // the read's own answer, where given
  std::vector<std::string> keep_mine;                // --keep-mine
  std::vector<WebPost> asked;
  std::vector<WebPost> sent;
  std::ostringstream out;
  std::ostringstream errors;
};

// A push the server answered is one entry of the history, of its own
// shape, which lists, reads back and cannot be restored.
TEST_F(Push, AnAnsweredPushIsRecordedAndListedButNotRestored) {
  ASSERT_EQ(push("https://dhis2.example.org/dhis/"), kExitSuccess) << errors.str();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, "dhis2.example.org");
  EXPECT_EQ(sent[0].target, "/dhis/api/dataValueSets?idScheme=CODE");
  EXPECT_NE(sent[0].body.find("\"orgUnit\": \"NG-KE\""), std::string::npos);
  EXPECT_EQ(out.str(),
            "census push: 4 values of CENSUS_POP for 2026 sent to https://dhis2.example.org/dhis: "
            "4 imported\n");
  const std::string log = readFile("census-history/log");
  EXPECT_NE(log.find("\tpush\tada\thttps://dhis2.example.org/dhis\t4 values of CENSUS_POP for "
                     "2026: 4 imported\n"),
            std::string::npos)
      << log;

  const History history = readHistory(files);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_TRUE(history.bad_lines.empty());
  EXPECT_EQ(describeEntry(files, history.entries[0]).substr(25),
            "push  ada  sent to https://dhis2.example.org/dhis: 4 values of CENSUS_POP for 2026: 4 "
            "imported");

  // The next save numbers on from it.
  ASSERT_EQ(push("https://dhis2.example.org"), kExitSuccess);
  EXPECT_EQ(readHistory(files).entries.back().number, 2u);

  std::ostringstream restored;
  std::ostringstream said;
  EXPECT_EQ(runRestore(files, "1", {}, false, restored, said), kExitUsage);
  EXPECT_NE(said.str().find("changed no file here"), std::string::npos);
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 300\n");
}

// What is not recorded: a dry run, a push that got no answer, one without
// a history kept, and nothing is sent where no figure is saved.
TEST_F(Push, OnlyAnAnsweredRealPushIsRecordedAndAnEmptyOneIsNotSent) {
  EXPECT_EQ(push("https://dhis2.example.org", true), kExitSuccess);
  EXPECT_EQ(sent.back().target, "/api/dataValueSets?idScheme=CODE&dryRun=true");
  answer = webFailure(WebFailure::kCertificate, "certificate has expired");
  EXPECT_EQ(push("https://dhis2.example.org"), kExitUsage);
  EXPECT_EQ(errors.str(),
            "census: cannot push to https://dhis2.example.org: the server's certificate is not "
            "to be trusted: certificate has expired" +
                std::string(webPostTakesCaFile()
                                ? "; an office's own certificate authority is named with --ca-file"
                                : "; an office's own certificate authority goes into Windows' "
                                  "trusted root certificates (certutil -user -addstore Root "
                                  "FILE)") +
                "\n");
  EXPECT_EQ(readFile("census-history/log"), "<missing>");

  files.removeEmptyFolder("census-history");
  answer = answered(200, R"({"importCount":{"imported":4}})");
  EXPECT_EQ(push("https://dhis2.example.org"), kExitSuccess);
  EXPECT_FALSE(files.folderExists("census-history"));

  writeFile("Loc-datas0.dat", "");
  const std::size_t asked = sent.size();
  EXPECT_EQ(push("https://dhis2.example.org"), kExitFailure);
  EXPECT_EQ(sent.size(), asked);
  EXPECT_EQ(errors.str(), "census: no figures are saved in the lists yet; nothing was sent\n");
}

// A push reads first what the server holds of the states it sends, and
// sends only what the server does not hold as the lists do, each value with
// the comment and follow-up mark the server keeps for it.
TEST_F(Push, SendsOnlyWhatTheServerDoesNotHoldAndKeepsItsCommentsAndMarks) {
  const auto value = [](const char* element, const char* figure, const char* more = "") {
    return std::string(R"({"dataElement":")") + element +
           R"(","period":"2026","orgUnit":"NG-KE","categoryOptionCombo":"default",)"
           R"("attributeOptionCombo":"default","value":")" +
           figure + "\"" + more + "}";
  };
  held = R"({"dataSet":"CENSUS_POP","dataValues":[)" +
         value("POP_TOTAL", "1200", R"(,"comment":"as counted")") + "," + value("POP_MALE", "600") +
         "," + value("POP_FEMALE", "999", R"(,"comment":"checked twice","followup":true)") + "]}";
  answer = answered(200, R"({"status":"SUCCESS","description":"Import process completed",)"
                         R"("importCount":{"imported":1,"updated":1}})");
  keep_mine = {"NG-KE:female"};  // no exchange yet tells which side changed it
  ASSERT_EQ(push("https://dhis2.example.org"), kExitSuccess) << errors.str();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target.substr(0, asked[0].target.find("&inputIdScheme")),
            "/api/dataValueSets?dataSet=CENSUS_POP&period=2026&orgUnit=NG-KE");
  ASSERT_EQ(sent.size(), 1u);
  const auto body = nlohmann::json::parse(sent[0].body);
  ASSERT_EQ(body["dataValues"].size(), 2u) << sent[0].body;
  EXPECT_EQ(body["dataValues"][0]["dataElement"], "POP_FEMALE");
  EXPECT_EQ(body["dataValues"][0]["value"], "580");
  EXPECT_EQ(body["dataValues"][0]["comment"], "checked twice");
  EXPECT_EQ(body["dataValues"][0]["followup"], true);
  EXPECT_EQ(body["dataValues"][1]["dataElement"], "POP_YOUTH");
  EXPECT_FALSE(body["dataValues"][1].contains("comment"));
  EXPECT_EQ(out.str(),
            "census push: Kebbi, female: 580 here sent over 999 on the server, as chosen\n"
            "census push: 2 values not sent: the server holds them as the lists do\n"
            "census push: 2 values of CENSUS_POP for 2026 sent to https://dhis2.example.org: 1 "
            "imported, 1 updated\n");

  // Where it holds them all, nothing is sent and nothing recorded.
  held = R"({"dataSet":"CENSUS_POP","dataValues":[)" + value("POP_TOTAL", "1200") + "," +
         value("POP_MALE", "600") + "," + value("POP_FEMALE", "580") + "," +
         value("POP_YOUTH", "300") + "]}";
  const std::string log = readFile("census-history/log");
  EXPECT_EQ(push("https://dhis2.example.org"), kExitSuccess);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(out.str(),
            "census push: the server holds all 4 values of CENSUS_POP for 2026 as the lists do; "
            "nothing was sent\n");
  EXPECT_EQ(readFile("census-history/log"), log);

  // A read the server refuses is no push.
  read_answer = answered(409, R"({"httpStatus":"Conflict","status":"ERROR","errorCode":"E2012",)"
                              R"("message":"User is not allowed to view org unit: `ouKebi`"})");
  EXPECT_EQ(push("https://dhis2.example.org"), kExitUsage);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_NE(errors.str().find("may not see every state census asks for"), std::string::npos)
      << errors.str();
}

// Each figure by what changed since the last exchange, its base: a push
// sends a figure changed here alone, or held here alone; never one changed
// on the server alone; one changed on both sides, or held differently with
// no exchange yet, only as the operator keeps it, else it exits 1. The
// values it sends and the server takes, and those found the same, become
// their base under the push's entry.
TEST_F(Push, SendsAFigureChangedHereAloneOrAsTheOperatorKeepsIt) {
  const struct {
    const char* what;
    const char* here;    // Kebi's youth in the list
    const char* server;  // on the server; nullptr: none
    const char* base;    // nullptr: no exchange yet
    std::vector<std::string> keep_mine;
    bool sent;
    int exit;
    std::string said;  // a line of what push says of it; "" for none
  } cases[] = {
      {"the same on both sides", "300", "300", "300", {}, false, kExitSuccess, ""},
      {"changed here", "320", "300", "300", {}, true, kExitSuccess, ""},
      {"changed on the server",
       "300",
       "310",
       "300",
       {},
       false,
       kExitSuccess,
       "census push: Kebbi, youth: changed on the server to 310 since your last exchange; not "
       "sent: census pull --save brings it here\n"},
      {"changed on both sides",
       "320",
       "310",
       "300",
       {},
       false,
       kExitFailure,
       "census push: Kebbi, youth: changed here to 320 and on the server to 310 since your last "
       "exchange (300); not sent: --keep-mine NG-KE:youth sends it\n"},
      {"changed on both sides, kept",
       "320",
       "310",
       "300",
       {"NG-KE:youth"},
       true,
       kExitSuccess,
       "census push: Kebbi, youth: 320 here sent over 310 on the server, as chosen\n"},
      {"kept as its state", "320", "310", "300", {"kebbi"}, true, kExitSuccess, ""},
      {"another figure kept", "320", "310", "300", {"NG-KE:male"}, false, kExitFailure, ""},
      {"no exchange yet",
       "320",
       "310",
       nullptr,
       {},
       false,
       kExitFailure,
       "census push: Kebbi, youth: 320 here, 310 on the server, and no exchange with it yet to "
       "tell which changed; not sent: --keep-mine NG-KE:youth sends it, census pull --save "
       "--take-theirs NG-KE:youth takes the server's\n"},
      {"no exchange yet, all kept", "320", "310", nullptr, {"all"}, true, kExitSuccess, ""},
      {"none on the server", "320", nullptr, "300", {}, true, kExitSuccess, ""},
      {"none on the server yet", "320", nullptr, nullptr, {}, true, kExitSuccess, ""},
      {"a zero the server did not keep", "0", nullptr, "0", {}, false, kExitSuccess, ""},
  };
  const auto value = [](const char* element, const char* figure) {
    return std::string(R"({"dataElement":")") + element +
           R"(","period":"2026","orgUnit":"NG-KE","categoryOptionCombo":"default",)"
           R"("value":")" +
           figure + R"(","lastUpdated":"2026-12-01T10:00:00.000+0000"})";
  };
  const std::string entry = "1\t2026-12-01T09:00:00Z\tpush\tada\thttps://dhis2.example.org\tx\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("Loc-datas0.dat", std::string("Kebi 1200 600 580 ") + c.here + "\n");
    writeFile("census-history/log", entry);
    writeFile("census-history/exchanged",
              c.base == nullptr ? ""
                                : std::string("1\thttps://dhis2.example.org\tCENSUS_POP\t2026\t"
                                              "NG-KE\tPOP_YOUTH\t-\t") +
                                      c.base + "\t-\n");
    held = R"({"dataSet":"CENSUS_POP","dataValues":[)" + value("POP_TOTAL", "1200") + "," +
           value("POP_MALE", "600") + "," + value("POP_FEMALE", "580") +
           (c.server == nullptr ? "" : "," + value("POP_YOUTH", c.server)) + "]}";
    answer = answered(200, R"({"status":"SUCCESS","importCount":{"updated":1}})");
    keep_mine = c.keep_mine;
    sent.clear();
    EXPECT_EQ(push("https://dhis2.example.org"), c.exit) << out.str() << errors.str();
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << out.str();
    if (!c.said.empty()) {
      EXPECT_NE(out.str().find(c.said), std::string::npos) << out.str();
    }
    const std::string base = readFile("census-history/exchanged");
    if (!c.sent) continue;
    EXPECT_EQ(nlohmann::json::parse(sent[0].body)["dataValues"].size(), 1u) << sent[0].body;
    // A decision is kept in the history with the push.
    EXPECT_EQ(readFile("census-history/log").find("; kept here over the server's: Kebbi, youth") !=
                  std::string::npos,
              !c.keep_mine.empty());
    // The three the server held so, with its stamp, and the one it took.
    EXPECT_TRUE(base.ends_with(std::string("2\thttps://dhis2.example.org\tCENSUS_POP\t2026\tNG-KE\t"
                                           "POP_YOUTH\t-\t") +
                               c.here + "\t-\n"))
        << base;
    EXPECT_NE(base.find("2\thttps://dhis2.example.org\tCENSUS_POP\t2026\tNG-KE\tPOP_MALE\t-\t600\t"
                        "2026-12-01T10:00:00.000+0000\n"),
              std::string::npos)
        << base;
  }
  // A folder without a history keeps no base: what differs is sent, and
  // that is said.
  files.remove("census-history/log");
  files.remove("census-history/exchanged");
  files.removeEmptyFolder("census-history");
  keep_mine.clear();
  sent.clear();
  held = R"({"dataSet":"CENSUS_POP","dataValues":[)" + value("POP_YOUTH", "310") + "]}";
  EXPECT_EQ(push("https://dhis2.example.org"), kExitSuccess);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_NE(out.str().find("census push: this folder keeps no history (census history --start "
                           "keeps one), so no exchange tells a figure changed here from one "
                           "changed on the server: 1 value sent over the server's\n"),
            std::string::npos)
      << out.str();

  keep_mine = {"Kebbi:height"};
  EXPECT_EQ(push("https://dhis2.example.org"), kExitUsage);
  EXPECT_NE(errors.str().find("'Kebbi:height' names no figure"), std::string::npos) << errors.str();
}

// What the server says decides the status: all taken 0, any refused 1,
// not let in or no summary 2; and it is said as what it concerns.
TEST_F(Push, TheServersAnswerDecidesTheStatus) {
  const std::string sent_line =
      "census push: 4 values of CENSUS_POP for 2026 sent to https://dhis2.example.org: ";
  const struct {
    int status;
    const char* body;
    const char* location;
    int exit;
    std::string said;
  } cases[] = {
      {200, R"({"status":"WARNING","importCount":{"imported":3,"ignored":1},
               "conflicts":[{"object":"NG-KE","value":"Period is locked"}]})",
       "", kExitFailure,
       sent_line + "3 imported, 1 ignored; 3 of the 4 stored\n  Kebbi (NG-KE): Period is locked\n"},
      {409, R"({"status":"WARNING","response":{"status":"WARNING",
               "importCount":{"imported":3,"ignored":1},
               "conflicts":[{"object":"x","indexes":[3],"value":"Value must be positive"}]}})",
       "", kExitFailure, "  Kebbi, youth: Value must be positive\n"},
      {200, R"({"status":"ERROR","description":"Data set not found","importCount":{}})", "",
       kExitFailure, sent_line + "the server refused the whole push: Data set not found\n"},
      {409,
       R"({"message":"Import failed","response":{"status":"ERROR","importCount":{"ignored":4}}})",
       "", kExitFailure, sent_line + "the server refused the whole push: Import failed\n"},
      // 2.43 on: every value stored counted as updated, with no
      // description; WARNING with 200 where some were refused, each named
      // by its index with no object; a whole push refused at the first id
      // not found, the value named in the reason.
      {200, R"({"status":"WARNING","response":{"status":"WARNING",
               "importCount":{"imported":0,"updated":3,"ignored":1,"deleted":0},
               "rejectedIndexes":[1],"conflicts":[{"objects":{"args":"1-0-INTEGER_POSITIVE"},
               "value":"Value #1 value `0` is no valid INTEGER_POSITIVE: value_not_positive_integer",
               "errorCode":"E8122","indexes":[1]}]}})",
       "", kExitFailure,
       sent_line + "3 stored, 1 ignored; 3 of the 4 stored\n  Kebbi, male: Value #1 value `0` "
                   "is no valid INTEGER_POSITIVE: value_not_positive_integer\n"},
      {409, R"({"status":"ERROR","message":"An error occurred, please check import summary.",
               "response":{"status":"ERROR","importCount":{"imported":0,"updated":0,"ignored":0},
               "conflicts":[{"objects":{"args":"2-NG-XX"},"errorCode":"E8107","indexes":[-1],
               "value":"Value #2 org unit not found: `NG-XX`"}]}})",
       "", kExitFailure,
       sent_line + "the server refused the whole push\n  Kebbi, female: Value #2 org unit not "
                   "found: `NG-XX`\n"},
      {200, R"({"status":"OK","response":{"status":"SUCCESS",
               "importCount":{"imported":0,"updated":4,"ignored":0,"deleted":0}}})",
       "", kExitSuccess, sent_line + "4 stored\n"},
      // A period type other than years is said as such.
      {409, R"({"status":"ERROR","response":{"status":"ERROR","importCount":{},
               "conflicts":[{"objects":{"args":"CENSUS_POP-[2026]"},"errorCode":"E8021",
               "value":"Data set CENSUS_POP not usable with period(s): `[2026]`",
               "indexes":[0,1,2,3]}]}})",
       "", kExitFailure,
       sent_line + "the server refused the whole push\n  Kebbi: Data set CENSUS_POP not usable "
                   "with period(s): `[2026]` (the data set takes no yearly figures)\n"},
      // A zero the server does not keep is deleted, and on the server as sent.
      {200, R"({"status":"SUCCESS","description":"Import process completed successfully",
               "importCount":{"imported":3,"deleted":1}})",
       "", kExitSuccess, sent_line + "3 imported, 1 deleted (zeros the server does not keep)\n"},
      // A legacy conflict names its object and the places of its values.
      {409, R"({"status":"WARNING","response":{"status":"WARNING",
               "description":"Import process completed successfully",
               "importCount":{"imported":0,"updated":0,"ignored":4},
               "conflicts":[{"object":"NG-KE","objects":{"organisationUnit":"NG-KE"},"errorCode":"E7617",
               "value":"Organisation unit: `abc` not in hierarchy of current user: `district`",
               "indexes":[0,1,2,3]}]}})",
       "", kExitFailure,
       sent_line + "4 ignored; 0 of the 4 stored\n  Kebbi (NG-KE): Organisation unit: `abc` not "
                   "in hierarchy of current user: `district`\n"},
      // From 2.40.3: a value sent as the server holds it already is ignored
      // with no conflict, status SUCCESS; it is on the server as sent.
      {200, R"({"status":"SUCCESS","importCount":{"imported":0,"updated":0,"ignored":4}})", "",
       kExitSuccess, sent_line + "4 unchanged\n"},
      {200, R"({"status":"WARNING","description":"Import process completed successfully",
               "importCount":{"updated":1,"ignored":3},
               "conflicts":[{"object":"NG-KE","indexes":[3],"value":"Period is locked"}]})",
       "", kExitFailure,
       sent_line + "1 updated, 2 unchanged, 1 ignored; 3 of the 4 stored\n"
                   "  Kebbi, youth: Period is locked\n"},
      {409, R"({"status":"ERROR","response":{"status":"ERROR","importCount":{"ignored":4},
               "conflicts":[{"value":"Value must be positive","indexes":[1]}]}})",
       "", kExitFailure,
       sent_line + "3 unchanged, 1 ignored; 3 of the 4 stored\n  Kebbi, male: Value must be "
                   "positive\n"},
      // A reason is said whole, however long.
      {200, R"({"status":"WARNING","importCount":{"imported":3,"ignored":1},
               "conflicts":[{"object":"NG-KE","indexes":[0],"value":"Period: `2026` is after latest open future period: `2025` for data element: `POP_TOTAL`, which has no open future periods"}]})",
       "", kExitFailure,
       "  Kebbi, total: Period: `2026` is after latest open future period: `2025` for data "
       "element: "
       "`POP_TOTAL`, which has no open future periods\n"},
      {409, "{}", "", kExitFailure, "status 409"},
      {401, R"({"httpStatus":"Unauthorized","message":"Account disabled"})", "", kExitUsage,
       "did not let the token in (401 Unauthorized: Account disabled)"},
      {403, "", "", kExitUsage, "may not do this (403 Forbidden)"},
      {404, "", "", kExitUsage, "there is no DHIS2 at that address"},
      {302, "", "https://dhis2.example.org/dhis-web-commons/security/login.action", kExitUsage,
       "the server asks to sign in: give --token-file\n"},
      {302, "", "/dhis-web-login/", kExitUsage, "the server asks to sign in"},
      {301, "", "https://dhis2.example.org/dhis/api/dataValueSets", kExitUsage,
       "a redirect to https://dhis2.example.org/dhis/api/dataValueSets: give the address"},
      {500, R"({"message":"Internal\u001b error"})", "", kExitUsage,
       "status 500: Internal\\e error"},
      {200, "<html>Log in</html>", "", kExitUsage, "no DHIS2 import summary"},
  };
  for (const auto& c : cases) {
    answer = answered(c.status, c.body, c.location);
    EXPECT_EQ(push("https://dhis2.example.org"), c.exit) << c.body;
    EXPECT_NE((out.str() + errors.str()).find(c.said), std::string::npos)
        << c.body << "\n"
        << out.str() << errors.str();
    EXPECT_EQ(out.str().find("0 imported"), std::string::npos) << out.str();
  }
  // The read before the push answered with no data value set: nothing sent.
  sent.clear();
  read_answer = answered(200, "<html>Log in</html>");
  EXPECT_EQ(push("https://dhis2.example.org"), kExitUsage);
  EXPECT_EQ(errors.str(),
            "census: cannot push to https://dhis2.example.org: the server's answer to the read of "
            "its figures is no DHIS2 data value set; is DHIS2 at that address?\n");
  EXPECT_TRUE(sent.empty());
  read_answer.reset();
  // A refusal is kept as one, never as values imported, with the server's
  // reasons whole.
  const std::string log = readFile("census-history/log");
  EXPECT_NE(log.find(": the server refused the whole push: "), std::string::npos);
  EXPECT_NE(log.find(": the server refused the whole push; Kebbi, female: Value #2 org unit not "
                     "found: `NG-XX`\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("which has no open future periods\n"), std::string::npos) << log;
}

// A token is one word of visible ASCII on a line of its own: nothing else
// may reach a header.
TEST_F(Push, TheTokenFileHoldsOneTokenAndTheTokenIsNeverSaid) {
  const std::filesystem::path token_file =
      std::filesystem::temp_directory_path() /
      ("census-token-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  const struct {
    std::string content;
    const char* header;  // "" where the file is refused; nullptr: the content's one line
  } cases[] = {
      {"d2pat_abc123\n", "ApiToken d2pat_abc123"},
      {"d2pat_abc123\r\n", "ApiToken d2pat_abc123"},
      {"d2pat_abc123", "ApiToken d2pat_abc123"},
      {"\xEF\xBB\xBF"
       "d2pat_abc123\r\n",
       "ApiToken d2pat_abc123"},  // as Notepad saves it
      // As 2.41 and later make them by default: "d2p_", 44 letters and
      // digits, a checksum of six.
      {"d2p_" + std::string(44, 'x') + "0abc12\n", nullptr},
      {"abc123\n", ""},
      {"d2pat_\n", ""},
      {"d2p_\n", ""},
      {"d2p_abc_123\n", ""},
      {"d2pat_abc-123\n", ""},
      {"", ""},
      {"\n", ""},
      {"d2pat_abc\r\nX-Evil: 1\n", ""},
      {"two words\n", ""},
      {std::string(2000, 'a'), ""},
  };
  for (const auto& c : cases) {
    std::ofstream(token_file, std::ios::binary | std::ios::trunc) << c.content;
    std::filesystem::permissions(
        token_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    sent.clear();
    const int status = push("https://dhis2.example.org", false, token_file.string());
    const std::string header =
        c.header != nullptr ? c.header : "ApiToken " + c.content.substr(0, c.content.size() - 1);
    if (header.empty()) {
      EXPECT_EQ(status, kExitUsage) << c.content;
      EXPECT_TRUE(sent.empty()) << c.content;
      EXPECT_NE(errors.str().find("cannot be used"), std::string::npos) << errors.str();
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.content;
      EXPECT_EQ(sent[0].headers.back(), std::make_pair(std::string("Authorization"), header));
    }
    // No part of what the file holds is said (the refusal names the form
    // a token takes, never the text it found).
    for (const char* part : {"abc", "words", "Evil", "aaaa"}) {
      EXPECT_EQ((out.str() + errors.str()).find(part), std::string::npos) << part;
    }
  }
  std::filesystem::remove(token_file);
}

}  // namespace
}  // namespace census
