/*
 * Tests GatheringBuffer by putting a Recording streambuf beneath it and writing through a
 * std::ostream. Block handing passes on only full blocks until a flush, and each-line handing
 * passes on at every line end. A tie lets an error stream that writes straight to the same target
 * keep its order. Once a hand-on fails, every later write through the stream fails too.
 */
#include "base/gathering_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace census {
namespace {

// What a gathering buffer hands on: every piece, and where syncs came.
struct Recording : std::streambuf {
  std::vector<std::string> pieces;
  int syncs = 0;
  // Once the bytes already taken plus a new write would exceed this, xsputn takes nothing and
  // returns 0; -1 never refuses. With 10, "first\n" (6) is taken but "second line\n" makes 18 and
  // is refused.
  std::streamsize refuse_after = -1;  // bytes taken before every write fails

  std::string all() const {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (refuse_after >= 0 && static_cast<std::streamsize>(all().size()) + size > refuse_after) {
      return 0;
    }
    pieces.emplace_back(text, static_cast<std::size_t>(size));
    return size;
  }
  // A single character goes through xsputn, so refusal and recording apply to it as well.
  int_type overflow(int_type c) override {
    const char text = traits_type::to_char_type(c);
    return xsputn(&text, 1) == 1 ? c : traits_type::eof();
  }
  int sync() override {
    ++syncs;
    return 0;
  }
};

std::string row(int number) {
  return "row " + std::to_string(number) + std::string(90, '.') + "\n";
}

TEST(GatheringBuffer, InBlocksHandsOnFullBlocksAndTheRestAtAFlush) {
  Recording target;
  GatheringBuffer gathered(target, Handing::kInBlocks);
  std::ostream out(&gathered);
  std::string written;
  // Writes 94-byte rows until three and a half blocks are written, so three full blocks should
  // have been handed on and about half a block still waits.
  for (int i = 0; written.size() < 3 * kGatheredBlock + kGatheredBlock / 2; ++i) {
    written += row(i);
    out << row(i);
  }
  ASSERT_EQ(target.pieces.size(), 3u);
  for (const std::string& piece : target.pieces) EXPECT_GE(piece.size(), kGatheredBlock);
  // What was handed on so far is the start of what was written, in order.
  EXPECT_EQ(target.all(), written.substr(0, target.all().size()));

  out << "a prompt: " << std::flush;
  EXPECT_EQ(target.all(), written + "a prompt: ");
  EXPECT_EQ(target.pieces.size(), 4u);
  EXPECT_TRUE(out.good());
}

TEST(GatheringBuffer, EachLineHandsOnWhereverALineEnds) {
  Recording target;
  GatheringBuffer gathered(target, Handing::kEachLine);
  std::ostream out(&gathered);
  out << "no end yet";
  EXPECT_TRUE(target.pieces.empty());
  out << ", now\nand two lines\nat once\n";
  out << "one char";
  out.put('\n');
  out << "a prompt: ";
  EXPECT_EQ(target.pieces,
            (std::vector<std::string>{"no end yet, now\nand two lines\nat once\n", "one char\n"}));
  // The test expects one sync of the target for each piece handed on at a line end: two pieces,
  // two syncs.
  EXPECT_EQ(target.syncs, 2);
  out.flush();
  EXPECT_EQ(target.pieces.back(), "a prompt: ");
}

// Standard error is tied to standard output: a message reaches a file that
// takes both after everything written before it.
TEST(GatheringBuffer, ATiedErrorStreamComesAfterWhatWasWrittenBefore) {
  Recording both;
  GatheringBuffer gathered(both, Handing::kInBlocks);
  std::ostream out(&gathered);
  std::ostream errors(&both);
  // errors writes straight to the target, and the tie flushes out before each such write, so the
  // pending "Unable to open file" line arrives first.
  errors.tie(&out);
  out << "Unable to open file\n";
  errors << "census: cannot save datas.dat: Is a directory\n";
  out << "next\n" << std::flush;
  EXPECT_EQ(both.all(),
            "Unable to open file\ncensus: cannot save datas.dat: Is a directory\nnext\n");
}

TEST(GatheringBuffer, AFailureToHandOnFailsEveryLaterWrite) {
  Recording target;
  target.refuse_after = 10;
  GatheringBuffer gathered(target, Handing::kEachLine);
  std::ostream out(&gathered);
  out << "first\n";
  EXPECT_TRUE(out.good());
  out << "second line\n";
  EXPECT_TRUE(out.bad());
  target.refuse_after = -1;
  // clear() resets only the stream's state; the buffer stays failed, so "third\n" is not taken
  // even though the target would now accept it.
  out.clear();
  out << "third\n" << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(target.all(), "first\n");
}

}  // namespace
}  // namespace census
