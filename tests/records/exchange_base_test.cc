// The base of the exchanges read as a stream: the newest line of each
// figure counts, lines of another exchange or of an entry the log does not
// hold are none, and the file written anew past its bound keeps the newest
// of each figure alone.
#include "records/exchange_base.h"

#include <algorithm>
#include <string>

#include "test_support.h"

namespace census {
namespace {

class ExchangeBaseFile : public InMemory {};

const Exchange kHmis{"https://hmis.ng", "CENSUS_POP", "2026"};

std::string line(std::size_t entry, const char* element, const char* value,
                 const char* url = "https://hmis.ng", const char* period = "2026") {
  return std::to_string(entry) + "\t" + url + "\tCENSUS_POP\t" + period + "\tNG-KE\t" + element +
         "\t-\t" + value + "\t-\n";
}

TEST_F(ExchangeBaseFile, TheNewestLineOfEachFigureOfTheExchangeCounts) {
  files.set("census-history/exchanged",
            line(1, "POP_YOUTH", "300") + line(1, "POP_MALE", "600") +
                line(3, "POP_YOUTH", "310") +                          // newer
                line(4, "POP_MALE", "1", "https://other.ng") +         // another server
                line(4, "POP_MALE", "2", "https://hmis.ng", "2025") +  // another period
                line(9, "POP_MALE", "3") +                             // no such entry yet
                "2\thttps://hmis.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_MALE\t-\t12x\t-\n" +  // no figure
                "5\tshort\n" + std::string(5000, 'x') + "\n" +
                line(4, "POP_TOTAL", "7").substr(0, 30));  // torn: no line end
  std::string problem;
  const std::optional<ExchangeBase> base = readExchangeBase(files, kHmis, 8, &problem);
  ASSERT_TRUE(base) << problem;
  ASSERT_EQ(base->size(), 2u);
  EXPECT_EQ(base->at({"NG-KE", "POP_YOUTH", "-"}).value, 310);
  EXPECT_EQ(base->at({"NG-KE", "POP_YOUTH", "-"}).entry, 3u);
  EXPECT_EQ(base->at({"NG-KE", "POP_MALE", "-"}).value, 600);

  // The torn line is let go when the next lines are appended.
  SaveTransaction save(files);
  SaveFailure failure;
  const BaseFigure figure{{"NG-KE", "POP_TOTAL", "-"}, 1200, "2026-12-13T10:00:00.000+0000"};
  ASSERT_TRUE(addExchangeBase(save, kHmis, 9, std::span(&figure, 1), &failure));
  ASSERT_EQ(save.changes().size(), 1u);
  const FileChange& next = save.changes().front();
  EXPECT_EQ(next.verb, FileChange::Verb::kAppend);
  EXPECT_EQ(next.name, "census-history/exchanged");
  const std::string whole = files.get("census-history/exchanged")->substr(0, next.kept_bytes);
  EXPECT_TRUE(whole.ends_with(std::string(5000, 'x') + "\n"));
  EXPECT_EQ(next.content,
            "9\thttps://hmis.ng\tCENSUS_POP\t2026\tNG-KE\tPOP_TOTAL\t-\t1200\t"
            "2026-12-13T10:00:00.000+0000\n");

  files.set("census-history/exchanged", "", MemoryFileSystem::Oddity::kDirectory);
  EXPECT_FALSE(readExchangeBase(files, kHmis, 8, &problem));
  EXPECT_FALSE(addExchangeBase(save, kHmis, 9, std::span(&figure, 1), &failure));
}

TEST_F(ExchangeBaseFile, PastItsBoundItIsWrittenAnewWithTheNewestOfEachFigure) {
  std::string lines;
  for (std::size_t entry = 1; entry <= kMostExchangeBaseLines; ++entry) {
    lines += line(entry, entry % 2 ? "POP_YOUTH" : "POP_MALE", std::to_string(entry).c_str());
  }
  lines += line(kMostExchangeBaseLines + 5, "POP_TOTAL", "1");  // of no entry the log holds
  files.set("census-history/exchanged", lines);
  const BaseFigure figure{{"NG-KE", "POP_TOTAL", "-"}, 1200, "-"};
  SaveTransaction save(files);
  SaveFailure failure;
  ASSERT_TRUE(
      addExchangeBase(save, kHmis, kMostExchangeBaseLines + 1, std::span(&figure, 1), &failure));
  ASSERT_EQ(save.changes().size(), 1u);
  const FileChange& next = save.changes().front();
  EXPECT_EQ(next.verb, FileChange::Verb::kReplace);
  EXPECT_EQ(next.content, line(kMostExchangeBaseLines - 1, "POP_YOUTH", "19999") +
                              line(kMostExchangeBaseLines, "POP_MALE", "20000") +
                              line(kMostExchangeBaseLines + 1, "POP_TOTAL", "1200"));
}

}  // namespace
}  // namespace census
