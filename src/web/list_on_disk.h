// A list's population file as the pages show it, read once for its form
// and its check's findings, and where on the site each finding is shown.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "commands/check.h"
#include "records/population_file.h"
#include "records/state_lists.h"
#include "save/file_system.h"

namespace census {

// A list's population file as the form shows it: each state's figures from
// the line that bears its label, and its check's findings, from one read.
struct ListOnDisk {
  struct Line {
    std::size_t number = 0;
    std::size_t position = 0;  // of the state it fills; the list's size for none
    std::array<std::size_t, kFigureCount> columns{};  // 0-based, of each figure
    std::string text;                                 // of a line that fills none
  };
  FileState state;
  std::string version;  // of the content read; "" where it cannot be read
  // Each state's figures, where its line reads as written.
  std::array<std::optional<PopulationFigures>, kMostStatesInAList> figures;
  // The number of the line of each state whose figures could not all be
  // read as written ("twelve-thousand"), which figures then leaves out; 0
  // where there is none.
  std::array<std::size_t, kMostStatesInAList> unread_line{};
  // At most kMostKept of each, however long the file: the rest are counted.
  static constexpr std::size_t kMostKept = 500;
  std::vector<Line> lines;
  std::vector<Finding> findings;
  std::size_t lines_not_kept = 0;  // of those that fill no state
  std::size_t findings_not_kept = 0;
};
ListOnDisk readListOnDisk(FileSystem& files, const StateList& list);

// Where on the site a finding is shown: "/lists/1#s3-male", "/grid?page=2#row-150".
std::string findingLink(const Finding& finding,
                        const std::array<ListOnDisk, kStateListCount>& lists);

// The HTML of a finding line, as `census check` words it.
std::string findingHtml(const Finding& finding);

}  // namespace census
