// Every state a save can leave behind: a save of three lists with its
// history entry, cut after each of its operations, by a kill (all done so
// far stays) or by a power cut (only what was flushed stays), then the next
// start. Each time every list is all old or all new, the history is in step
// with them, and nothing of the save is left.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/sha256.h"
#include "fakes/memory_primitives.h"
#include "records/history.h"
#include "save/transaction.h"
#include "test_support.h"

namespace census {
namespace {

const std::vector<std::string> kLists = {"datas.dat", "Loc-datas.dat", "Loc-datas0.dat"};

std::string oldContent(const std::string& name) { return name + " old\n"; }
std::string newContent(const std::string& name) { return name + " new\n"; }

// An entry of an earlier save, as a log holds it.
const std::string kEarlierEntry =
    "1\t2026-12-13T07:00:44Z\tdialogue\tada\tRecs-Loc.dat\t-\t" + std::string(64, 'a') + "\n";

// The folder before the save: the three lists and a history with the log
// given (which the save appends its entry to where it is not empty).
void layOut(MemoryPrimitives& disk, const std::string& log) {
  disk.set("census-history", "", MemoryPrimitives::Kind::kFolder);
  disk.set("census-history/log", log);
  for (const std::string& name : kLists) disk.set(name, oldContent(name));
}

// Saves the three lists as an import does; false where it was cut short.
bool save(MemoryPrimitives& disk) {
  std::vector<FileReplacement> saves;
  for (const std::string& name : kLists) saves.push_back({name, newContent(name)});
  const std::unique_ptr<FileSystem> files = makeSavingFileSystem(disk);
  Recorded recording(*files, SaveWay::kImport);
  SaveFailure failure;
  return replaceFiles(recording, saves, &failure);
}

// The names a whole save leaves: the lists, the history and, where the save
// is there, the contents it kept.
std::vector<std::string> namesAfter(bool saved) {
  std::vector<std::string> names = {"Loc-datas.dat", "Loc-datas0.dat", "census-history"};
  if (saved) {
    for (const std::string& name : kLists) {
      names.push_back("census-history/" + sha256Hex(oldContent(name)));
      names.push_back("census-history/" + sha256Hex(newContent(name)));
    }
  }
  names.push_back("census-history/log");
  names.push_back("datas.dat");
  std::sort(names.begin(), names.end());
  return names;
}

// A save of three lists with its history entry, killed or its power cut
// after each of its operations, then started again: every list is all old
// or all new, with the log's entry in step (invariants 1, 2 and 3).
TEST(SaveCut, EveryCutEndsAllOldOrAllNewWithTheHistoryInStep) {
  for (const auto& [power_cut, earlier] :
       {std::pair{false, ""}, std::pair{true, ""}, std::pair{false, kEarlierEntry.c_str()},
        std::pair{true, kEarlierEntry.c_str()}}) {
    const std::string before(earlier);
    int cuts = 0;
    for (int operations = 0;; ++operations) {
      SCOPED_TRACE((power_cut ? "power cut after " : "kill after ") + std::to_string(operations) +
                   " operations, " + (before.empty() ? "a new log" : "a log with an entry"));
      MemoryPrimitives disk;
      layOut(disk, before);
      disk.stopAfter(operations);
      if (save(disk)) break;  // the save ended before the cut
      ++cuts;
      if (power_cut) {
        disk.restartAfterPowerCut();
      } else {
        disk.restartAfterKill();
      }
      makeSavingFileSystem(disk)->recoverSaves();

      const bool saved = disk.file(kLists[0]) == newContent(kLists[0]);
      for (const std::string& name : kLists) {
        EXPECT_EQ(disk.file(name), saved ? newContent(name) : oldContent(name)) << name;
      }
      const std::string log = disk.file("census-history/log").value_or("<missing>");
      if (saved) {
        EXPECT_TRUE(log.starts_with(before)) << log;
        EXPECT_TRUE(log.substr(before.size()).starts_with(before.empty() ? "1\t" : "2\t")) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), before.empty() ? 1 : 2) << log;
      } else {
        EXPECT_EQ(log, before);
      }
      EXPECT_EQ(disk.names(), namesAfter(saved));
    }
    EXPECT_GT(cuts, 10);  // every operation of the save was a place to cut
  }
}

