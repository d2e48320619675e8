#include "commands/pull.h"

#include <algorithm>
#include <sstream>

#include "base/exit_status.h"
#include "commands/history.h"
#include "records/history.h"
#include "test_support.h"

namespace census {
namespace {

// A value as DHIS2 writes it in a data value set: the default combo named
// where the data element has no other.
std::string value(const char* element, const char* unit, const char* figure,
                  const char* combo = "default") {
  return std::string(R"({"dataElement":")") + element + R"(","period":"2026","orgUnit":")" + unit +
         R"(","categoryOptionCombo":")" + combo + R"(","value":")" + figure + "\"}";
}

// Kebi and Zamfara of list 3, as the lists hold them.
const std::string kKebi =
    value("POP_TOTAL", "NG-KE", "1200") + "," + value("POP_MALE", "NG-KE", "600") + "," +
    value("POP_FEMALE", "NG-KE", "580") + "," + value("POP_YOUTH", "NG-KE", "300");
const std::string kZamfara =
    value("POP_TOTAL", "NG-ZA", "900") + "," + value("POP_MALE", "NG-ZA", "490") + "," +
    value("POP_FEMALE", "NG-ZA", "410") + "," + value("POP_YOUTH", "NG-ZA", "200");

std::string dataValueSet(const std::string& values) {
  return R"({"dataSet":"CENSUS_POP","dataValues":[)" + values + "]}";
}

class Pull : public InMemory {
 protected:
  void SetUp() override {
    writeFile("Loc-datas0.dat", "Kebi 1200 600 580 300\nZamfara 900 490 410 200\n");
    ASSERT_TRUE(files.makeFolder("census-history", nullptr));
  }

  int pull(bool save = false) {
    out.str("");
    errors.str("");
    HistoryRecorder recorder(SaveWay::kPull, "ada", [] { return std::time_t{0}; });
    const RecordingSaves recording(files, recorder);
    const PullRequest request{"https://dhis2.example.org/api", save,       "", "", "2026",
                              std::chrono::seconds(30),        take_theirs};
    return runPull(
        files, request,
        [this](const WebPost& get) {
          asked.push_back(get);
          return answer;
        },
        out, errors);
  }

  void serverHolds(const std::string& values) {
    answer = WebAnswer{};
    answer.status = 200;
    answer.body = dataValueSet(values);
  }

  WebAnswer answer;
  std::vector<std::string> take_theirs;  // --take-theirs
  std::vector<WebPost> asked;
  std::ostringstream out;
  std::ostringstream errors;
};

// Where the server holds what the lists hold, pull says so and exits 0;
// it asks for the mapped data set, period and states in the mapping's
// schemes.
TEST_F(Pull, SaysWhereTheServerAndTheListsAgree) {
  serverHolds(kKebi + "," + kZamfara);
  EXPECT_EQ(pull(), kExitSuccess) << errors.str();
  EXPECT_EQ(out.str(),
            "census pull: 8 values of CENSUS_POP for 2026 read from https://dhis2.example.org: "
            "the server and the lists agree\n");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_TRUE(
      asked[0].target.starts_with("/api/dataValueSets?dataSet=CENSUS_POP&period=2026&orgUnit=NG-"))
      << asked[0].target;
  EXPECT_NE(asked[0].target.find("&orgUnit=NG-ZA&"), std::string::npos);
  EXPECT_NE(asked[0].target.find("&inputIdScheme=CODE&inputDataSetIdScheme=CODE&"
                                 "inputOrgUnitIdScheme=CODE&idScheme=CODE&"),
            std::string::npos)
      << asked[0].target;
  EXPECT_NE(asked[0].target.find("&categoryOptionComboIdScheme=CODE"), std::string::npos);
}

// 2.43 writes the period, or the org unit, asked for once at the head of
// the answer and leaves it out of each value: each value takes it from there.
TEST_F(Pull, AKeyGivenOnceAtTheHeadOfTheAnswerIsEveryValues) {
  const auto without = [](std::string values, const std::string& key) {
    for (std::size_t at; (at = values.find("\"" + key + "\":\"")) != std::string::npos;) {
      values.erase(at, values.find(',', at) + 1 - at);
    }
    return values;
  };
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"the period at the head", R"({"dataSet":"CENSUS_POP","period":"2026","dataValues":[)" +
                                     without(kKebi + "," + kZamfara, "period") + "]}"},
      {"the org unit at the head, a state each answer",
       R"({"dataSet":"CENSUS_POP","period":"2026","orgUnit":"NG-KE","dataValues":[)" +
           without(without(kKebi, "period"), "orgUnit") + "," + kZamfara + "]}"},
  };
  for (const auto& c : cases) {
    answer = WebAnswer{};
    answer.status = 200;
    answer.body = c.body;
    EXPECT_EQ(pull(), kExitSuccess) << c.name << "\n" << out.str() << errors.str();
    EXPECT_NE(out.str().find("8 values of CENSUS_POP for 2026"), std::string::npos) << c.name;
  }
}

