// The page of the facility record: its six answers in a form, and its save.
#include <algorithm>
#include <array>
#include <string>

#include "base/decimal.h"
#include "records/facility_file.h"
#include "web/form_save.h"
#include "web/page.h"
#include "web/pages.h"
#include "web/typing_rules.h"

namespace census {
namespace {

// "Nearest health facility": a question of the record without the file's
// arrow and colons.
std::string_view facilityCaption(std::size_t i) {
  // Strips by length alone: each caption in kFacilityCaptions must begin with the six characters
  // of "----> " and end with the four of " :: ", or other characters are cut instead.
  std::string_view caption = kFacilityCaptions[i];
  caption.remove_prefix(std::string_view("----> ").size());
  caption.remove_suffix(std::string_view(" :: ").size());
  return caption;
}

// Ids count from one: index 0 gives "a1" and index 5 gives "a6". The same id names the text field,
// its "keep-" and "shown-" companions and the anchor of its summary link, so saveFacility reads
// back exactly what facilityAnswer writes.
std::string facilityFieldId(std::size_t i) {
  return "a" + number(static_cast<std::int64_t>(i + 1));
}

// Where the file is missing or cannot be read, every answer stays an empty string and state tells
// which case it is.
struct FacilityOnDisk {
  FileState state;
  std::string version;
  std::array<std::string, kFacilityAnswerCount> answers;
};

class FacilityFormReading final : public FacilitySink {
 public:
  explicit FacilityFormReading(FacilityOnDisk& disk) : disk_(disk) {}
  void onLine(std::size_t number, std::string_view text) override {
    if (number <= kFacilityAnswerCount) {
      disk_.answers[number - 1] = std::string(splitFacilityLine(text).answer);
    }
  }

 private:
  FacilityOnDisk& disk_;
};

// The file is read once into a snapshot, and readFacilityFile is fed that copy through reopen. The
// answers are therefore those of the very bytes the version was computed from.
FacilityOnDisk readFacilityOnDisk(FileSystem& files) {
  FileSnapshot snapshot = takeSnapshot(files, std::string(kFacilityFileName));
  FacilityOnDisk disk;
  disk.version = snapshot.version;
  if (snapshot.failed) {
    // A failed read leaves the answers empty; the state carries the reason for fileStatusHtml.
    disk.state = *snapshot.failed;
  } else {
    FacilityFormReading reading(disk);
    disk.state = readFacilityFile(snapshot.reopen(), reading);
  }
  return disk;
}

using FacilityAnswers = std::array<std::string, kFacilityAnswerCount>;

// The facility form: values in its fields, problems and conflicts beside
// them (now: the file's answer, mine: what was typed, to keep), and the
// answers it was filled from.
struct FacilityFields {
  // What each field shows; after a conflict this is the file's value, not what was typed.
  FacilityAnswers values;
  // Text beside each field; empty where the field has no problem.
  FacilityAnswers problems;
  // The file's value of a conflicting field, shown as a warning; "nothing" stands for an empty
  // answer so that the warning still appears.
  FacilityAnswers now;
  // The operator's value of a conflicting field, offered as the "keep mine" checkbox.
  FacilityAnswers mine;
  // Posted back in the hidden "shown-" field, it becomes the base of the three-way merge at the
  // next save.
  FacilityAnswers shown;
};

// version is what the hidden field carries to the next save. The page view and the conflict
// answers pass disk.version, while the first 422 refusal and the save-failure answer pass the
// version posted, so the next save still merges against what the operator first saw.
HttpAnswer facilityAnswer(int status, const FacilityOnDisk& disk, const std::string& version,
                          const std::string& notice, const FacilityFields& form) {
  const FacilityAnswers& values = form.values;
  const FacilityAnswers& problems = form.problems;
  const FacilityAnswers& now = form.now;
  std::string links;
  for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
    const std::string name(facilityCaption(i));
    if (!problems[i].empty()) links += fieldLink("facility", facilityFieldId(i), name, problems[i]);
    if (!form.mine[i].empty()) {
      links += fieldLink("facility", facilityFieldId(i), name,
                         "changed in the file to " + now[i] + ", by you to " + form.mine[i]);
    }
  }
  // A plain view (200) shows the notice as it is. Any other status puts the notice, with links to
  // the affected fields, into the focusable problem summary.
  std::string body = (status == 200 || status == 303 ? notice : problemSummary(notice, links)) +
                     fileStatusHtml(kFacilityFileName, disk.state);
  body +=
      "<form method=\"post\" action=\"facility\" novalidate>\n<input type=\"hidden\" "
      "name=\"version\" value=\"" +
      html(version) + "\">\n<table class=\"stack\">\n<tbody>\n";
  for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
    const std::string id = facilityFieldId(i);
    const std::string_view caption = facilityCaption(i);
    body += "<tr id=\"answer-" + number(static_cast<std::int64_t>(i + 1)) +
            "\"><th scope=\"row\"><label for=\"" + id + "\">" + html(caption) +
            "</label></th><td><input type=\"text\" class=\"word\" "
            "data-kind=\"word\" name=\"" +
            id + "\" id=\"" + id + "\" value=\"" + html(values[i]) + "\" aria-describedby=\"" + id +
            "-error\" aria-invalid=\"" + (problems[i].empty() ? "false" : "true") +
            "\"><span class=\"error\" id=\"" + id + "-error\">" + html(problems[i]) + "</span>" +
            (now[i].empty()
                 ? ""
                 : "<span class=\"warning\">now in the file: " + fileHtml(now[i]) + "</span>") +
            (form.mine[i].empty() ? ""
                                  : "<label class=\"keep\"><input type=\"checkbox\" name=\"keep-" +
                                        id + "\" value=\"" + html(form.mine[i]) +
                                        "\"> keep mine: " + html(form.mine[i]) + "</label>") +
            "<input type=\"hidden\" name=\"shown-" + id + "\" value=\"" + html(form.shown[i]) +
            "\"></td></tr>\n";
  }
  body += "</tbody>\n</table>\n<button type=\"submit\">Save</button>\n</form>\n";
  return pageAnswer(status, "Facility record: " + std::string(kFacilityFileName), body);
}

}  // namespace

