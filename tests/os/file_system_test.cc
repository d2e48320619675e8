/*
 * Runs the reading and saving code against the real disk inside a working folder: lines read
 * through TextFileReader, and files replaced through replaceFiles and SaveTransaction with stamps,
 * version checks and steps under the lock. Each test checks the contents that result and, through
 * folder, that no temporary, journal or lock file is left beside them. Tests that need POSIX
 * permissions, links or fifos run only off Windows, where one test checks the read-only attribute
 * instead.
 */
#include "save/file_system.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "records/text_file.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace census {
namespace {

namespace fs = std::filesystem;

class DiskFiles : public InWorkDir {
 protected:
  std::vector<std::string> linesOf(const std::string& name) {
    TextFileReader reader(*disk, name);
    std::vector<std::string> lines;
    // Each line is copied out of the view that nextLine hands back before the next call.
    for (std::string_view line; reader.nextLine(line);) lines.emplace_back(line);
    return lines;
  }

  // Saves these files as one save; returns the failure's text, "" where it worked.
  std::string save(std::vector<FileReplacement> files) {
    SaveFailure failure;
    if (replaceFiles(*disk, files, &failure)) return "";
    // The text joins the failing name and its reason, as "c.dat: " followed by the system's words.
    return failure.name + ": " + failure.reason;
  }