// Each figure that differs is said, from either side; a value that is no
// whole number is shown as the server gave it; the status is 1.
TEST_F(Pull, SaysEachFigureThatDiffers) {
  serverHolds(value("POP_TOTAL", "NG-KE", "1200") + "," + value("POP_MALE", "NG-KE", "600") + "," +
              value("POP_FEMALE", "NG-KE", "580") + "," + value("POP_YOUTH", "NG-KE", "310") + "," +
              value("POP_TOTAL", "NG-LA", "5x") + "," + value("POP_TOTAL", "NG-XX", "1"));
  EXPECT_EQ(pull(), kExitFailure) << errors.str();
  EXPECT_EQ(out.str(),
            "datas.dat: Lagos: total: none here, '5x' on the server (on the server alone)\n"
            "Loc-datas0.dat: Kebbi: youth: 300 here, 310 on the server (no exchange with the "
            "server yet tells which changed)\n"
            "Loc-datas0.dat: Zamfara: total: 900 here, none on the server (here alone)\n"
            "Loc-datas0.dat: Zamfara: male: 490 here, none on the server (here alone)\n"
            "Loc-datas0.dat: Zamfara: female: 410 here, none on the server (here alone)\n"
            "Loc-datas0.dat: Zamfara: youth: 200 here, none on the server (here alone)\n"
            "census pull: 5 values of CENSUS_POP for 2026 read from https://dhis2.example.org: "
            "6 figures differ\n");  // NG-XX is no org unit of the mapping
}

// A figure the server writes with a decimal point and zeros after it is
// that whole number; a value with no figure (a comment alone) is none.
TEST_F(Pull, ReadsAWholeNumberWrittenAsADecimalAndNoFigureAsNone) {
  serverHolds(value("POP_TOTAL", "NG-KE", "1200.0") + "," + value("POP_MALE", "NG-KE", "600") +
              "," + value("POP_FEMALE", "NG-KE", "580.00") + "," + value("POP_YOUTH", "NG-KE", "") +
              "," + value("POP_YOUTH", "NG-KE", "300.5", "X") + "," + kZamfara);
  EXPECT_EQ(pull(), kExitFailure) << errors.str();
  EXPECT_EQ(out.str(),
            "Loc-datas0.dat: Kebbi: youth: 300 here, none on the server (here alone)\n"
            "census pull: 1 value of the mapped data elements under another category option "
            "combo or attribute option combo not read\n"
            "census pull: 7 values of CENSUS_POP for 2026 read from https://dhis2.example.org: "
            "1 figure differs\n");
}

