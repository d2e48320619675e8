// The import's pages: the upload form, the preview of what would change,
// and the apply, which saves only while every list is as the preview showed
// it.
#include <sstream>

#include "base/decimal.h"
#include "commands/import.h"
#include "web/list_on_disk.h"
#include "web/page.h"
#include "web/pages.h"

namespace census {
namespace {

// The figures a list now holds, as a table by position.
std::string figureOrNothing(const std::optional<PopulationFigures>& figures, std::size_t figure) {
  // "nothing" stands for a state whose figures the file does not hold. The preview compares
  // figures as text, and std::to_string never yields "nothing", so such a state always counts as
  // changed.
  return figures ? std::to_string((*figures)[figure]) : "nothing";
}

// The CSV of an import form: the uploaded file, or the text the preview
// carried on.
std::optional<std::string> importedText(const HttpRequest& request) {
  // Without a content-type header the type is "", neither lookup finds a part, and the request is
  // refused as sending no CSV.
  const std::string_view type = request.header("content-type").value_or("");
  // "file" is the upload form's field and "csv" is the hidden textarea that the preview and the
  // 409 page carry the text on; the upload is looked for first.
  if (auto text = multipartField(type, request.body, "file")) return text;
  if (auto text = multipartField(type, request.body, "csv")) return text;
  return std::nullopt;
}

// The name comes from the 0-based index, so list 1 (index 0) gives "version1". previewImport
// writes these hidden fields and applyImport reads them back under the same names.
std::string versionField(std::size_t list_index) { return "version" + number(list_index + 1); }

// The problems are escaped and put in a pre block, so the line breaks of planImport's messages
// stay as written.
HttpAnswer importProblems(int status, const std::string& problems) {
  return pageAnswer(status, "Import",
                    "<p class=\"problem\" role=\"alert\">Nothing was saved: the file has these "
                    "problems.</p>\n<pre>" +
                        html(problems) +
                        "</pre>\n<p><a href=\"import\">Choose another file</a></p>\n");
}

// The CSV file an import form sends and its plan, or the page that says
// why nothing can be imported from it.
struct PostedImport {
  std::string text;
  ImportPlan plan;
  std::optional<HttpAnswer> refused;
};

// Both preview and apply run this, so apply plans again from the text it was sent rather than
// relying on the preview's plan. The answer is 400 when no file came and 422 when the plan is not
// ok.
PostedImport postedImport(const HttpRequest& request) {
  PostedImport posted;
  std::optional<std::string> text = importedText(request);
  if (!text) {
    posted.refused = importProblems(400, "No CSV file was sent.");
    return posted;
  }
  posted.text = std::move(*text);
  std::ostringstream problems;
  posted.plan = planImport(posted.text, "the CSV file", problems);
  if (!posted.plan.ok) posted.refused = importProblems(422, problems.str());
  return posted;
}

}  // namespace

HttpAnswer importPage(const HttpRequest& request) {
  // After an Apply: the lists it saved, by their numbers ("13").
  const std::string saved = formField(decodeFormFields(request.query()), "saved").value_or("");
  std::string notice;
  for (const StateList& list : stateLists()) {
    if (saved.find(static_cast<char>('0' + list.number)) == std::string::npos) continue;
    notice += std::string(notice.empty() ? "" : ", ") + "<a href=\"" +
              std::string(pageOfFile(list.file_name)) + "\"><code>" + std::string(list.file_name) +
              "</code></a>";
  }
  // A notice means this is the redirect after a save, so the upload form is left out.
  if (!notice.empty()) {
    return pageAnswer(200, "Import",
                      "<p class=\"notice\" role=\"status\">Saved as one: " + notice +
                          ".</p>\n<p><a href=\"check\">Check the figures</a></p>\n");
  }
  return pageAnswer(
      200, "Import",
      "<p>A CSV file as <code>census export</code> writes it or a spreadsheet saves it: a header "
      "naming the columns (list; label, iso_code or state; total, male, female, youth), then a "
      "row per state. Every list it holds must be whole. You see what would change before "
      "anything is saved.</p>\n<form method=\"post\" action=\"import\" "
      "enctype=\"multipart/form-data\">\n<p><label for=\"file\">CSV file</label> <input "
      "type=\"file\" id=\"file\" name=\"file\" accept=\".csv,text/csv\" required></p>\n<button "
      "type=\"submit\">Preview</button>\n</form>\n");
}

HttpAnswer previewImport(FileSystem& files, const HttpRequest& request) {
  PostedImport posted = postedImport(request);
  if (posted.refused) return std::move(*posted.refused);
  const ImportPlan& plan = posted.plan;

  std::string changes;
  std::string versions;
  std::size_t changed = 0;
  for (const StateList& list : stateLists()) {
    // Lists are numbered from 1 and the plan's lists from 0, so list 2 reads plan.lists[1]; a list
    // the CSV does not hold is skipped.
    const std::size_t index = static_cast<std::size_t>(list.number - 1);
    if (!plan.lists[index]) continue;
    const ListOnDisk disk = readListOnDisk(files, list);
    // The version read now is the one apply will insist on, so the files are read after the upload
    // and before the operator decides.
    versions += "<input type=\"hidden\" name=\"" + versionField(index) + "\" value=\"" +
                html(disk.version) + "\">\n";
    for (std::size_t p = 0; p < list.states.size(); ++p) {
      for (std::size_t f = 0; f < kFigureCount; ++f) {
        const std::string old_value = figureOrNothing(disk.figures[p], f);
        const std::string new_value = std::to_string((*plan.lists[index])[p][f]);
        // For example, a file holding male 1200 and a plan of 1250 gives the row "1200 → 1250";
        // equal figures are left out and not counted.
        if (old_value == new_value) continue;
        ++changed;
        // Each cell names its column where a narrow screen shows no head.
        changes += "<tr><td data-label=\"List\">" + std::to_string(list.number) +
                   "</td><td data-label=\"State\">" + html(list.states[p].iso_name) +
                   "</td><td data-label=\"Figure\">" + std::string(kFigureNames[f]) +
                   "</td><td class=\"n\" data-label=\"Old &rarr; new\">" + old_value + " &rarr; " +
                   new_value + "</td></tr>\n";
      }
    }
  }
  std::string body = "<p>" + number(changed) + (changed == 1 ? " figure" : " figures") +
                     " would change; the files of the lists the CSV holds are written anew in "
                     "list order.</p>\n";
  if (changed > 0) {
    body +=
        "<table class=\"stack\">\n<thead><tr><th>List</th><th>State</th><th>Figure</th><th "
        "class=\"n\">Old "
        "&rarr; new</th></tr></thead>\n<tbody>\n" +
        changes + "</tbody>\n</table>\n";
  }
  // The CSV goes back escaped inside the form, so that text holding "</textarea>" cannot end the
  // field early, and apply plans from exactly the text that was previewed.
  body += "<form method=\"post\" action=\"import/apply\" enctype=\"multipart/form-data\">\n" +
          versions + "<textarea name=\"csv\" hidden>\n" + html(posted.text) +
          "</textarea>\n<button type=\"submit\">Apply</button>\n</form>\n<p><a "
          "href=\"import\">Choose another file</a></p>\n";
  return pageAnswer(200, "Import: what would change", body);
}

HttpAnswer applyImport(FileSystem& files, const HttpRequest& request) {
  PostedImport posted = postedImport(request);
  if (posted.refused) return std::move(*posted.refused);
  // Each replacement is matched to its list by file name to find which version field guards it.
  const std::vector<FileReplacement> saves = importReplacements(posted.plan);
  const std::string_view type = request.header("content-type").value_or("");
  SaveTransaction save(files);
  for (const FileReplacement& list_file : saves) {
    for (const StateList& list : stateLists()) {
      if (list.file_name != list_file.name) continue;
      // Saved only while it is still the version the preview showed.
      save.replace(list_file.name, list_file.content,
                   multipartField(type, request.body,
                                  versionField(static_cast<std::size_t>(list.number - 1)))
                       .value_or(std::string(kAbsentVersion)));
    }
  }
  SaveFailure failure;
  // The failure checks run in order: busy first, then a save already decided, then a failure that
  // no change caused, which gives 500. Only a list changed since the preview gives 409.
  if (save.commit(&failure)) {
    // The result is a page of its own, so that a reload asks nothing again.
    std::string lists;
    for (const StateList& list : stateLists()) {
      for (const FileReplacement& list_file : saves) {
        // Numbers are appended in list order, so saving lists 3 and 1 gives "/import?saved=13" for
        // importPage to read.
        if (list_file.name == list.file_name) lists += std::to_string(list.number);
      }
    }
    return seeOther("/import?saved=" + lists);
  }
  if (failure.busy()) return busyAnswer("Import");
  if (failure.decided()) {
    return pageAnswer(500, "Import",
                      "<p class=\"problem\" role=\"alert\"><code>" + html(failure.name) +
                          "</code> could not be saved to the end: " + html(failure.reason) +
                          ". The save is decided, and the next start of census finishes it.</p>\n");
  }
  if (!failure.changed()) {
    return pageAnswer(500, "Import",
                      "<p class=\"problem\" role=\"alert\">Nothing was saved: <code>" +
                          html(failure.name) + "</code> cannot be saved: " + html(failure.reason) +
                          ".</p>\n");
  }
  // The page carries the same CSV so the operator can preview it again against the files as they
  // are now.
  return pageAnswer(
      409, "Import",
      "<p class=\"problem\" role=\"alert\">Nothing was saved: <code>" + html(failure.name) +
          "</code> was changed since the preview. Preview the same file again to see what would "
          "change now.</p>\n<form method=\"post\" action=\"import\" "
          "enctype=\"multipart/form-data\">\n<textarea name=\"csv\" hidden>\n" +
          html(posted.text) +
          "</textarea>\n<button type=\"submit\">Preview again</button>\n</form>\n");
}

}  // namespace census
