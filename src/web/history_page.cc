// The history's page: every save kept, newest first, each with a Restore
// that first shows what it would put back; the restore itself; and a data
// file's last save, for its page.
#include <map>
#include <sstream>

#include "base/decimal.h"
#include "base/exit_status.h"
#include "commands/history.h"
#include "web/page.h"
#include "web/pages.h"

namespace census {

namespace {

// The lines of a restore's output as a list.
std::string linesAsList(const std::string& lines) {
  std::string items;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) items += "<li>" + html(line) + "</li>\n";
  }
  return "<ul class=\"changes\">\n" + items + "</ul>\n";
}

// A form that asks for the restore of a save: to see it first, or, with
// the versions of the files its preview showed, to do it.
std::string restoreForm(const std::string& number,
                        const std::map<std::string, std::string>* versions,
                        std::string_view button) {
  std::string form =
      "<form method=\"post\" action=\"history/restore\"><input type=\"hidden\" "
      "name=\"number\" value=\"" +
      html(number) + "\">";
  if (versions != nullptr) {
    form += "<input type=\"hidden\" name=\"confirm\" value=\"yes\">";
    for (const auto& [name, version] : *versions) {
      form += "<input type=\"hidden\" name=\"version-" + html(name) + "\" value=\"" +
              html(version) + "\">";
    }
  }
  return form + "<button type=\"submit\">" + std::string(button) + "</button></form>\n";
}

// The versions a confirm form carries, by file name.
std::map<std::string, std::string> postedVersions(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  constexpr std::string_view kPrefix = "version-";
  std::map<std::string, std::string> versions;
  for (const auto& [name, value] : fields) {
    if (name.starts_with(kPrefix)) versions[name.substr(kPrefix.size())] = value;
  }
  return versions;
}

// What Restore would change now, and the form that does it, tied to the
// files as this page shows them.
HttpAnswer restorePreview(FileSystem& files, int status, const std::string& number,
                          const std::string& notice) {
  const std::map<std::string, std::string> versions = versionsOfRestoredFiles(files, number);
  std::ostringstream out;
  std::ostringstream errors;
  if (const int ran = runRestore(files, number, {}, true, out, errors); ran != kExitSuccess) {
    return pageAnswer(
        ran == kExitUsage ? 404 : 500, "History",
        "<p class=\"problem\" role=\"alert\">Nothing was restored: " + html(errors.str()) +
            "</p>\n<p><a href=\"history\">The history</a></p>\n");
  }
  return pageAnswer(status, "Restore save " + html(number) + "?",
                    notice + "<p>Restoring puts these files back as they were before save " +
                        html(number) + ", as a save of its own, which can be undone:</p>\n" +
                        linesAsList(out.str()) + restoreForm(number, &versions, "Restore") +
                        "<p><a href=\"history\">Keep the files as they are</a></p>\n");
}

}  // namespace

HttpAnswer historyPage(FileSystem& files, const HttpRequest& request) {
  // The newest saves: the page stays small whatever the log's length.
  constexpr std::size_t kSavesShown = 1000;
  std::vector<HistoryEntry> entries;
  const HistoryScan history = visitNewestFirst(files, [&](const HistoryEntry& entry) {
    entries.push_back(entry);
    return entries.size() < kSavesShown;
  });
  if (history.state.unreadable()) {
    return pageAnswer(500, "History",
                      "<p class=\"problem\"><code>" + std::string(kHistoryLog) +
                          "</code> cannot be read: " + html(history.state.reason) + ".</p>\n");
  }
  if (!history.kept) {
    return pageAnswer(200, "History",
                      "<p>No history is kept in this folder yet. The first save from these "
                      "pages starts one, in <code>census-history/</code>: from then on every "
                      "save, by the dialogue too, is kept and can be undone here.</p>\n");
  }
  std::string body;
  // After a restore: what it put back, and the way to undo it.
  const std::string restored =
      formField(decodeFormFields(request.query()), "restored").value_or("");
  for (const HistoryEntry& entry : entries) {
    if (restored.empty() || std::to_string(entry.number) != restored) continue;
    body += "<p class=\"notice\" role=\"status\">Restored, as save " + restored + ":</p>\n<ul>\n";
    for (const HistoryFile& file : entry.files) {
      body += "<li>" + html(describeChange(files, file)) + "</li>\n";
    }
    body += "</ul>\n" + restoreForm(restored, nullptr, "Undo this restore");
  }
  body +=
      "<p>Every save, newest first. <strong>Restore</strong> puts the files it "
      "changed back as they were before it, as a save of its own, which can be "
      "restored in its turn.</p>\n";
  if (entries.empty()) body += "<p>No saves yet.</p>\n";
  if (history.entries > entries.size()) {
    body += "<p>These are the " + std::to_string(entries.size()) + " newest of " +
            std::to_string(history.entries) +
            " saves; <code>census history</code> lists them all.</p>\n";
  }
  body += "<ol class=\"history\" reversed>\n";
  for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
    const std::string number = std::to_string(entry->number);
    body += "<li id=\"save-" + number + "\" value=\"" + number + "\"><p>Save " + number + ", " +
            html(entry->time) + ", by " + html(entry->way) + " (" + fileHtml(entry->user) +
            ")</p>\n<ul>\n";
    for (const HistoryFile& file : entry->files) {
      body += "<li>" + html(describeChange(files, file)) + "</li>\n";
    }
    if (entry->files.empty()) {
      // A push changed no file: there is nothing to restore.
      body += "<li>" + html(describePush(*entry, PushWords::kWhole)) + "</li>\n</ul></li>\n";
      continue;
    }
    body +=
        "</ul>\n<form method=\"post\" action=\"history/restore\"><input type=\"hidden\" "
        "name=\"number\" value=\"" +
        number + "\"><button type=\"submit\" aria-describedby=\"save-" + number +
        "\">Restore</button></form></li>\n";
  }
  return pageAnswer(200, "History", body + "</ol>\n");
}