// A pull asks for the states the lists hold, as a push sends them (a state
// office's token may see no other). With no exchange yet, --save takes no
// figure the two sides hold differently but those the operator chose, as
// one save of the way pull that restore undoes, and sets their base. A
// folder that holds none is filled from every mapped state the server
// holds whole.
TEST_F(Pull, SavesWhatTheOperatorTakesAndFillsAnEmptyFolderAndRestoreUndoesIt) {
  writeFile("datas.dat", "Oyo 1 1 0 0\n");
  const std::string kebi_changed =
      value("POP_TOTAL", "NG-KE", "1200") + "," + value("POP_MALE", "NG-KE", "600") + "," +
      value("POP_FEMALE", "NG-KE", "580") + "," + value("POP_YOUTH", "NG-KE", "310");
  const std::string katsina_and_jigawa =
      value("POP_TOTAL", "NG-KT", "70") + "," + value("POP_MALE", "NG-KT", "40") + "," +
      value("POP_FEMALE", "NG-KT", "30") + "," + value("POP_YOUTH", "NG-KT", "10") + "," +
      value("POP_TOTAL", "NG-JI", "50") + "," + value("POP_MALE", "NG-JI", "20") + "," +
      value("POP_FEMALE", "NG-JI", "30") + "," + value("POP_YOUTH", "NG-JI", "5");
  serverHolds(kebi_changed + "," + kZamfara);
  EXPECT_EQ(pull(true), kExitFailure) << errors.str() << out.str();
  ASSERT_FALSE(asked.empty());
  const std::string& target = asked[0].target;
  EXPECT_EQ(target.substr(0, target.find("&inputIdScheme")),
            "/api/dataValueSets?dataSet=CENSUS_POP&period=2026&orgUnit=NG-KE&orgUnit=NG-OY&"
            "orgUnit=NG-ZA");
  EXPECT_NE(out.str().find("census pull: Kebbi, youth is not taken (no exchange with the server "
                           "yet tells which changed): --take-theirs NG-KE:youth takes the "
                           "server's\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 300\nZamfara 900 490 410 200\n");
  EXPECT_EQ(readFile("census-history/log"), "<missing>");

  take_theirs = {"ng-ke:YOUTH"};
  EXPECT_EQ(pull(true), kExitSuccess) << errors.str() << out.str();
  EXPECT_NE(out.str().find("census pull: Loc-datas0.dat saved as the server holds it\n"),
            std::string::npos);
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 310\nZamfara 900 490 410 200\n");
  EXPECT_EQ(readFile("datas.dat"), "Oyo 1 1 0 0\n");  // the server holds none of Oyo's
  // The figures of the list written that the server holds as it does now.
  const std::string base = readFile("census-history/exchanged");
  EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 8) << base;
  EXPECT_NE(
      base.find("1\thttps://dhis2.example.org\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t310\t-\n"),
      std::string::npos)
      << base;

  const History history = readHistory(files);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].way, "pull");
  std::ostringstream said;
  std::ostringstream restore_errors;
  EXPECT_EQ(runRestore(files, "1", {}, false, said, restore_errors), kExitSuccess)
      << restore_errors.str();
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 300\nZamfara 900 490 410 200\n");
  // A restore leaves the base: the server still holds what was exchanged,
  // so the figure restored here is a change here.
  EXPECT_EQ(readFile("census-history/exchanged"), base);
  take_theirs.clear();
  EXPECT_EQ(pull(), kExitFailure);
  EXPECT_NE(out.str().find("Kebbi: youth: 300 here, 310 on the server (changed here)\n"),
            std::string::npos)
      << out.str();

  files.remove("Loc-datas0.dat");
  files.remove("datas.dat");
  serverHolds(kKebi + "," + kZamfara + "," + katsina_and_jigawa + "," +
              value("POP_TOTAL", "NG-LA", "9"));
  const std::size_t read = asked.size();
  EXPECT_EQ(pull(true), kExitFailure) << errors.str() << out.str();
  ASSERT_GT(asked.size(), read);
  EXPECT_NE(asked[read].target.find("&orgUnit=NG-AB&"), std::string::npos) << asked[read].target;
  EXPECT_EQ(readFile("Loc-datas0.dat"),
            "Kebi 1200 600 580 300\nZamfara 900 490 410 200\nKatsina 70 40 30 10\n"
            "Jigawa 50 20 30 5\n");
  EXPECT_EQ(readFile("datas.dat"), "<missing>");
  EXPECT_NE(out.str().find("census pull: datas.dat: Lagos not written: the server does not hold "
                           "every figure of it\n"),
            std::string::npos)
      << out.str();
}

