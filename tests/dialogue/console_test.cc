/*
 * Tests Console: text is held until kEndLine hands the line on, and the output is flushed before
 * each read. readWord splits input on whitespace and gives nullopt at the end of input or once the
 * output has failed. reportError prefixes "census: " and ends the line on the error stream,
 * placing it after the lines already handed on.
 */
#include "dialogue/console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace census {
namespace {

TEST(Console, HandsOnEachLineAndFlushesBeforeEachRead) {
  struct CountingBuffer : std::stringbuf {
    int syncs = 0;
    int sync() override {
      ++syncs;
      return 0;
    }
  } buffer;
  std::ostream out(&buffer);
  std::istringstream in("  word\tnext");
  std::ostringstream errors;
  Console console(in, out, errors);
  console << "a " << std::int64_t{-42} << " fixed\n";
  // A "\n" inside the text does not hand it on; only kEndLine does.
  EXPECT_EQ(buffer.str(), "");
  console << "b" << kEndLine;
  EXPECT_EQ(buffer.str(), "a -42 fixed\nb\n");
  // Handing a line on writes it out but does not sync the stream; only a read does.
  EXPECT_EQ(buffer.syncs, 0);
  console << "prompt";
  EXPECT_EQ(console.readWord(), "word");
  // The unfinished "prompt" is written and synced once before the read, so a user sees it before
  // typing.
  EXPECT_EQ(buffer.syncs, 1);
  EXPECT_EQ(console.readWord(), "next");
  EXPECT_EQ(console.readWord(), std::nullopt);
  EXPECT_EQ(buffer.str(), "a -42 fixed\nb\nprompt");
}

TEST(Console, ReportsErrorsOnTheirOwnStream) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream errors;
  Console console(in, out, errors);
  console << "dialogue";
  console.reportError("cannot save datas.dat: Permission denied");
  console.flush();
  EXPECT_EQ(out.str(), "dialogue");
  EXPECT_EQ(errors.str(), "census: cannot save datas.dat: Permission denied\n");
  EXPECT_EQ(console.writeError(), 0);
}

// Standard output and standard error in one file: an error comes after the
// lines handed on before it, and before a line still under way, as on a
// terminal.
TEST(Console, AnErrorFollowsTheLinesHandedOnBeforeIt) {
  std::stringbuf both;
  std::ostream out(&both);
  std::ostream errors(&both);
  std::istringstream in;
  Console console(in, out, errors);
  // "under way" stays in the console until flush, so in the shared buffer it lands after the
  // error.
  console << "Unable to open file" << kEndLine << "under way";
  console.reportError("cannot save datas.dat: Is a directory");
  console.flush();
  EXPECT_EQ(both.str(),
            "Unable to open file\ncensus: cannot save datas.dat: Is a directory\nunder way");
}

TEST(Console, StopsReadingWhenTheOutputIsGone) {
  std::istringstream in("1 2 3");
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::ostringstream errors;
  Console console(in, out, errors);
  EXPECT_EQ(console.readWord(), std::nullopt);
  // A failed output shows up as a nonzero writeError, where a healthy one gave 0.
  EXPECT_NE(console.writeError(), 0);
}

}  // namespace
}  // namespace census
