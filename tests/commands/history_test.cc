/*
 * Tests the save history. Each way of saving (dialogue, import, the web site and restore) adds a
 * numbered entry to census-history/log with the SHA-256 of each file before and after, and the
 * content is kept under census-history, named by its hash. runRestore puts files back from that
 * kept content. The HistoryTest fixture builds Recorded savers with a fixed time and drives the
 * dialogue, the listing and restore. Other tests cover a folder without a history, torn or
 * unreadable log lines, bounded save numbers, and kept contents that are damaged, unreadable or
 * missing.
 */
#include "commands/history.h"

#include <cerrno>
#include <functional>
#include <sstream>

#include "base/sha256.h"
#include "commands/check.h"
#include "commands/import.h"
#include "dialogue/pass_loop.h"
#include "test_support.h"
#include "web/server.h"
#include "web/site.h"

namespace census {
namespace {

// This is what the scripted dialogue leaves in Loc-datas0.dat, as the second test checks.
const std::string kList3 = "Kebi 1 1 0 0\nZamfara 2 1 1 0\nKatsina 3 2 1 0\nJigawa 4 2 2 0\n";
// Differs from kList3 only in Kebi's figures (10 5 5 0 against 1 1 0 0), so the import's entry
// lists exactly one changed state.
const std::string kCsv =
    "list,label,total,male,female,youth\n3,Kebi,10,5,5,0\n3,Zamfara,2,1,1,0\n"
    "3,Katsina,3,2,1,0\n3,Jigawa,4,2,2,0\n";

class HistoryTest : public InMemory {
 protected:
  // Every save made through this fixture gets the same fixed time, so every entry's time stamp is
  // predictable.
  Recorded recorder(SaveWay way) { return Recorded(files, way, 1796895000); }
  void startHere() {
    std::string reason;
    ASSERT_TRUE(startHistory(files, &reason)) << reason;
  }
  // Runs the whole interactive program on scripted input; its output is discarded, and only the
  // files and the history are checked.
  void dialogue(const std::string& input, Recorded&& recording) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream errors;
    runCensus(in, out, errors, platform, recording);
  }
  std::string historyText() {
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(runHistory(files, "", false, false, out, errors), kExitSuccess) << errors.str();
    return out.str();
  }
  // said joins out and errors, so a test can search for a message whichever stream carries it.
  int restore(const std::string& number, std::string* said = nullptr) {
    Recorded recording = recorder(SaveWay::kRestore);
    std::ostringstream out;
    std::ostringstream errors;
    const int status = runRestore(recording, number, {}, false, out, errors);
    if (said != nullptr) *said = out.str() + errors.str();
    return status;
  }
};

// Each way of saving leaves one entry: its number, time, way, user, and for
// each file the SHA-256 of what it held before and after.
TEST_F(HistoryTest, EveryWayOfSavingLeavesItsEntry) {
  // Five saves, in order: list 3 by dialogue, the facility record by dialogue, an import, a form
  // post through the web site, and a restore of save 4.
  startHere();
  dialogue("1\n6\n1 1 0 0\n2 1 1 0\n3 2 1 0\n4 2 2 0\n-1\n", recorder(SaveWay::kDialogue));
  dialogue("1\n10\nKano Clinic Hospital Park Office 10/12/2026\n-1\n",
           recorder(SaveWay::kDialogue));
  {
    Recorded recording = recorder(SaveWay::kImport);
    std::ostringstream out;
    std::ostringstream errors;
    ASSERT_EQ(importCsv(recording, kCsv, "figures.csv", false, out, errors), kExitSuccess);
  }
  {
    Recorded recording = recorder(SaveWay::kServe);
    Site site(recording, {8642, std::string(32, 'a')});
    // The form's version is the SHA-256 of the list file as it stands now; each of the four states
    // then gets a total of 2 and 1 for each other figure.
    std::string body = "version=" + sha256Hex(readFile("Loc-datas0.dat"));
    for (int p = 1; p <= 4; ++p) {
      for (const char* f : {"total", "male", "female", "youth"}) {
        body += "&s" + std::to_string(p) + "-" + f + "=" + (std::string(f) == "total" ? "2" : "1");
      }
    }
    const std::string answer =
        exchangeOnce(site, "POST /s/" + std::string(32, 'a') +
                               "/lists/3 HTTP/1.1\r\nHost: 127.0.0.1:8642\r\nSec-Fetch-Site: "
                               "same-origin\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    // In 'HTTP/1.1 303 …' characters 9 to 11 hold the status code; 303 is the answer to a post
    // that was taken.
    ASSERT_EQ(answer.substr(9, 3), "303") << answer;
  }
  ASSERT_EQ(restore("4"), kExitSuccess);

  const History history = readHistory(files);
  ASSERT_EQ(history.entries.size(), 5u);
  const struct {
    std::string way;
    std::string file;
    bool made;
  } expected[] = {{"dialogue", "Loc-datas0.dat", true},
                  {"dialogue", "Recs-Loc.dat", true},
                  {"import", "Loc-datas0.dat", false},
                  {"serve", "Loc-datas0.dat", false},
                  {"restore", "Loc-datas0.dat", false}};
  for (std::size_t i = 0; i < 5; ++i) {
    const HistoryEntry& entry = history.entries[i];
    EXPECT_EQ(entry.number, i + 1);
    EXPECT_EQ(entry.way, expected[i].way) << i;
    EXPECT_EQ(entry.user, "ada");
    EXPECT_EQ(entry.time, "2026-12-10T09:30:00Z");
    ASSERT_EQ(entry.files.size(), 1u);
    EXPECT_EQ(entry.files[0].name, expected[i].file);
    // before is '-' where the file did not exist, which holds only for the two dialogue saves that
    // made their files.
    EXPECT_EQ(entry.files[0].before == "-", expected[i].made) << i;
    EXPECT_TRUE(readKeptContent(files, entry.files[0].after).has_value()) << i;
  }
  // Restoring save 4 puts back what the file held before that save, so the restore's after hash
  // equals save 4's before hash and matches the file now.
  EXPECT_EQ(history.entries[4].files[0].after, history.entries[3].files[0].before);
  EXPECT_EQ(sha256Hex(readFile("Loc-datas0.dat")), history.entries[4].files[0].after);
  // The listing compares figures state by state and names the state Kebbi, while the file label is
  // Kebi; youth, unchanged at 0, is left out.
  EXPECT_NE(historyText().find("3  2026-12-10T09:30:00Z  import  ada  Loc-datas0.dat: 1 state "
                               "changed: Kebbi total 1 \u2192 10, Kebbi male 1 \u2192 5, Kebbi "
                               "female 0 \u2192 5\n"),
            std::string::npos)
      << historyText();
}

TEST_F(HistoryTest, AFolderWithoutAHistoryStaysWithoutOneAfterDialogueSaves) {
  dialogue("1\n6\n1 1 0 0\n2 1 1 0\n3 2 1 0\n4 2 2 0\n1\n10\nA B C D E F\n-1\n",
           recorder(SaveWay::kDialogue));
  EXPECT_EQ(readFile("Loc-datas0.dat"), kList3);
  // Dialogue saves record nothing where no history was started.
  EXPECT_FALSE(files.folderExists("census-history"));
  EXPECT_FALSE(fileExists("census-history/log"));
  EXPECT_NE(historyText().find("no history is kept in this folder"), std::string::npos);
  // An import starts one.
  Recorded recording = recorder(SaveWay::kImport);
  std::ostringstream out;
  std::ostringstream errors;
  ASSERT_EQ(importCsv(recording, kCsv, "figures.csv", false, out, errors), kExitSuccess);
  EXPECT_EQ(readHistory(files).entries.size(), 1u);
}

// Saves, then each restored in turn, newest first: the files come back as
// they were before each, byte for byte, and a file that a save made is
// taken away again. Restoring a restore gives its files back.
TEST_F(HistoryTest, RestoringEachSaveInTurnGivesBackEveryFormerState) {
  startHere();
  // Both files are captured before each save, so each restore can be checked against them.
  std::vector<std::pair<std::string, std::string>> states;  // list 3 and facility, before each
  const std::string lists[] = {kList3, "Kebi 5 5 0 0\n", "Kebi 6 3 3 1\nZamfara 9 9 0 0\n"};
  for (const std::string& list : lists) {
    states.emplace_back(readFile("Loc-datas0.dat"), readFile("Recs-Loc.dat"));
    Recorded recording = recorder(SaveWay::kDialogue);
    // The facility file gets the first five characters of the list content, so both files change
    // with every save.
    const FileReplacement saves[] = {{.name = "Loc-datas0.dat", .content = list},
                                     {.name = "Recs-Loc.dat", .content = list.substr(0, 5)}};
    SaveFailure failure;
    ASSERT_TRUE(replaceFiles(recording, saves, &failure)) << failure.reason;
  }
  // Newest first: restoring save n must bring back states[n-1]. Each restore adds its own entry
  // after save 3, so the numbers asked for stay those of the three saves.
  for (std::size_t n = states.size(); n >= 1; --n) {
    ASSERT_EQ(restore(std::to_string(n)), kExitSuccess) << n;
    EXPECT_EQ(readFile("Loc-datas0.dat"), states[n - 1].first) << n;
    EXPECT_EQ(readFile("Recs-Loc.dat"), states[n - 1].second) << n;
  }
  // Save 1 made the list file, so restoring it removes the file.
  EXPECT_FALSE(fileExists("Loc-datas0.dat"));
  // The newest entry is the restore of save 1; restoring that restore brings back what save 1
  // wrote.
  const std::size_t last = readHistory(files).entries.back().number;
  ASSERT_EQ(restore(std::to_string(last)), kExitSuccess);
  EXPECT_EQ(readFile("Loc-datas0.dat"), lists[0]);
}

TEST_F(HistoryTest, ARestoreOfNoSuchSaveNamesTheRangeAndChangesNothing) {
  std::string said;
  // Without a history there is nothing to restore, and the status is usage.
  EXPECT_EQ(restore("1", &said), kExitUsage);
  EXPECT_NE(said.find("no history is kept in this folder"), std::string::npos);
  startHere();
  Recorded recording = recorder(SaveWay::kDialogue);
  const FileReplacement save{.name = "datas.dat", .content = "Oyo 1 1 0 0\n"};
  SaveFailure failure;
  ASSERT_TRUE(replaceFiles(recording, {&save, 1}, &failure));
  // Zero, a number past the last save, a negative, a non-number and a number too large for any
  // save all fail the same way, naming the range 1 to 1.
  for (const std::string number : {"0", "2", "-1", "x", "99999999999"}) {
    EXPECT_EQ(restore(number, &said), kExitUsage) << number;
    EXPECT_NE(said.find("the saves are numbered 1 to 1"), std::string::npos) << said;
  }
  // The refused restores changed no file and added no entry.
  EXPECT_EQ(readFile("datas.dat"), "Oyo 1 1 0 0\n");
  EXPECT_EQ(readHistory(files).entries.size(), 1u);
}

// A last line cut short is ignored, named by the check, and left out by the
// next save.
TEST_F(HistoryTest, ATornLastLineIsIgnoredNamedAndDropped) {
  startHere();
  Recorded recording = recorder(SaveWay::kDialogue);
  const FileReplacement save{.name = "datas.dat", .content = "Oyo 1 1 0 0\n"};
  SaveFailure failure;
  ASSERT_TRUE(replaceFiles(recording, {&save, 1}, &failure));
  // Appends the start of an entry 2 with no line end, as an interrupted write would leave it.
  files.set("census-history/log", readFile("census-history/log") + "2\t2026-12-10T1");
  EXPECT_EQ(readHistory(files).entries.size(), 1u);
  std::vector<std::string> findings;
  checkDataFiles(files, [&](const Finding& f) {
    if (f.rule == Rule::kTornHistory) findings.push_back(formatFinding(f));
  });
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].substr(0, 30), "census-history/log:2: warning:");
  ASSERT_TRUE(replaceFiles(recording, {&save, 1}, &failure));
  const History history = readHistory(files);
  // The next save rewrote the log without the torn part and numbered its own entry 2.
  EXPECT_EQ(history.torn_line, 0u);
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.entries[1].number, 2u);
}