HttpAnswer restoreSave(FileSystem& files, HistoryRecorder* restoring, const HttpRequest& request) {
  const auto fields = decodeFormFields(request.body);
  const std::string number = formField(fields, "number").value_or("");
  if (formField(fields, "confirm") != "yes") return restorePreview(files, 200, number, "");
  // Restored only while every file is as the preview showed it: a save
  // since (another tab, the dialogue) is never undone unseen.
  const std::map<std::string, std::string> versions = postedVersions(fields);
  std::ostringstream out;
  std::ostringstream errors;
  const int status = runRestore(files, number, {}, false, out, errors, &versions, restoring);
  if (status != kExitSuccess && restoring != nullptr && restoring->lastSaveFailure().busy()) {
    return busyAnswer("History");
  }
  if (status != kExitSuccess && versionsOfRestoredFiles(files, number) != versions) {
    return restorePreview(files, 409, number,
                          "<p class=\"problem\" role=\"alert\">Nothing was restored: a file "
                          "changed since the page you restored from was shown. This is what "
                          "Restore would change now.</p>\n");
  }
  if (status != kExitSuccess) {
    return pageAnswer(
        status == kExitUsage ? 404 : 500, "History",
        "<p class=\"problem\" role=\"alert\">Nothing was restored: " + html(errors.str()) +
            "</p>\n<p><a href=\"history\">The history</a></p>\n");
  }
  // The result is a page of its own, so that a reload restores nothing again.
  const HistoryScan after = scanHistory(files);
  return seeOther(after.entries != 0 ? "/history?restored=" + std::to_string(after.last_number)
                                     : "/history");
}

std::string lastSavedHtml(FileSystem& files, PageMemory& memory, std::string_view file) {
  const std::optional<FileStamp> stamp = files.stampOf(std::string(kHistoryLog));
  if (!stamp) return "";
  if (memory.log_stamp != stamp) {
    memory.last_saves.clear();
    visitNewestFirst(files, [&](const HistoryEntry& entry) {
      for (const HistoryFile& saved : entry.files) {
        const bool known = std::any_of(memory.last_saves.begin(), memory.last_saves.end(),
                                       [&](const auto& last) { return last.first == saved.name; });
        if (known) continue;
        memory.last_saves.emplace_back(
            saved.name, "Last saved " + html(entry.time) + " by " + html(entry.way) + " (" +
                            fileHtml(entry.user) + "), <a href=\"history#save-" +
                            std::to_string(entry.number) + "\">save " +
                            std::to_string(entry.number) + "</a>.");
      }
      // Every data file found: no older save can be its last.
      return memory.last_saves.size() < kDataFileCount;
    });
    memory.log_stamp = stampToKeep(stamp);
  }
  for (const auto& [name, text] : memory.last_saves) {
    if (name == file) return "<p>" + text + "</p>\n";
  }
  return "";
}

}  // namespace census
