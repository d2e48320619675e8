/*
 * Sorts what a TextFileReader reports into saved, not saved yet or unreadable, and words that
 * state for listings and error streams.
 */
#include "records/data_file.h"

namespace census {

FileState stateAfterReading(const TextFileReader& file) {
  switch (file.status()) {
    case OpenStatus::kOpen:
      return {FileStatus::kSaved, "", false};
    case OpenStatus::kMissing:
      return {FileStatus::kNotSavedYet, "", false};
    default:
      // Any other open status is unreadable, carrying the reader's reason and whether it had been
      // opened.
      return {FileStatus::kUnreadable, file.reason(), file.wasOpened()};
  }
}

std::string_view statusName(FileStatus status) {
  switch (status) {
    case FileStatus::kSaved:
      return "saved";
    case FileStatus::kNotSavedYet:
      return "not saved yet";
    default:
      return "unreadable";
  }
}

std::string cannotReadLine(std::string_view file, const FileState& state) {
  return "census: cannot read " + std::string(file) + ": " + state.reason + "\n";
}

}  // namespace census