// A line in the middle that is no entry, or whose number is not above the
// one before, is left out and named by the check; the numbers of new saves
// go on from the highest, and stop at the highest a save may have.
TEST_F(HistoryTest, LinesThatCannotBeReadAreFindingsAndNumbersStayBounded) {
  startHere();
  Recorded recording = recorder(SaveWay::kDialogue);
  const FileReplacement save{.name = "datas.dat", .content = "Oyo 1 1 0 0\n"};
  SaveFailure failure;
  ASSERT_TRUE(replaceFiles(recording, {&save, 1}, &failure));
  const std::string first = readFile("census-history/log");
  // tail is entry 1 from its first tab onward, so a number followed by tail is a copy of entry 1
  // under that number.
  const std::string tail = first.substr(first.find('\t'));
  // The garbage line is skipped while 7 still counts, so the next save is 8. A repeated 1 and the
  // too-large 1000000000 are skipped, so the next save is 2. 999999999 is accepted without a
  // finding, but it is the highest number allowed, so no further save can be made.
  const struct {
    std::string log;
    std::size_t next;  // the number of the next save; 0 where none may be made
    std::vector<std::string> findings;
  } cases[] = {
      {first + "garbage\n" + "7" + tail,
       8,
       {"census-history/log:2: error: this line of the "
        "history cannot be read: it is no entry"}},
      {first + "1" + tail,
       2,
       {"census-history/log:2: error: this line of the history cannot be "
        "read: its save number 1 is not above 1"}},
      {first + "1000000000" + tail, 2, {"census-history/log:2: error: this line"}},
      {first + "999999999" + tail, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    files.set("census-history/log", c.log);
    std::vector<std::string> findings;
    checkDataFiles(files, [&](const Finding& f) {
      if (f.rule == Rule::kHistoryLine) findings.push_back(formatFinding(f));
    });
    ASSERT_EQ(findings.size(), c.findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_TRUE(findings[i].starts_with(c.findings[i])) << findings[i];
    }
    // The same save is tried against each log; where it is refused, the log must be left byte for
    // byte as it was.
    const bool saved = replaceFiles(recording, {&save, 1}, &failure);
    EXPECT_EQ(saved, c.next != 0) << failure.reason;
    if (saved) {
      EXPECT_EQ(readHistory(files).entries.back().number, c.next);
    } else {
      EXPECT_EQ(failure.reason, "it holds the highest save number there may be");
      EXPECT_EQ(readFile("census-history/log"), c.log);
    }
  }
}

// A kept content that cannot be had is said as what is wrong with it, by
// the listing and by a restore, which then changes nothing.
TEST_F(HistoryTest, AKeptContentThatCannotBeHadIsSaidAsItIs) {
  startHere();
  Recorded recording = recorder(SaveWay::kDialogue);
  // After two saves, the content that stood before save 2 is kept under census-history, named by
  // its SHA-256.
  for (const std::string content : {"Oyo 1 1 0 0\n", "Oyo 2 1 1 0\n"}) {
    const FileReplacement save{.name = "datas.dat", .content = content};
    SaveFailure failure;
    ASSERT_TRUE(replaceFiles(recording, {&save, 1}, &failure));
  }
  const std::string kept = "census-history/" + sha256Hex("Oyo 1 1 0 0\n");
  const struct {
    const char* name;
    std::function<void()> make;
    std::string problem;
  } cases[] = {
      {"damaged", [&] { files.set(kept, "Oyo 9 9 9 9\n"); },
       "damaged (its SHA-256 is not its name)"},
      // As a backup or a virus scanner holds it open.
      {"held", [&] { files.set(kept, "Oyo 1 1 0 0\n", MemoryFileSystem::Oddity::kUnreadable); },
       "unreadable: " + errorText(EACCES)},
      {"missing", [&] { files.remove(kept); }, "missing"},
  };
  // The cases apply in turn: the kept file is altered, then given its right content but made
  // unreadable, then removed.
  for (const auto& c : cases) {
    c.make();
    std::string said;
    EXPECT_EQ(restore("2", &said), kExitFailure) << c.name;
    // kFolderSeparator is the platform's path separator, so the expected message matches on every
    // platform.
    EXPECT_NE(said.find(std::string("before save 2 in census-history") + kFolderSeparator + " is " +
                        c.problem + "; nothing was changed"),
              std::string::npos)
        << said;
    EXPECT_NE(historyText().find("datas.dat: changed (its kept contents are " + c.problem + ")"),
              std::string::npos)
        << historyText();
    // Each refused restore left save 2's content in place.
    EXPECT_EQ(readFile("datas.dat"), "Oyo 2 1 1 0\n") << c.name;
  }
}

}  // namespace
}  // namespace census
