// What the forms that save a data file share.
#include "web/form_save.h"

#include "os/files.h"
#include "web/page.h"

namespace census {
namespace {

const std::string kSavedNotice = "<p class=\"notice\" role=\"status\">Saved.</p>\n";
const std::string kUnchangedNotice =
    "<p class=\"notice\" role=\"status\">Nothing to save: the file holds these figures "
    "already.</p>\n";

// Only the presence of the name counts, so "?saved" with no value is enough.
bool queryHas(const HttpRequest& request, std::string_view name) {
  return formField(decodeFormFields(request.query()), name).has_value();
}

}  // namespace

std::string fileStatusHtml(std::string_view file_name, const FileState& state) {
  const std::string name = "<code>" + std::string(file_name) + "</code>";
  switch (state.status) {
    case FileStatus::kSaved:
      return "<p>From " + name + ".</p>\n";
    case FileStatus::kNotSavedYet:
      return "<p>" + name + " is not saved yet: the first save makes it.</p>\n";
    // kUnreadable breaks out of the switch to the problem text below, which carries the reason.
    case FileStatus::kUnreadable:
      break;
  }
  return "<p class=\"problem\">" + name + " cannot be read: " + html(state.reason) +
         ". Nothing can be saved over it until it can.</p>\n";
}

std::string problemSummary(const std::string& notice, const std::string& links) {
  // The tabindex of -1 lets the page's script focus the summary. The list is left out when there
  // are no links.
  return "<div class=\"summary\" id=\"problems\" tabindex=\"-1\">\n" + notice +
         (links.empty() ? "" : "<ul>\n" + links + "</ul>\n") + "</div>\n";
}

std::string fieldLink(std::string_view page, const std::string& id, std::string_view name,
                      std::string_view problem) {
  // The href is relative: page, then "#", then the field id.
  return "<li><a href=\"" + std::string(page) + "#" + id + "\">" + html(name) + ": " +
         html(problem) + "</a></li>\n";
}

FileSnapshot takeSnapshot(FileSystem& files, const std::string& name) {
  FileSnapshot snapshot;
  OpenedFile opened = files.openForReading(name);
  // A missing file is not a failure: it gets kAbsentVersion, no content and no failed state.
  if (opened.status == OpenStatus::kMissing) {
    snapshot.version = kAbsentVersion;
  } else if (opened.status == OpenStatus::kUnreadable) {
    snapshot.failed = FileState{FileStatus::kUnreadable, opened.reason, false};
  } else {
    std::string content;
    std::string reason;
    if (readInputFile(*opened.file, &content, &reason)) {
      snapshot.version = contentVersion(content);
      snapshot.content = std::move(content);
    } else {
      // The third value records whether part of the content had been read before the error.
      snapshot.failed = FileState{FileStatus::kUnreadable, reason, !content.empty()};
    }
  }
  return snapshot;
}

std::string conflictNotice(std::string_view file_name) {
  return "<p class=\"problem\" role=\"alert\">Nothing was saved: <code>" + std::string(file_name) +
         "</code> was changed since this form was filled (in another tab, by the dialogue or by "
         "an import), in fields you changed too. Each such field now holds the file's value; "
         "tick <q>keep mine</q> beside it to save yours instead. Your other changes are kept in "
         "the form: Save to save them.</p>\n";
}

std::string refusalNotice(std::string_view why) {
  return "<p class=\"problem\" role=\"alert\">Nothing was saved: " + std::string(why) + ".</p>\n";
}

int saveFailureStatus(const SaveFailure& failure) {
  // Status 423 is chosen only when the reason contains kOpenInAnotherProgram; every other failure
  // gives 500.
  return failure.reason.find(kOpenInAnotherProgram) != std::string::npos ? 423 : 500;
}

std::string saveFailureNotice(const SaveFailure& failure) {
  // Once a save is decided, the notice says so, and the next start completes it instead of
  // reporting that nothing was saved.
  if (failure.decided()) {
    return "<p class=\"problem\" role=\"alert\"><code>" + fileHtml(failure.name) +
           "</code> could not be saved to the end: " + html(failure.reason) +
           ". The save is decided, and the next start of census finishes it.</p>\n";
  }
  return "<p class=\"problem\" role=\"alert\">Nothing was saved: <code>" + fileHtml(failure.name) +
         "</code> cannot be saved: " + html(failure.reason) + ".</p>\n";
}

std::string afterSaveNotice(const HttpRequest& request) {
  // "saved" is checked before "unchanged"; without either, no notice is shown.
  if (queryHas(request, "saved")) return kSavedNotice;
  if (queryHas(request, "unchanged")) return kUnchangedNotice;
  return "";
}

MergedField mergeField(const std::optional<std::string>& shown, const std::string& typed,
                       const std::string& now) {
  // Examples with the file holding "a": typed "", "a", or equal to shown all give "a". Shown "a"
  // and typed "b" give "b". Shown "x" (or none) and typed "b" give a conflict whose value is "b".
  if (typed.empty() || typed == now || (shown && typed == *shown)) return {now};
  if (shown && *shown == now) return {typed};
  return {typed, true};
}

std::string fieldChosen(const FormFields& fields, const std::string& id,
                        const std::optional<std::string>& shown) {
  const std::string in_field = formField(fields, id).value_or("");
  const std::optional<std::string> kept = formField(fields, "keep-" + id);
  // Example: shown "x", keep "y". A field still "x" gives "y"; a field edited to "z" gives "z".
  // With no shown value, any kept value wins.
  return kept && (!shown || in_field == *shown) ? *kept : in_field;
}

HttpAnswer saveForm(FileSystem& files, std::string_view page, std::string_view title,
                    const std::function<FormSaveTry()>& try_once) {
  // Each pass calls try_once again, so every merge uses the file as it is read at that moment.
  for (int attempt = 0; attempt < kMostFormSaveTries; ++attempt) {
    FormSaveTry tried = try_once();
    // A refusal or conflict page ends the save without writing anything.
    if (tried.answer) return std::move(*tried.answer);
    SaveTransaction save(files);
    save.replace(std::move(tried.save.name), std::move(tried.save.content), tried.read_version);
    // If the bytes to be written hash to the version that was read, the file already holds them,
    // so no commit and no history entry are made.
    if (contentVersion(files.contentAsWritten(save.changes().front())) == tried.read_version) {
      return seeOther(std::string(page) + "?unchanged");
    }
    SaveFailure failure;
    if (save.commit(&failure)) return seeOther(std::string(page) + "?saved");
    // A busy failure is answered as busy at once, without trying again.
    if (failure.busy()) return busyAnswer(title);
    // Failures other than a change since the read show the try's own failure page.
    if (!failure.changed()) return tried.failed(failure);
    // Changed since this try's read: merged again with what it holds now.
  }
  // Every try found the file changed again, so the save is answered as busy.
  return busyAnswer(title);
}

}  // namespace census