// Each figure by what changed since the last exchange: pull says which
// side changed it; --save takes a figure changed on the server alone, one
// changed on both sides (or held differently with no exchange yet) only as
// the operator takes it, and never one changed here alone; the figures of
// a list written that the server holds as it does become their base.
TEST_F(Pull, SaysWhichSideChangedAFigureAndSavesWhatChangedOnTheServer) {
  const struct {
    const char* what;
    const char* server;  // Kebi's youth on the server; here it is 300
    const char* base;    // nullptr: no exchange yet
    std::vector<std::string> take_theirs;
    const char* side;
    const char* saved;  // Kebi's youth after --save
    int exit;
  } cases[] = {
      {"changed on the server", "310", "300", {}, "changed on the server", "310", kExitSuccess},
      {"changed here", "290", "290", {}, "changed here", "300", kExitSuccess},
      {"changed on both sides",
       "310",
       "305",
       {},
       "changed on both sides since 305",
       "300",
       kExitFailure},
      {"changed on both sides, taken",
       "310",
       "305",
       {"NG-KE:youth"},
       "changed on both sides since 305",
       "310",
       kExitSuccess},
      {"no exchange yet",
       "310",
       nullptr,
       {},
       "no exchange with the server yet tells which changed",
       "300",
       kExitFailure},
      {"no exchange yet, all taken",
       "310",
       nullptr,
       {"all"},
       "no exchange with the server yet tells which changed",
       "310",
       kExitSuccess},
      {"none on the server", nullptr, "300", {}, "here alone", "300", kExitSuccess},
  };
  const std::string kebi = value("POP_TOTAL", "NG-KE", "1200") + "," +
                           value("POP_MALE", "NG-KE", "600") + "," +
                           value("POP_FEMALE", "NG-KE", "580") + ",";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("Loc-datas0.dat", "Kebi 1200 600 580 300\nZamfara 900 490 410 200\n");
    writeFile("census-history/log",
              "1\t2026-12-01T09:00:00Z\tpush\tada\thttps://dhis2.example.org\tx\n");
    writeFile("census-history/exchanged",
              c.base == nullptr ? ""
                                : std::string("1\thttps://dhis2.example.org\tCENSUS_POP\t2026\t"
                                              "NG-KE\tPOP_YOUTH\t-\t") +
                                      c.base + "\t-\n");
    serverHolds(kebi + (c.server == nullptr ? "" : value("POP_YOUTH", "NG-KE", c.server) + ",") +
                kZamfara);
    take_theirs.clear();
    EXPECT_EQ(pull(), kExitFailure);
    EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1),
              std::string("Loc-datas0.dat: Kebbi: youth: 300 here, ") +
                  (c.server == nullptr ? "none" : c.server) + " on the server (" + c.side + ")\n");
    take_theirs = c.take_theirs;
    EXPECT_EQ(pull(true), c.exit) << out.str() << errors.str();
    EXPECT_EQ(readFile("Loc-datas0.dat"),
              std::string("Kebi 1200 600 580 ") + c.saved + "\nZamfara 900 490 410 200\n");
    const std::string base = readFile("census-history/exchanged");
    const bool written = std::string(c.saved) != "300";
    EXPECT_EQ(base.find("2\thttps://dhis2.example.org\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t" +
                        std::string(c.saved) + "\t-\n") != std::string::npos,
              written)
        << base;
    EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), (c.base != nullptr) + (written ? 8 : 0))
        << base;
  }
  take_theirs = {"Kebbi:height"};
  EXPECT_EQ(pull(true), kExitUsage);
  EXPECT_NE(errors.str().find("--take-theirs 'Kebbi:height' names no figure"), std::string::npos)
      << errors.str();
}

