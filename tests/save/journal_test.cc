// The journal's bytes as readJournal takes them: what journalText writes
// reads back as it was, a journal cut at any byte reads as one without the
// mark, and a text census did not write is refused, however close it is.
#include "save/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace census {
namespace {

using namespace std::string_literals;

const std::string kHeader = "census save journal\n";

bool sameFiles(const std::vector<JournalFile>& a, const std::vector<JournalFile>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].temporary != b[i].temporary ||
        a[i].appended != b[i].appended || a[i].length_before != b[i].length_before ||
        a[i].length_appended != b[i].length_appended) {
      return false;
    }
  }
  return true;
}

// A save of every kind of step: a replaced file, the log and the base
// appended to in place, a kept content removed.
const std::vector<JournalFile> kFiles = {
    {"datas.dat", ".datas.dat.census-4711-0.tmp"},
    {"census-history/log", "", true, 345120, 172},
    {"census-history/exchanged", "", true, 0, 96},
    {"census-history/" + std::string(64, 'a'), ""},
};

TEST(JournalText, ReadsBackAsItWasWritten) {
  for (const bool committed : {false, true}) {
    const std::string text = journalText(kFiles, committed);
    JournalPlan plan;
    EXPECT_EQ(readJournal(text, &plan), "") << text;
    EXPECT_EQ(plan.committed, committed);
    EXPECT_TRUE(sameFiles(plan.files, kFiles)) << text;
  }
  EXPECT_EQ(journalText(kFiles, true),
            kHeader + "datas.dat\0.datas.dat.census-4711-0.tmp\0"s +
                "census-history/log\0+345120+172\0"s + "census-history/exchanged\0+0+96\0"s +
                "census-history/" + std::string(64, 'a') + "\0\0commit\n"s);
}

// A journal is written front to back and flushed before its mark: cut at
// any byte, it is census's own, uncommitted, and names the files whose
// names were written whole, for their steps to be undone.
TEST(JournalText, ACutJournalIsOneWithoutTheMark) {
  const std::string whole = journalText(kFiles, true);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    JournalPlan plan;
    EXPECT_EQ(readJournal(whole.substr(0, length), &plan), "") << length;
    EXPECT_FALSE(plan.committed) << length;
    ASSERT_LE(plan.files.size(), kFiles.size()) << length;
    const std::vector<JournalFile> written(kFiles.begin(), kFiles.begin() + plan.files.size());
    EXPECT_TRUE(sameFiles(plan.files, written)) << length;
  }
}

TEST(JournalText, ATextCensusDidNotWriteIsRefused) {
  const struct {
    const char* what;
    std::string text;
    const char* said;
  } cases[] = {
      {"another program's file", "PK\3\4 a zip\n", "does not start as a census save journal"},
      {"a name up a folder", kHeader + "../victim\0\0commit\n"s, "no file a save writes here"},
      {"an absolute name", kHeader + "/etc/passwd\0\0commit\n"s, "no file a save writes here"},
      {"a name in a folder of its own", kHeader + "sub/datas.dat\0\0commit\n"s,
       "no file a save writes here"},
      {"the lock as a name", kHeader + ".census-save.lock\0\0commit\n"s,
       "no file a save writes here"},
      {"a kept content that is no SHA-256", kHeader + "census-history/abc\0\0commit\n"s,
       "no file a save writes here"},
      {"a kept content's digest in capitals",
       kHeader + "census-history/" + std::string(64, 'A') + "\0\0commit\n"s,
       "no file a save writes here"},
      {"an append to a data file", kHeader + "datas.dat\0+1+2\0commit\n"s, "no append to"},
      {"an append of no number", kHeader + "census-history/log\0+1+x\0commit\n"s, "no append to"},
      {"a temporary in another folder", kHeader + "datas.dat\0../x.tmp\0commit\n"s,
       "no temporary file of"},
      {"a temporary that is no temporary", kHeader + "datas.dat\0notes.txt\0commit\n"s,
       "no temporary file of"},
      {"a committed name cut short", kHeader + "datas.dat\0commit\n"s, "cut short"},
  };
  for (const auto& c : cases) {
    JournalPlan plan;
    const std::string said = readJournal(c.text, &plan);
    EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
  }
}

}  // namespace
}  // namespace census
