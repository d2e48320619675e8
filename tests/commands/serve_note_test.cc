#include "commands/serve_note.h"

#include <gtest/gtest.h>

namespace census {
namespace {

const std::string kFolder = "/home/ada/figures";
const std::string kAddress = "http://127.0.0.1:8642/s/0123456789abcdef0123456789abcdef/";

TEST(ServeNote, NamesAFolderTheSameWayEachTime) {
  EXPECT_EQ(serveNoteName(kFolder), serveNoteName(kFolder));
  EXPECT_NE(serveNoteName(kFolder), serveNoteName(kFolder + "2"));
  EXPECT_EQ(serveNoteName(kFolder).size(), 6u + 32u);
  EXPECT_EQ(serveNoteName(kFolder).find_first_not_of("serv-0123456789abcdef"), std::string::npos);
}

// Only an address census serve gives, of this folder, is ever handed to
// the browser.
TEST(ServeNote, GivesBackOnlyAServeAddressOfTheSameFolder) {
  EXPECT_EQ(servedAddress(serveNoteText(kAddress, kFolder), kFolder), kAddress);
  EXPECT_EQ(servedAddress(serveNoteText(kAddress, "/a\nb"), "/a\nb"), kAddress);
  EXPECT_EQ(portOfServedAddress(kAddress), 8642);
  const std::string root = "/s/0123456789abcdef0123456789abcdef/";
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
  for (const auto& c : refused) EXPECT_EQ(servedAddress(c.note, kFolder), std::nullopt) << c.what;
}

}  // namespace
}  // namespace census