// A pull's save, and a push's entry, with the base of the exchange it
// sets, cut after each of its operations: the lists, the log's entry and
// the base are all old or all new together, the base's appended line never
// without its entry (invariants 1 and 3).
TEST(SaveCut, ABaseSetWithASaveIsCutWithItAndNeverApart) {
  const std::string base_before =
      "1\thttps://hmis.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t300\t-\n";
  const BaseUpdate base{{"https://hmis.ng", "CENSUS_POP", "2026"},
                        {{{"NG-KE", "POP_YOUTH", "-"}, 310, "2026-12-13T10:00:00.000+0000"}}};
  for (const auto& [power_cut, earlier, pushed] :
       {std::tuple{false, base_before, false}, std::tuple{true, base_before, false},
        std::tuple{false, std::string(), false}, std::tuple{false, base_before, true},
        std::tuple{true, base_before, true}}) {
    int cuts = 0;
    for (int operations = 0;; ++operations) {
      SCOPED_TRACE((power_cut ? "power cut after " : "kill after ") + std::to_string(operations) +
                   " operations" + (earlier.empty() ? ", no base yet" : "") +
                   (pushed ? ", a push" : ", a pull"));
      MemoryPrimitives disk;
      layOut(disk, kEarlierEntry);
      if (!earlier.empty()) disk.set("census-history/exchanged", earlier);
      disk.stopAfter(operations);
      std::vector<FileReplacement> saves;
      for (const std::string& name : kLists) saves.push_back({name, newContent(name)});
      {
        const std::unique_ptr<FileSystem> files = makeSavingFileSystem(disk);
        Recorded recording(*files, SaveWay::kPull);
        SaveTransaction pull(recording);
        for (const FileReplacement& list : saves) pull.replace(list.name, list.content);
        setBaseWhenLocked(pull, base);
        SaveFailure failure;
        if (pushed ? recordPush(*files, "ada", 0, "https://hmis.ng", "1 updated", base, &failure)
                   : pull.commit(&failure)) {
          break;
        }
      }
      ++cuts;
      if (power_cut) {
        disk.restartAfterPowerCut();
      } else {
        disk.restartAfterKill();
      }
      makeSavingFileSystem(disk)->recoverSaves();

      const std::string log = disk.file("census-history/log").value_or("<missing>");
      const bool saved = log != kEarlierEntry;
      for (const std::string& name : kLists) {
        EXPECT_EQ(disk.file(name), saved && !pushed ? newContent(name) : oldContent(name)) << name;
      }
      const std::optional<std::string> exchanged = disk.file("census-history/exchanged");
      EXPECT_EQ(log, saved ? kEarlierEntry + log.substr(kEarlierEntry.size()) : kEarlierEntry);
      if (saved) {
        EXPECT_TRUE(
            log.substr(kEarlierEntry.size())
                .starts_with(std::string("2\t1970-01-01T00:00:00Z\t") + (pushed ? "push" : "pull")))
            << log;
        EXPECT_EQ(exchanged, earlier +
                                 "2\thttps://hmis.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_YOUTH\t-\t310\t"
                                 "2026-12-13T10:00:00.000+0000\n");
      } else if (earlier.empty()) {
        EXPECT_FALSE(exchanged.has_value()) << *exchanged;
      } else {
        EXPECT_EQ(exchanged, earlier);
      }
    }
    EXPECT_GT(cuts, pushed ? 4 : 10);
  }
}

// A start that finds a journal which is not census's own acts on none of
// it, in memory as on the disk (invariant 5).
TEST(SaveCut, AJournalThatIsNotCensussOwnIsSetAside) {
  const std::string header = "census save journal\n";
  const std::string commit = std::string("datas.dat\0.datas.dat.census-1-0.tmp\0commit\n", 44);
  const struct {
    const char* what;
    MemoryPrimitives::Kind kind;
    std::string text;
  } journals[] = {
      {"another user's", MemoryPrimitives::Kind::kForeignFile, header + commit},
      {"a FIFO", MemoryPrimitives::Kind::kFifo, ""},
      {"a link", MemoryPrimitives::Kind::kLink, ""},
      {"a folder", MemoryPrimitives::Kind::kFolder, ""},
      {"a path", MemoryPrimitives::Kind::kFile,
       header + std::string("/etc/passwd\0.passwd.census-1-0.tmp\0commit\n", 42)},
  };
  for (const auto& journal : journals) {
    SCOPED_TRACE(journal.what);
    MemoryPrimitives disk;
    disk.set("datas.dat", "old\n");
    disk.set(".datas.dat.census-1-0.tmp", "planted\n");
    disk.set(".census-save.journal", journal.text, journal.kind);
    std::vector<std::string> said;
    DiskOptions options;
    options.notice = [&](const std::string& line) { said.push_back(line); };
    makeSavingFileSystem(disk, std::move(options))->recoverSaves();
    EXPECT_EQ(disk.file("datas.dat"), "old\n");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("census: ignored a save journal that is not census's own: "))
        << said[0];
    EXPECT_FALSE(disk.file(".census-save.journal").has_value());
  }
}

}  // namespace
}  // namespace census
