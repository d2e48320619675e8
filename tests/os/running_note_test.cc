/*
 * Tests that a RunningNote lets one holder at a time take a named note, that others read its
 * latest text, and that a holder that is gone leaves the note empty. They also check that notes
 * and private files are refused wherever the place is not the user's alone, and that the notes
 * fall back from the runtime folder to one under HOME. The last test checks that error codes come
 * back as words. The fixture points the place variable at a fresh folder for each test and puts
 * both variables back in TearDown, so every test relies on SetUp having run first.
 */
#include "os/running_note.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os/files.h"
#include "os/platform.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace census {
namespace {

#ifdef _WIN32
// The variable the notes' place is read from on each platform; SetUp points it at the test's own
// folder.
constexpr const char* kPlaceVariable = "LOCALAPPDATA";
#else
constexpr const char* kPlaceVariable = "XDG_RUNTIME_DIR";
#endif

// The notes go to a folder of the test's own, as the variable that names
// their place says; the variables are put back afterwards.
class RunningNoteTest : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    // HOME is saved as well, since some tests below change it; nullopt records a variable that was
    // not set.
    for (const char* name : {kPlaceVariable, "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    place_ = (std::filesystem::current_path() / "place").string();
    std::filesystem::create_directory(place_);
    // owner_all replaces the mode with 0700, so the place itself passes the "user's alone" checks
    // the code under test makes.
    std::filesystem::permissions(place_, std::filesystem::perms::owner_all);
    setEnvironment(kPlaceVariable, place_.c_str());
  }
  void TearDown() override {
    // A variable that was unset comes back as an empty value, which these tests treat like an
    // unset one (see the HOME cases below).
    for (const auto& [name, value] : saved_) setEnvironment(name, value ? value->c_str() : "");
    InWorkDir::TearDown();
  }

  // Where the note called name lies when the runtime variable gives the place: place/census/name.
  std::string notePath(const std::string& name) const {
    return (std::filesystem::path(place_) / "census" / name).string();
  }

  std::string place_;

 private:
  // The names point at string literals, so they stay valid for the whole test.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(RunningNoteTest, OneHoldsItTheOthersReadItAndItGoesWithItsHolder) {
  std::string text, reason;
  {
    RunningNote first;
    // The first take makes the note and holds it; reason is only streamed out here to explain a
    // failure.
    ASSERT_EQ(first.take("serve-1", &text, &reason), RunningNote::Outcome::kHeld) << reason;
    RunningNote starting;
    // A second RunningNote in the same process is refused, yet is handed the note's current text,
    // which is empty before any write.
    EXPECT_EQ(starting.take("serve-1", &text, &reason), RunningNote::Outcome::kHeldByAnother);
    EXPECT_EQ(text, "") << "nothing is written yet";
    ASSERT_TRUE(first.write("census serve\nhttp://127.0.0.1:8642/"));
    ASSERT_TRUE(first.write("census serve\nhttp://127.0.0.1:9/"));
    RunningNote second;
    EXPECT_EQ(second.take("serve-1", &text, &reason), RunningNote::Outcome::kHeldByAnother);
    EXPECT_EQ(text, "census serve\nhttp://127.0.0.1:9/") << "a write replaces the note whole";
    EXPECT_FALSE(second.write("mine")) << "only the holder writes";
    RunningNote other_folder;
    // Each name is held on its own: serve-2 is free while serve-1 is held.
    EXPECT_EQ(other_folder.take("serve-2", &text, &reason), RunningNote::Outcome::kHeld);
  }
  RunningNote next;
  text = "left";
  // By now every holder's destructor has run, so serve-1 can be taken again.
  EXPECT_EQ(next.take("serve-1", &text, &reason), RunningNote::Outcome::kHeld);
  // The file is still there after its holders are gone, but it holds nothing.
  std::ifstream note(notePath("serve-1"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "")
      << "a holder that is gone leaves no address";
}

#ifndef _WIN32
// What stands where the notes go is the user's own, or no note is kept:
// a note is never written through a link or into a folder others share.
TEST_F(RunningNoteTest, APlaceThatIsNotTheUsersAloneKeepsNoNote) {
  // With HOME empty there is no fallback, so a bad runtime folder must end in kUnavailable, not in
  // a note kept elsewhere.
  setEnvironment("HOME", "");  // nowhere else to go
  const std::string folder = place_ + "/census";
  const std::string victim = place_ + "/victim";
  const struct {
    const char* what;
    void (*prepare)(const std::string& folder, const std::string& victim);
  } cases[] = {
      {"the note a link to another file",
       [](const std::string& f, const std::string& v) {
         ::mkdir(f.c_str(), 0700);
         ::symlink(v.c_str(), (f + "/serve-1").c_str());
       }},
      {"the note readable by others",
       [](const std::string& f, const std::string&) {
         ::mkdir(f.c_str(), 0700);
         // The note is written first and only then opened to group and others (0644), so it exists
         // with a shared mode.
         std::ofstream((f + "/serve-1").c_str()) << "x";
         ::chmod((f + "/serve-1").c_str(), 0644);
       }},
      {"the folder open to others",
       [](const std::string& f, const std::string&) { ::mkdir(f.c_str(), 0755); }},
      {"the folder a link",
       [](const std::string& f, const std::string& v) {
         ::mkdir((v + ".d").c_str(), 0700);
         ::symlink((v + ".d").c_str(), f.c_str());
       }},
      {"the folder a file",
       [](const std::string& f, const std::string&) { std::ofstream(f.c_str()) << "x"; }},
  };
  // Each case starts from no census folder, no victim.d and a fresh victim, so nothing from an
  // earlier case carries over.
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(victim + ".d");
    std::ofstream(victim.c_str()) << "the victim's";
    c.prepare(folder, victim);
    RunningNote note;
    std::string text, reason;
    // A refusal always comes with a reason, and a note that was refused cannot write either.
    EXPECT_EQ(note.take("serve-1", &text, &reason), RunningNote::Outcome::kUnavailable) << c.what;
    EXPECT_FALSE(reason.empty()) << c.what;
    EXPECT_FALSE(note.write("census serve")) << c.what;
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the victim's") << c.what;
    // The "folder a link" case must not have made the note inside the linked folder.
    EXPECT_FALSE(std::filesystem::exists(victim + ".d/serve-1")) << c.what;
  }
}

// A private file (census serve's launch page) is written only as a file of
// the user's alone: readable by no one else afterwards, never through a link
// or into a folder others may enter.
TEST_F(RunningNoteTest, APrivateFileIsTheUsersAloneOrIsNotWritten) {
  setEnvironment("HOME", "");  // nowhere else to go
  const std::string folder = place_ + "/census";
  const std::string victim = place_ + "/victim";
  const struct {
    const char* what;
    void (*prepare)(const std::string& folder, const std::string& victim);
    // Whether writePrivateFile is expected to succeed in this case.
    bool written;
  } cases[] = {
      {"nothing there yet", [](const std::string&, const std::string&) {}, true},
      {"an earlier one readable by others",
       [](const std::string& f, const std::string&) {
         ::mkdir(f.c_str(), 0700);
         // The earlier content is longer than the new one, so a write that kept its tail would
         // fail the exact comparison at the end.
         std::ofstream((f + "/launch.html").c_str()) << "an earlier launch, longer than this";
         ::chmod((f + "/launch.html").c_str(), 0644);
       },
       true},
      {"a link in its place",
       [](const std::string& f, const std::string& v) {
         ::mkdir(f.c_str(), 0700);
         ::symlink(v.c_str(), (f + "/launch.html").c_str());
       },
       false},
      {"the folder open to others",
       [](const std::string& f, const std::string&) { ::mkdir(f.c_str(), 0755); }, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder);
    std::ofstream(victim.c_str()) << "the victim's";
    c.prepare(folder, victim);
    std::string path, reason;
    EXPECT_EQ(writePrivateFile("launch.html", "<p>in</p>", &path, &reason), c.written)
        << c.what << ": " << reason;
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the victim's") << c.what;
    if (!c.written) continue;
    struct stat info {};
    // lstat, so that a link standing at path is not followed; the file must end as mode 0600 even
    // where an earlier one was 0644.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.what;
    std::ifstream written(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "<p>in</p>") << c.what;
  }
}

TEST_F(RunningNoteTest, WithoutARuntimeFolderTheNotesGoUnderHome) {
  // An empty runtime variable sends the notes to HOME/.local/state/census.
  setEnvironment("XDG_RUNTIME_DIR", "");
  setEnvironment("HOME", place_.c_str());
  RunningNote note;
  std::string text, reason;
  ASSERT_EQ(note.take("serve-1", &text, &reason), RunningNote::Outcome::kHeld) << reason;
  EXPECT_TRUE(std::filesystem::exists(place_ + "/.local/state/census/serve-1"));
  setEnvironment("HOME", "");
  RunningNote homeless;
  // With neither variable set, the take is refused rather than the note being kept anywhere else.
  EXPECT_EQ(homeless.take("serve-2", &text, &reason), RunningNote::Outcome::kUnavailable);
}

// A census/ in the runtime folder that is not the user's alone (another
// user made it, where that folder is shared) is passed by for the one
// under home, and said where neither will do.
TEST_F(RunningNoteTest, ARuntimeFolderOthersMadeLeadsUnderHome) {
  ::mkdir((place_ + "/census").c_str(), 0755);
  // A census folder with mode 0755 in the runtime place is not the user's alone, so both the note
  // and the private file go under this home.
  const std::string home = place_ + "/home";
  ::mkdir(home.c_str(), 0700);
  setEnvironment("HOME", home.c_str());
  std::string text, reason, path;
  {
    RunningNote note;
    ASSERT_EQ(note.take("serve-1", &text, &reason), RunningNote::Outcome::kHeld) << reason;
    ASSERT_TRUE(writePrivateFile("launch.html", "<p>in</p>", &path, &reason)) << reason;
    EXPECT_EQ(path, home + "/.local/state/census/launch.html");
    EXPECT_TRUE(std::filesystem::exists(home + "/.local/state/census/serve-1"));
    EXPECT_FALSE(std::filesystem::exists(place_ + "/census/serve-1"));
  }
  ::chmod((home + "/.local/state/census").c_str(), 0755);
  RunningNote refused;
  // The earlier holder went out of scope above, so this refusal comes from the folders, not from
  // the note being held.
  EXPECT_EQ(refused.take("serve-1", &text, &reason), RunningNote::Outcome::kUnavailable);
  EXPECT_EQ(reason, place_ + "/census is not a folder of this user's alone; " + home +
                        "/.local/state/census is not a folder of this user's alone");
}
#endif

TEST(SystemErrorText, SaysTheCommonErrorsInWords) {
#ifdef _WIN32
  const struct {
    int code;
    const char* words;
  } cases[] = {
      {10048, "the port is in use by another program"},
      {10061, "the connection was refused"},
      {11001, "the name is not known"},
      {112, "there is not enough space on the disk"},
      {5, "access is denied"},
      {206,
       "the path is too long (Windows takes longer paths once its setting \"Enable Win32 "
       "long paths\" is on)"},
  };
  // Each listed Windows code comes back in its own words; an unlisted code must still give some
  // text, and never the "Unknown error" form.
  for (const auto& c : cases) EXPECT_EQ(systemErrorText(c.code), c.words) << c.code;
  // The errno values census gives itself, in the same words.
  EXPECT_EQ(errorText(ENOENT), "the system cannot find the file");
  EXPECT_EQ(errorText(ENOSPC), "there is not enough space on the disk");
  // EISDIR has no words of census's own and keeps the C library's text.
  EXPECT_EQ(errorText(EISDIR), "Is a directory");
  const std::string unknown = systemErrorText(54321);
  EXPECT_FALSE(unknown.empty());
  EXPECT_EQ(unknown.find("Unknown error"), std::string::npos) << unknown;
#else
  // Elsewhere, systemErrorText gives the system's own text for an errno value.
  EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
#endif
}

}  // namespace
}  // namespace census