HttpAnswer facilityPage(FileSystem& files, const HttpRequest& request) {
  // The page view fills both values and shown from the file, so an untouched field merges as
  // unchanged.
  const FacilityOnDisk disk = readFacilityOnDisk(files);
  FacilityFields form;
  form.values = disk.answers;
  form.shown = disk.answers;
  return facilityAnswer(200, disk, disk.version, afterSaveNotice(request), form);
}

HttpAnswer saveFacility(FileSystem& files, const HttpRequest& request) {
  const FormFields fields = decodeFormFields(request.body);
  // A post without a version gives "". Such a version matches no file, so a field without a shown
  // value becomes a conflict wherever it differs from the file.
  const std::string version = formField(fields, "version").value_or("");
  FacilityFields typed;
  std::array<std::optional<std::string>, kFacilityAnswerCount> shown;
  bool all_words = true;
  for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
    const std::string id = facilityFieldId(i);
    shown[i] = formField(fields, "shown-" + id);
    // A ticked "keep mine" wins unless the field was edited away from its shown value.
    typed.values[i] = fieldChosen(fields, id, shown[i]);
    typed.problems[i] = answerProblem(typed.values[i]);
    typed.shown[i] = shown[i].value_or("");
    all_words = all_words && typed.problems[i].empty();
  }
  // One bad field refuses the whole post before any merge. The file is read again only for its
  // status line; the typed values are shown back as they were.
  if (!all_words) {
    return facilityAnswer(422, readFacilityOnDisk(files), version,
                          refusalNotice("each answer is one word, as the file keeps it"), typed);
  }
  // saveForm may call this several times, and each call reads the file anew.
  return saveForm(files, "/facility", "Facility record", [&]() -> FormSaveTry {
    const FacilityOnDisk disk = readFacilityOnDisk(files);
    if (disk.state.status == FileStatus::kUnreadable) {
      return FormSaveTry::ending(
          facilityAnswer(409, disk, disk.version, refusalNotice("the file cannot be read"), typed));
    }
    FacilityFields merged;
    std::size_t conflicts = 0;
    for (std::size_t i = 0; i < kFacilityAnswerCount; ++i) {
      const std::string& now = disk.answers[i];
      // The merge base is the posted shown value. Without one, it is the file's answer if the
      // posted version is the version read now, or nullopt otherwise. Example: no shown, versions
      // equal, typed "clinic", file "hospital": the base is "hospital", so "clinic" is taken. With
      // different versions the same input is a conflict.
      const MergedField field = mergeField(shown[i]                  ? shown[i]
                                           : version == disk.version ? std::optional(now)
                                                                     : std::nullopt,
                                           typed.values[i], now);
      // The file's value becomes the new shown, so that a post of this answer merges against what
      // the page now displays.
      merged.shown[i] = now;
      merged.values[i] = field.conflict ? now : field.value;
      if (field.conflict) {
        ++conflicts;
        merged.now[i] = now.empty() ? "nothing" : now;
        merged.mine[i] = field.value;
      }
      // A value is empty only where both the typed value and the file's answer are empty.
      if (merged.values[i].empty()) merged.problems[i] = "an answer needs one word";
    }
    // Conflicts are reported before empty answers, and nothing is saved while any conflict
    // remains.
    if (conflicts > 0) {
      return FormSaveTry::ending(
          facilityAnswer(409, disk, disk.version, conflictNotice(kFacilityFileName), merged));
    }
    if (std::any_of(merged.problems.begin(), merged.problems.end(),
                    [](const std::string& problem) { return !problem.empty(); })) {
      return FormSaveTry::ending(
          facilityAnswer(422, disk, disk.version,
                         refusalNotice("the record is saved with all six answers"), merged));
    }
    // saveForm checks the file against disk.version before writing. The failure callback copies
    // disk because disk ends with this try, while typed and version live in saveFacility's frame,
    // which outlasts saveForm.
    return FormSaveTry::saving(facilityFileReplacement(merged.values), disk.version,
                               [&, disk](const SaveFailure& failure) {
                                 return facilityAnswer(saveFailureStatus(failure), disk, version,
                                                       saveFailureNotice(failure), typed);
                               });
  });
}

}  // namespace census