  // Every name in the folder, so that no leftover goes unseen.
  static std::vector<std::string> folder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted because directory order is unspecified, so that lists compare as written.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DiskFiles, ReadsLinesWithoutTheirLineEnds) {
  writeDiskFile("lf.dat", "a b\n\nc\r\n d\r\r\nlast");
  // A CR LF pair ends a line as LF does, while a lone CR before it stays in the line; a last line
  // with no end is still returned.
  EXPECT_EQ(linesOf("lf.dat"), (std::vector<std::string>{"a b", "", "c", " d\r", "last"}));
  writeDiskFile("ends.dat", "one\n");
  // A final line end adds no empty line after it.
  EXPECT_EQ(linesOf("ends.dat"), (std::vector<std::string>{"one"}));
}

TEST_F(DiskFiles, ReadsLinesLongerThanABlockAndAcrossBlocks) {
  // One 200000-byte line at each end and 30000 short CR LF lines in between make 30002 lines, the
  // last one without a line end.
  const std::string long_line(200000, 'x');
  std::string content;
  for (int i = 0; i < 30000; ++i) content += std::to_string(i) + "\r\n";
  writeDiskFile("long.dat", long_line + "\n" + content + long_line);
  const std::vector<std::string> lines = linesOf("long.dat");
  ASSERT_EQ(lines.size(), 30002u);
  EXPECT_EQ(lines.front(), long_line);
  EXPECT_EQ(lines[1], "0");
  EXPECT_EQ(lines[30000], "29999");
  EXPECT_EQ(lines.back(), long_line);
}

TEST_F(DiskFiles, MissingFilesAndDirectoriesCannotBeOpened) {
  fs::create_directory("dir.dat");
  // A missing file is no error and has no reason, while a folder opens as unreadable with the
  // system's own text.
  const TextFileReader missing(*disk, "missing.dat");
  EXPECT_EQ(missing.status(), OpenStatus::kMissing);
  EXPECT_EQ(missing.reason(), "");
  const TextFileReader directory(*disk, "dir.dat");
  EXPECT_EQ(directory.status(), OpenStatus::kUnreadable);
  EXPECT_EQ(directory.reason(), errorText(EISDIR));
  // Both read as no lines at all.
  for (const char* name : {"missing.dat", "dir.dat"}) {
    EXPECT_TRUE(linesOf(name).empty()) << name;
  }
}

// A stamp changes with every save, even of a content of the same size in
// the same tick, and not otherwise; a file changed just now is not settled.
TEST_F(DiskFiles, AStampTellsEverySaveApart) {
  EXPECT_FALSE(disk->stampOf("datas.dat").has_value());
  ASSERT_EQ(save({{.name = "datas.dat", .content = "Oyo 1 1 0 0\n"}}), "");
  const std::optional<FileStamp> first = disk->stampOf("datas.dat");
  ASSERT_TRUE(first.has_value());
  // Asking twice with no save in between gives the same stamp.
  EXPECT_EQ(disk->stampOf("datas.dat"), first);
  ASSERT_EQ(save({{.name = "datas.dat", .content = "Oyo 2 1 1 0\n"}}), "");
  EXPECT_NE(disk->stampOf("datas.dat"), first);
  // A file saved just now is not settled, but it is 3 seconds later, counted in nanoseconds.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  EXPECT_FALSE(disk->stampOf("datas.dat")->settled(now));
  EXPECT_TRUE(disk->stampOf("datas.dat")->settled(now + 3'000'000'000));
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(disk->stampOf("folder").has_value());
}

// What a step under the lock adds is saved with the files asked for, as
// one save; a step that fails changes nothing.
TEST_F(DiskFiles, WhatAStepUnderTheLockAddsIsOneSaveAndAFailedStepChangesNothing) {
  SaveTransaction save(*disk);
  save.replace("datas.dat", "Oyo 1 1 0 0\n");
  save.whenLocked("Recs-Loc.dat", [&](SaveTransaction& locked, SaveFailure*) {
    // The step runs before the file asked for is written, so it still finds datas.dat missing, and
    // the save writes "first".
    locked.replace("Recs-Loc.dat", disk->openForReading("datas.dat").status == OpenStatus::kMissing
                                       ? "first\n"
                                       : "again\n");
    return true;
  });
  SaveFailure failure;
  ASSERT_TRUE(save.commit(&failure)) << failure.reason;
  EXPECT_EQ(readDiskFile("datas.dat"), "Oyo 1 1 0 0\n");
  EXPECT_EQ(readDiskFile("Recs-Loc.dat"), "first\n");

  SaveTransaction refused(*disk);
  refused.replace("datas.dat", "Oyo 2 1 1 0\n");
  refused.whenLocked("census-history/log", [](SaveTransaction&, SaveFailure* failed) {
    *failed = {"census-history/log", "Input/output error"};
    return false;
  });
  EXPECT_FALSE(refused.commit(&failure));
  EXPECT_EQ(failure.name, "census-history/log");
  EXPECT_EQ(readDiskFile("datas.dat"), "Oyo 1 1 0 0\n");
  // Exactly the two data files remain, so the failed save left no temporary, journal or lock file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);
}

// The version a file was read as is checked once the lock is held: a
// change made while the save waited for it (here, by a step before the
// check) fails the save, which then changes nothing.
TEST_F(DiskFiles, AVersionIsCheckedUnderTheLock) {
  writeDiskFile("datas.dat", "Oyo 1 1 0 0\n");
  std::string read_as;
  std::string reason;
  ASSERT_TRUE(fileVersion(*disk, "datas.dat", &read_as, &reason)) << reason;
  SaveTransaction save(*disk);
  // Passing the version read makes the save require datas.dat to be unchanged.
  save.replace("datas.dat", "Oyo 2 1 1 0\n", read_as);
  save.replace("Recs-Loc.dat", "new\n");
  save.whenLocked("datas.dat", [](SaveTransaction&, SaveFailure*) {
    // Changes the file after the lock is held, as another writer might while the save waited.
    writeDiskFile("datas.dat", "Oyo 3 2 1 0\n");
    return true;
  });
  SaveFailure failure;
  EXPECT_FALSE(save.commit(&failure));
  EXPECT_TRUE(failure.changed());
  EXPECT_EQ(failure.name, "datas.dat");
  EXPECT_EQ(readDiskFile("datas.dat"), "Oyo 3 2 1 0\n");
  // The other file of the same save was not made either.
  EXPECT_EQ(folder(), (std::vector<std::string>{"datas.dat"}));
}

TEST_F(DiskFiles, SavesWholeAndLeavesNothingBehind) {
  EXPECT_EQ(save({{"new.dat", "line 1\nline 2\n"}}), "");
  EXPECT_EQ(readDiskFile("new.dat"), "line 1\nline 2\n");
  // The shorter content replaces the longer one whole, with nothing of the old tail kept.
  EXPECT_EQ(save({{"new.dat", "short\n"}, {"other.dat", "x\n"}}), "");
  EXPECT_EQ(readDiskFile("new.dat"), "short\n");
  EXPECT_EQ(readDiskFile("other.dat"), "x\n");
  EXPECT_EQ(folder(), (std::vector<std::string>{"new.dat", "other.dat"}));
}

TEST_F(DiskFiles, SeveralFilesAreReplacedAllOrNone) {
  writeDiskFile("a.dat", "old a\n");
  writeDiskFile("b.dat", "old b\n");
  fs::create_directory("c.dat");
  // One target being a folder fails the whole save before any file is replaced.
  EXPECT_EQ(save({{"a.dat", "new a\n"}, {"b.dat", "new b\n"}, {"c.dat", "new c\n"}}),
            "c.dat: " + errorText(EISDIR));
  EXPECT_EQ(readDiskFile("a.dat"), "old a\n");
  EXPECT_EQ(readDiskFile("b.dat"), "old b\n");
  EXPECT_EQ(folder(), (std::vector<std::string>{"a.dat", "b.dat", "c.dat"}));

  SaveFailure failure;
  SaveTransaction checked(*disk);
  checked.replace("a.dat", "new a\n");
  checked.replace("c.dat", "x\n");
  // check finds the same fault without saving anything.
  EXPECT_FALSE(checked.check(&failure));
  EXPECT_EQ(failure.name, "c.dat");
}

#ifndef _WIN32
TEST_F(DiskFiles, AReplacedFileKeepsItsPermissionBitsAndAReadOnlyOneIsKept) {
  writeDiskFile("kept.dat", "old\n");
  ::chmod("kept.dat", 0640);
  // The replacement takes the old file's 0640 rather than a default mode.
  EXPECT_EQ(save({{"kept.dat", "new\n"}}), "");
  struct stat info {};
  ASSERT_EQ(::stat("kept.dat", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // Read-only even to root, who may open it for writing all the same.
  writeDiskFile("read-only.dat", "old\n");
  ::chmod("read-only.dat", 0444);
  // The whole save fails, so kept.dat keeps its content from the earlier save.
  EXPECT_EQ(save({{"kept.dat", "newer\n"}, {"read-only.dat", "new\n"}}),
            "read-only.dat: " + errorText(EACCES));
  EXPECT_EQ(readDiskFile("kept.dat"), "new\n");
  EXPECT_EQ(readDiskFile("read-only.dat"), "old\n");
}

#else
TEST_F(DiskFiles, AFileMarkedReadOnlyIsSaidSoAndKept) {
  writeDiskFile("read-only.dat", "old\n");
  ASSERT_NE(SetFileAttributesW(L"read-only.dat", FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(save({{"read-only.dat", "new\n"}}),
            "read-only.dat: it is marked Read-only (clear Read-only in the file's Properties, "
            "then try again)");
  EXPECT_EQ(readDiskFile("read-only.dat"), "old\n");
  SetFileAttributesW(L"read-only.dat", FILE_ATTRIBUTE_NORMAL);
}
#endif

#ifndef _WIN32
TEST_F(DiskFiles, AFolderThatTakesNoNewFilesFailsTheCheckBeforeTheSave) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
  fs::create_directory("locked");
  writeDiskFile("locked/datas.dat", "old\n");
  ::chmod("locked", 0555);
  SaveFailure failure;
  SaveTransaction checked(*disk);
  checked.replace("locked/datas.dat", "new\n");
  // The check alone reports EACCES, before anything is written.
  EXPECT_FALSE(checked.check(&failure));
  EXPECT_EQ(failure.reason, errorText(EACCES));
  ::chmod("locked", 0755);
}

TEST_F(DiskFiles, ASymbolicLinkIsWrittenThroughAndStays) {
  fs::create_directory("office");
  writeDiskFile("office/datas.dat", "old\n");
  fs::create_symlink("office/datas.dat", "datas.dat");
  // The dangling link is made before its target folder exists, and the folder only after it, yet
  // the save must write through it.
  fs::create_symlink("nowhere/yet.dat", "dangling.dat");
  fs::create_directory("nowhere");
  EXPECT_EQ(save({{"datas.dat", "new\n"}, {"dangling.dat", "made\n"}}), "");
  // The links stay links, and their targets hold the new content.
  EXPECT_TRUE(fs::is_symlink("datas.dat"));
  EXPECT_EQ(readDiskFile("office/datas.dat"), "new\n");
  EXPECT_EQ(readDiskFile("nowhere/yet.dat"), "made\n");
  EXPECT_EQ(fs::directory_iterator("office")->path().filename(), "datas.dat");
}

TEST_F(DiskFiles, AnOutputThatIsNoRegularFileIsWrittenIntoNeverReplaced) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  // A fifo is never replaced, so the save fails with this reason.
  EXPECT_EQ(save({{"fifo", "data\n"}}), "fifo: not a regular file");
  SaveFailure failure;
  // An output that is a character device is written into in place and commits.
  const std::unique_ptr<OutputFile> output = disk->beginOutput("/dev/null", &failure);
  ASSERT_NE(output, nullptr) << failure.reason;
  output->stream() << "page\n";
  EXPECT_TRUE(output->commit(&failure)) << failure.reason;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Neither output left anything in the working folder besides the fifo.
  EXPECT_EQ(folder(), (std::vector<std::string>{"fifo"}));
}
#endif

}  // namespace
}  // namespace census
