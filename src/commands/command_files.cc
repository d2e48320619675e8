/*
 * Guards and writes the files that commands produce. ownFileProblem refuses an output that is, or
 * would be read as, a file census keeps. writeOutputFile and saveOutputFile write through a
 * FileSystem output that is committed only after the writing succeeds. saveDataFiles checks or
 * commits a save transaction and reports its failure on errors.
 */
#include "commands/command_files.h"

#include <algorithm>

#include "base/exit_status.h"
#include "base/text.h"
#include "records/census_grid_file.h"
#include "records/dhis2_mapping.h"
#include "records/facility_file.h"
#include "records/history.h"
#include "records/state_lists.h"
#include "save/journal.h"

namespace census {

std::string ownFileProblem(FileSystem& files, const std::string& name) {
  // The output is compared by canonical name and by file identity, so a link or a second name for
  // a kept file is caught too.
  const std::string output = files.canonicalName(name);
  const std::string identity = files.fileIdentity(name);
  std::vector<std::string> own = {std::string(kFacilityFileName), std::string(kCensusGridFileName),
                                  std::string(kDhis2MappingFileName)};
  for (const StateList& list : stateLists()) own.emplace_back(list.file_name);
  // What a save keeps beside them: its journal (and one set aside), its
  // lock, and everything in the history.
  const std::string history = files.canonicalName(std::string(kHistoryFolderName));
  // A set-aside journal and anything in the history begin with one of these, so a prefix test
  // covers them; both separators are tried after the history folder.
  const std::string kept_beginnings[] = {files.canonicalName(std::string(kSaveJournalName)),
                                         files.canonicalName(std::string(kSaveLockName)),
                                         history + "/", history + "\\"};
  const bool is_own =
      output == history ||
      std::any_of(own.begin(), own.end(),
                  [&](const std::string& file) {
                    return files.canonicalName(file) == output ||
                           files.fileIdentity(file) == identity;
                  }) ||
      std::any_of(std::begin(kept_beginnings), std::end(kept_beginnings),
                  [&](const std::string& beginning) { return output.starts_with(beginning); });
  if (is_own) {
    return "the output " + quotedName(name) +
           " is one of the files census keeps in this folder; name another file";
  }
  // Nor those of any other folder, where census would read it as its own;
  // in any letter case and with either separator, as Windows names them.
  std::string lowered = asciiLowered(output);
  std::replace(lowered.begin(), lowered.end(), '\\', '/');
  // For example "Out\Sub\File.csv" becomes base "file.csv" and folders "/out/sub/"; the leading
  // slash lets the first folder match a "/name/" search too.
  const std::size_t last = lowered.rfind('/');
  const std::string base = last == std::string::npos ? lowered : lowered.substr(last + 1);
  const std::string folders = "/" + (last == std::string::npos ? "" : lowered.substr(0, last + 1));
  const auto named = [&base](std::string_view file) { return base == asciiLowered(file); };
  const bool kept_elsewhere =
      std::any_of(own.begin(), own.end(), named) ||
      base.starts_with(asciiLowered(kSaveJournalName)) || named(kSaveLockName) ||
      folders.find("/" + std::string(kHistoryFolderName) + "/") != std::string::npos;
  // An empty result means the name is allowed.
  if (!kept_elsewhere) return "";
  return "the output " + quotedName(name) +
         " is named as a file census keeps in a folder (a data file, its save journal or lock, "
         "or its history); name another file";
}

int writeOutputFile(FileSystem& files, const std::string& name,
                    const std::function<int(std::ostream& out)>& write, std::ostream& errors) {
  SaveFailure failure;
  std::unique_ptr<OutputFile> output = files.beginOutput(name, &failure);
  if (output != nullptr) {
    // A failing write returns its own status without a commit, and nothing is printed here.
    if (const int status = write(output->stream()); status != kExitSuccess) return status;
    if (output->commit(&failure)) return kExitSuccess;
  }
  // Reached where the output cannot begin or its commit fails; failure then holds the name and the
  // reason.
  errors << "census: cannot save " << safeForScreen(failure.name) << ": " << failure.reason << "\n";
  return kExitFailure;
}

bool saveOutputFile(FileSystem& files, const std::string& name, std::string content,
                    std::ostream& errors) {
  // The content is written whole, in one call.
  const auto write = [&content](std::ostream& out) {
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return kExitSuccess;
  };
  return writeOutputFile(files, name, write, errors) == kExitSuccess;
}

bool saveDataFiles(SaveTransaction& save, bool dry_run, std::ostream& errors) {
  SaveFailure failure;
  // A dry run only checks the transaction; either way, failure tells what stopped it.
  if (dry_run ? save.check(&failure) : save.commit(&failure)) return true;
  failure.name = safeForScreen(failure.name);
  errors << "census: " << saveFailureText(failure)
         << (failure.decided() ? "" : "; no file was changed") << "\n";
  return false;
}

}  // namespace census
