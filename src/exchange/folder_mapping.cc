/*
 * Reads the folder's DHIS2 mapping, falling back to the defaults where the file is missing, and
 * works out the period an exchange's figures are of.
 */
#include "exchange/folder_mapping.h"

#include "os/moment.h"
#include "os/platform.h"

namespace census {

bool loadDhis2Mapping(FileSystem& files, Dhis2Mapping* mapping, std::ostream& errors) {
  const std::string name(kDhis2MappingFileName);
  OpenedFile opened = files.openForReading(name);
  if (opened.status == OpenStatus::kMissing) {
    *mapping = defaultDhis2Mapping();
    return true;
  }
  std::string text;
  std::string reason = opened.reason;
  // A mapping names some forty codes: one of a megabyte is none.
  constexpr std::size_t kMostBytes = 1 << 20;
  if (opened.status != OpenStatus::kOpen ||
      !readWholeFile(files, name, &text, &reason, kMostBytes + 1)) {
    errors << "census: cannot read " << name << ": " << reason << "\n";
    return false;
  }
  // A text over the limit is refused before it is parsed; an empty problem from parseDhis2Mapping
  // means the mapping is sound and now fills *mapping.
  std::string problem =
      text.size() > kMostBytes ? "it is larger than 1 MiB" : parseDhis2Mapping(text, mapping);
  if (problem.empty()) return true;
  errors << "census: " << name << ": " << problem << "\n";
  return false;
}

std::string dhis2Period(const Dhis2Mapping& mapping, const std::string& asked) {
  if (!asked.empty()) return asked;
  // An asked period wins even over the mapping's, so "2020" asked with "2023" mapped gives "2020";
  // with neither, the year of outputMoment in UTC.
  return !mapping.period.empty() ? mapping.period : utcText(outputMoment(), "%Y");
}

}  // namespace census
