/*
 * Runs the DHIS2 export to the given stream, or through writeOutputFile so a named file is
 * replaced only by a finished export, and writes a first mapping from the defaults.
 */
#include "commands/dhis2.h"

#include "base/exit_status.h"
#include "commands/command_files.h"

namespace census {

int runDhis2Export(FileSystem& files, const Dhis2Request& request, const std::string& output_file,
                   std::ostream& out, std::ostream& errors) {
  if (output_file.empty()) return writeDhis2(files, request, out, errors);
  return writeOutputFile(
      files, output_file,
      [&](std::ostream& output) { return writeDhis2(files, request, output, errors); }, errors);
}

int runInitDhis2Mapping(FileSystem& files, const std::string& period, std::ostream& out,
                        std::ostream& errors) {
  const std::string name(kDhis2MappingFileName);
  // Any open status but missing, an unreadable file included, counts as existing, so a mapping is
  // never replaced.
  if (files.openForReading(name).status != OpenStatus::kMissing) {
    errors << "census: " << name
           << " is there already; it is kept as it is (remove it to start again)\n";
    return kExitUsage;
  }
  Dhis2Mapping mapping = defaultDhis2Mapping();
  mapping.period = period;
  if (!saveOutputFile(files, name, dhis2MappingText(mapping), errors)) return kExitFailure;
  out << name << "\n";
  return kExitSuccess;
}

}  // namespace census
