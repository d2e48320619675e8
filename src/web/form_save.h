// What the forms that save a data file share (the lists and the facility
// record): the file read once as a snapshot, the three-way merge of a
// field, the notices of a save and its refusals, and the optimistic save
// itself: read, merge, save unless the file changed since the read, again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/data_file.h"
#include "records/text_file.h"
#include "save/file_system.h"
#include "web/http_message.h"

namespace census {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A data file read whole, once, and a copy of it in memory for its reader:
// so the version is that of the very bytes a page shows, and a save from
// the page can be checked against it.
struct FileSnapshot {
  std::optional<FileState> failed;  // where it cannot be read
  std::string version;
  std::optional<std::string> content;  // nothing where there is no file

  // The content for its reader, as the file was found.
  OpenedFile reopen() { return content ? openedContent(std::move(*content)) : OpenedFile{}; }
};
FileSnapshot takeSnapshot(FileSystem& files, const std::string& name);

// "From datas.dat.", or why it cannot be read and so not saved over.
std::string fileStatusHtml(std::string_view file_name, const FileState& state);

// The notice of a refused save, at the top of the page, with a link to
// each field it concerns; the page's script puts the focus on it.
std::string problemSummary(const std::string& notice, const std::string& links);

// A link to a field of the form at page (its address below the root, as
// every link of the pages is).
std::string fieldLink(std::string_view page, const std::string& id, std::string_view name,
                      std::string_view problem);

// "Nothing was saved: ..." for fields changed both in the file and in the
// form, and for any other why.
std::string conflictNotice(std::string_view file_name);
std::string refusalNotice(std::string_view why);

// A save that failed: 423 where another program holds the file open, which
// closing it mends; 500 otherwise. And its notice.
int saveFailureStatus(const SaveFailure& failure);
std::string saveFailureNotice(const SaveFailure& failure);

// The notice a page shows after a save from its form, by the query of the
// address the save led to ("?saved", "?unchanged").
std::string afterSaveNotice(const HttpRequest& request);

// The three-way merge of one field: what the form showed (nullopt where
// it does not say), what was typed ("" for a field left empty) and what
// the file holds now. A field changed here alone takes what was typed; one
// not changed here, or left empty, takes the file's; one changed here and
// in the file to different values is a conflict.
struct MergedField {
  std::string value;
  bool conflict = false;
};
MergedField mergeField(const std::optional<std::string>& shown, const std::string& typed,
                       const std::string& now);

// What a field of a form stands for: a ticked "keep mine" for the field,
// unless the operator typed something else in the field since the page
// showed it (what was typed last wins).
std::string fieldChosen(const FormFields& fields, const std::string& id,
                        const std::optional<std::string>& shown);

// One try of a form's save, made from the file as it is read now: the
// answer that ends the save there (the form again, with its conflicts or
// problems), or the file to save and the version it was read as, with the
// page to show should the save fail for another reason than a change.
struct FormSaveTry {
  using Failed = std::function<HttpAnswer(const SaveFailure&)>;
  static FormSaveTry ending(HttpAnswer answer) { return {std::move(answer), {}, {}, {}}; }
  static FormSaveTry saving(FileReplacement save, std::string read_version, Failed failed) {
    return {std::nullopt, std::move(save), std::move(read_version), std::move(failed)};
  }

  std::optional<HttpAnswer> answer;
  FileReplacement save;
  std::string read_version;
  Failed failed;
};

// Saves a form of the page at page ("/lists/1", "/facility") whose title
// is title: each try reads and merges anew, and a save that finds the file
// changed since the try's read tries again, up to kMostFormSaveTries times,
// then answers as busy. A save leads to page?saved; where the file holds
// what would be saved already, nothing is saved (no history entry) and it
// leads to page?unchanged.
inline constexpr int kMostFormSaveTries = 3;
HttpAnswer saveForm(FileSystem& files, std::string_view page, std::string_view title,
                    const std::function<FormSaveTry()>& try_once);

}  // namespace census