// A folder without a history keeps no base: --save takes what differs,
// says so, and the history starts with the save, and the base with it.
TEST_F(Pull, WithoutAHistorySaveTakesWhatDiffersAndSaysSo) {
  files.removeEmptyFolder("census-history");
  serverHolds(kKebi.substr(0, kKebi.rfind("300")) + "310\"}," + kZamfara);
  EXPECT_EQ(pull(true), kExitSuccess) << out.str() << errors.str();
  EXPECT_NE(out.str().find("census pull: this folder kept no history, so no exchange tells a "
                           "figure changed here from one changed on the server: every figure "
                           "that differs is taken; the history starts with this save\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 310\nZamfara 900 490 410 200\n");
  EXPECT_TRUE(readFile("census-history/exchanged").starts_with("1\thttps://"));
}

// A figure mapped without a combo is the value under the default category
// option combo and the default attribute option combo: the same data element
// disaggregated by sex, or a partner's entry under another attribute option
// combo, is counted as not read; a figure the answer holds twice is read as
// neither, and --save writes no list of its state.
TEST_F(Pull, OnlyTheFiguresOwnCombosAreReadAndNoneTwice) {
  const std::string partner = R"({"dataElement":"POP_TOTAL","period":"2026","orgUnit":"NG-KE",)"
                              R"("categoryOptionCombo":"default","attributeOptionCombo":)"
                              R"("PARTNER_A","value":"7"})";
  serverHolds(kKebi + "," + kZamfara + "," + value("POP_TOTAL", "NG-KE", "5", "MALE") + "," +
              partner);
  EXPECT_EQ(pull(true), kExitSuccess) << out.str() << errors.str();
  EXPECT_EQ(out.str(),
            "census pull: 2 values of the mapped data elements under another category option "
            "combo or attribute option combo not read\n"
            "census pull: 8 values of CENSUS_POP for 2026 read from https://dhis2.example.org: "
            "the server and the lists agree\n");

  serverHolds(kKebi + "," + kZamfara + "," + value("POP_YOUTH", "NG-KE", "310"));
  EXPECT_EQ(pull(true), kExitFailure);
  EXPECT_NE(out.str().find("Loc-datas0.dat: Kebbi: youth: 300 here, more than one value on the "
                           "server (no exchange"),
            std::string::npos)
      << out.str();
  take_theirs = {"Kebbi:youth"};
  EXPECT_EQ(pull(true), kExitFailure);
  EXPECT_NE(out.str().find("census pull: Kebbi, youth is not taken: the server holds more than "
                           "one value, no whole number\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 300\nZamfara 900 490 410 200\n");
}

// Where the mapping names combos by UID, the server's default combo is
// learned from its metadata, never guessed: a value under another combo is
// not read; where the server does not say, any combo is taken, and said.
TEST_F(Pull, UnderUidsTheDefaultComboIsLearnedFromTheServer) {
  writeFile("census-dhis2.json",
            R"({"dataSet": "pBOMPrpg1QX", "idScheme": "UID", "orgUnitIdScheme": "CODE",
                "orgUnits": {"NG-KE": "NG-KE", "NG-ZA": "NG-ZA"},
                "dataElements": {"total": {"dataElement": "a0000000001"},
                  "male": {"dataElement": "a0000000002"}, "female": {"dataElement": "a0000000003"},
                  "youth": {"dataElement": "a0000000004"}}})");
  const auto uid_value = [](const char* element, const char* unit, const char* figure,
                            const char* combo) {
    return std::string(R"({"dataElement":")") + element + R"(","period":"2026","orgUnit":")" +
           unit + R"(","categoryOptionCombo":")" + combo + R"(","value":")" + figure + "\"}";
  };
  std::string held;
  for (const char* unit : {"NG-KE", "NG-ZA"}) {
    const bool kebi = std::string(unit) == "NG-KE";
    held += uid_value("a0000000001", unit, kebi ? "1200" : "900", "HllvX50cXC0") + "," +
            uid_value("a0000000002", unit, kebi ? "600" : "490", "HllvX50cXC0") + "," +
            uid_value("a0000000003", unit, kebi ? "580" : "410", "HllvX50cXC0") + "," +
            uid_value("a0000000004", unit, kebi ? "300" : "200", "HllvX50cXC0") + ",";
  }
  held += uid_value("a0000000001", "NG-KE", "5", "Sex0000Male");
  const WebAnswer values = [&] {
    WebAnswer answer;
    answer.status = 200;
    answer.body = dataValueSet(held);
    return answer;
  }();
  for (const bool says : {true, false}) {
    SCOPED_TRACE(says ? "the server says its default" : "the server does not say");
    std::vector<std::string> targets;
    out.str("");
    errors.str("");
    const PullRequest request{"https://dhis2.example.org", false, "", "", "2026",
                              std::chrono::seconds(30)};
    const int status = runPull(
        files, request,
        [&](const WebPost& get) {
          targets.push_back(get.target);
          if (!get.target.starts_with("/api/categoryOptionCombos")) return values;
          WebAnswer answer;
          answer.status = says ? 200 : 404;
          answer.body = R"({"categoryOptionCombos":[{"id":"HllvX50cXC0"}]})";
          return answer;
        },
        out, errors);
    EXPECT_NE(std::find(targets.begin(), targets.end(),
                        "/api/categoryOptionCombos?filter=name%3Aeq%3Adefault&fields=id&paging="
                        "false"),
              targets.end());
    if (says) {
      EXPECT_EQ(status, kExitSuccess) << out.str() << errors.str();
      EXPECT_NE(out.str().find("1 value of the mapped data elements under another"),
                std::string::npos)
          << out.str();
    } else {
      EXPECT_EQ(status, kExitFailure) << out.str() << errors.str();
      EXPECT_NE(out.str().find("census pull: the server does not say which category option "
                               "combo is its default"),
                std::string::npos);
      EXPECT_NE(out.str().find("Kebbi: total: 1200 here, more than one value on the server"),
                std::string::npos)
          << out.str();
    }
  }
}

// What is no data value set is the errors of push: status 2, said.
TEST_F(Pull, AnAnswerThatIsNoDataIsSaid) {
  const struct {
    int status;
    const char* body;
    const char* location;
    const char* said;
  } cases[] = {
      {302, "", "/dhis-web-login/", "the server asks to sign in: give --token-file"},
      {404, "", "", "404 Not Found for /api/dataValueSets"},
      {200, "<html>", "", "the server's answer is no DHIS2 data value set; is DHIS2 at that"},
      {200, R"({"dataValues":7})", "", "the server's answer is no DHIS2 data value set"},
  };
  for (const auto& c : cases) {
    answer = WebAnswer{};
    answer.status = c.status;
    answer.body = c.body;
    answer.location = c.location;
    EXPECT_EQ(pull(true), kExitUsage) << c.body;
    EXPECT_NE(errors.str().find(c.said), std::string::npos) << errors.str();
    EXPECT_EQ(readFile("Loc-datas0.dat"), "Kebi 1200 600 580 300\nZamfara 900 490 410 200\n");
  }
  // A server that holds nothing leaves the key out.
  answer.status = 200;
  answer.body = R"({"dataSet":"CENSUS_POP"})";
  EXPECT_EQ(pull(), kExitFailure);
  EXPECT_NE(out.str().find("0 values of CENSUS_POP"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace census
