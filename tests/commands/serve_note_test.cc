/*
 * Tests the note that census serve leaves about a served folder and the run of runServe itself.
 * The note's name comes from the folder alone, the note's text comes from serveNoteText, and
 * servedAddress reads an address back only when the note's text, folder, scheme, host, port and
 * secret all pass its checks. The Serve fixture then drives runServe with a fake platform whose
 * browser never opens and a fake server that returns at once. Both fakes write into one shared
 * calls list, so a test can check the order of browser attempts, key waits and the serving itself.
 */
#include "commands/serve_note.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "base/exit_status.h"
#include "commands/serve.h"
#include "test_support.h"

namespace census {
namespace {

const std::string kFolder = "/home/ada/figures";
const std::string kAddress = "http://127.0.0.1:8642/s/0123456789abcdef0123456789abcdef/";

TEST(ServeNote, NamesAFolderTheSameWayEachTime) {
  EXPECT_EQ(serveNoteName(kFolder), serveNoteName(kFolder));
  EXPECT_NE(serveNoteName(kFolder), serveNoteName(kFolder + "2"));
  // Every name is 6 + 32 = 38 characters long, and each of them comes from the small set checked
  // next.
  EXPECT_EQ(serveNoteName(kFolder).size(), 6u + 32u);
  EXPECT_EQ(serveNoteName(kFolder).find_first_not_of("serv-0123456789abcdef"), std::string::npos);
}

// Only an address census serve gives, of this folder, is ever handed to
// the browser.
TEST(ServeNote, GivesBackOnlyAServeAddressOfTheSameFolder) {
  EXPECT_EQ(servedAddress(serveNoteText(kAddress, kFolder), kFolder), kAddress);
  // A folder holding a newline still reads back, so a line break in the folder cannot shift the
  // note's other lines.
  EXPECT_EQ(servedAddress(serveNoteText(kAddress, "/a\nb"), "/a\nb"), kAddress);
  EXPECT_EQ(portOfServedAddress(kAddress), 8642);
  const std::string root = "/s/0123456789abcdef0123456789abcdef/";
  // Each case pairs a label, printed when its check fails, with the text of a note that must be
  // refused.
  const struct {
    const char* what;
    std::string note;
  } refused[] = {
      {"an empty note (being written)", ""},
      {"a note cut short", "census serve\n" + kAddress},
      {"another folder", serveNoteText(kAddress, kFolder + "/sub")},
      {"another program's note", "other\n" + kAddress + "\n" + kFolder},
      {"another host", serveNoteText("http://example.org:8642" + root, kFolder)},
      {"another scheme", serveNoteText("file://127.0.0.1:8642" + root, kFolder)},
      {"a command", serveNoteText("http://127.0.0.1:8642" + root + "&calc.exe", kFolder)},
      {"a short secret", serveNoteText("http://127.0.0.1:8642/s/0123/", kFolder)},
      {"an upper-case secret",
       serveNoteText("http://127.0.0.1:8642/s/0123456789ABCDEF0123456789ABCDEF/", kFolder)},
      {"a page below the root", serveNoteText("http://127.0.0.1:8642" + root + "lists/1", kFolder)},
      {"no port", serveNoteText("http://127.0.0.1:" + root, kFolder)},
      {"port 0", serveNoteText("http://127.0.0.1:0" + root, kFolder)},
      {"a port too large", serveNoteText("http://127.0.0.1:65536" + root, kFolder)},
      {"a port with a sign", serveNoteText("http://127.0.0.1:+8642" + root, kFolder)},
      {"a path", serveNoteText("http://127.0.0.1:8642/x" + root, kFolder)},
  };
  // Every refused note must give no address at all, not a repaired one.
  for (const auto& c : refused) EXPECT_EQ(servedAddress(c.note, kFolder), std::nullopt) << c.what;
}

// A platform with no browser to start, and a server that serves at once.
class NoBrowser final : public Platform {
 public:
  void waitForKey() override { calls.push_back("key"); }
  void clearScreen() override {}
  void openFile(const char*) override {}
  void startCalculator() override {}
  bool openInBrowser(const std::string&) override {
    calls.push_back("browser");
    return false;
  }
  bool windowClosesOnExit() override { return true; }
  std::vector<std::string> calls;
};

// Fixed answers: port 8642, a root of 32 'a's and a launch path of 32 'b's. run records into the
// platform's list, so calls_ must not outlive that list.
class Served final : public FolderServer {
 public:
  explicit Served(std::vector<std::string>& calls) : calls_(calls) {}
  int port() const override { return 8642; }
  std::string root() const override { return "/s/" + std::string(32, 'a'); }
  std::optional<std::string> newLaunch() override { return "/launch/" + std::string(32, 'b'); }
  void run() override { calls_.push_back("run"); }

 private:
  std::vector<std::string>& calls_;
};

class Serve : public InWorkDir {
 protected:
  // The factory ignores both of its arguments and always hands back a Served that shares this
  // platform's call list.
  int serveWithOpen(NoBrowser& platform, std::ostringstream& errors) {
    return runServe(*disk, platform, 0, true, errors,
                    [&](int, std::string*) -> std::unique_ptr<FolderServer> {
                      return std::make_unique<Served>(platform.calls);
                    });
  }
};

// Where no browser opens, a shortcut's window does not stand between the
// operator and the server: it serves at once, and says where to go in.
TEST_F(Serve, WithNoBrowserServesAtOnceAndWaitsForNoKey) {
  NoBrowser platform;
  std::ostringstream errors;
  EXPECT_EQ(serveWithOpen(platform, errors), kExitSuccess) << errors.str();
  // The browser is tried first, and the server then runs without any "key" entry in between, so
  // nothing waits for a keypress.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"browser", "run"})) << errors.str();
  EXPECT_NE(errors.str().find("census: no browser to open; open "), std::string::npos)
      << errors.str();
}

#ifndef _WIN32
// Where no launch file can be written, --open says why it opened nothing.
TEST_F(Serve, WithNoPrivateFolderSaysWhyNothingWasOpened) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* home = std::getenv("HOME");
  // An unset variable is kept as "", so after the test it is set to empty rather than left unset.
  const std::string kept_runtime = runtime != nullptr ? runtime : "";
  const std::string kept_home = home != nullptr ? home : "";
  setEnvironment("XDG_RUNTIME_DIR", "");
  setEnvironment("HOME", "");
  NoBrowser platform;
  std::ostringstream errors;
  // The status is kept and the environment put back before any check, so later tests see the same
  // variables.
  const int status = serveWithOpen(platform, errors);
  setEnvironment("XDG_RUNTIME_DIR", kept_runtime.c_str());
  setEnvironment("HOME", kept_home.c_str());
  EXPECT_EQ(status, kExitSuccess) << errors.str();
  // With no folder to hold the launch file, the browser is never tried, and only the server runs.
  EXPECT_EQ(platform.calls, std::vector<std::string>{"run"}) << errors.str();
  EXPECT_NE(errors.str().find("/launch/" + std::string(32, 'b') +
                              " in a browser within two minutes; it works once\n"
                              "census: nothing was opened in the browser: its launch goes only "
                              "through a file of this user's alone, and neither XDG_RUNTIME_DIR "
                              "nor HOME names a folder\n"),
            std::string::npos)
      << errors.str();
}
#endif

}  // namespace
}  // namespace census
