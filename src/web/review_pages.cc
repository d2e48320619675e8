// The pages that review the files as a whole: the file list, the check,
// the report and the exports.
#include <algorithm>
#include <map>
#include <sstream>

#include "base/decimal.h"
#include "commands/export.h"
#include "commands/report.h"
#include "records/census_grid_file.h"
#include "records/facility_file.h"
#include "web/list_on_disk.h"
#include "web/page.h"
#include "web/pages.h"

namespace census {
namespace {

// Where each data file is shown.
struct FilePage {
  // The file's name as findings carry it.
  std::string_view file;
  // The page's address below the site's root.
  std::string_view path;
  // Shown in the files page's second column.
  std::string_view what;
};
// filesPage reads summary.files[i] beside kFilePages[i], so it relies on the two sharing one
// order.
constexpr std::array<FilePage, 5> kFilePages = {{
    {"datas.dat", "lists/1", "population figures, list 1"},
    {"Loc-datas.dat", "lists/2", "population figures, list 2"},
    {"Loc-datas0.dat", "lists/3", "population figures, list 3"},
    {kCensusGridFileName, "grid", "census grid"},
    {kFacilityFileName, "facility", "facility record"},
}};

}  // namespace

// A linear search; a name not in kFilePages leads to "./", the files page.
std::string_view pageOfFile(std::string_view file) {
  for (const FilePage& page : kFilePages) {
    if (page.file == file) return page.path;
  }
  return "./";
}

namespace {

std::string statusText(const FileState& state) {
  // The reason is escaped; the status name is put in as it is.
  if (state.unreadable()) return "cannot be read: " + html(state.reason);
  return std::string(statusName(state.status));
}

std::array<ListOnDisk, kStateListCount> readLists(FileSystem& files) {
  std::array<ListOnDisk, kStateListCount> lists;
  for (const StateList& list : stateLists()) {
    // Lists are numbered from 1, so list N fills slot N - 1.
    lists[static_cast<std::size_t>(list.number - 1)] = readListOnDisk(files, list);
  }
  return lists;
}

}  // namespace

std::string findingHtml(const Finding& finding) {
  return "<code>" + html(formatFinding(finding)) + "</code>";
}

// Builds a link relative to the base, as deep into the page as the finding allows: a figure, a
// state, a line, a grid row, an answer, or the page itself.
std::string findingLink(const Finding& finding,
                        const std::array<ListOnDisk, kStateListCount>& lists) {
  const std::string path(pageOfFile(finding.file));
  if (finding.line == 0) return path;
  for (const StateList& list : stateLists()) {
    if (list.file_name != finding.file) continue;
    for (const ListOnDisk::Line& line : lists[static_cast<std::size_t>(list.number - 1)].lines) {
      if (line.number != finding.line) continue;
      // A line past the list's states has no form field, so it is linked by its line number.
      if (line.position >= list.states.size()) return path + "#line-" + number(line.number);
      // Anchors number states from 1.
      const std::string state = "s" + number(line.position + 1);
      for (std::size_t f = 0; f < kFigureCount; ++f) {
        // Columns are kept zero-based and findings count from 1. A figure at column 10 matches a
        // finding at column 11 and gives "lists/1#s3-male".
        if (finding.column == line.columns[f] + 1) {
          return path + "#" + state + "-" + std::string(kFigureNames[f]);
        }
      }
      // No figure's column matched, so the link goes to the state as a whole.
      return path + "#state-" + number(line.position + 1);
    }
    // The list file was found but not the line, so the link goes to the page.
    return path;
  }
  if (finding.file == kCensusGridFileName) {
    return "grid?page=" + number((finding.line - 1) / 100 + 1) + "#row-" + number(finding.line);
  }
  if (finding.file == kFacilityFileName) return path + "#answer-" + number(finding.line);
  return path;
}

HttpAnswer filesPage(FileSystem& files) {
  std::array<std::size_t, kFilePages.size()> counts{};
  // Each finding adds one to the count of its file; a finding for a file not in kFilePages is
  // counted nowhere.
  const CheckSummary summary = checkDataFiles(files, [&](const Finding& finding) {
    for (std::size_t i = 0; i < kFilePages.size(); ++i)
      counts[i] += kFilePages[i].file == finding.file;
  });
  std::string body =
      "<table class=\"stack\">\n<thead><tr><th>File</th><th>What it holds</th><th>Status</th><th "
      "class=\"n\">Findings</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < kFilePages.size(); ++i) {
    const FilePage& page = kFilePages[i];
    const FileState& state = summary.files[i].second;
    body += "<tr><td><a href=\"" + std::string(page.path) + "\"><code>" + std::string(page.file) +
            "</code></a></td><td>" + std::string(page.what) + "</td><td>" + statusText(state) +
            "</td><td class=\"n\"><a href=\"check\">" + number(counts[i]) + "</a></td></tr>\n";
  }
  body += "</tbody>\n</table>\n<p>" + html(formatSummary(summary)) +
          "</p>\n<p>Downloads: <a href=\"export.csv\">all figures as CSV</a>, <a "
          "href=\"export.json\">as JSON</a>; for DHIS2, <a href=\"export.dhis2.json\">a data "
          "value set</a> and <a href=\"export.adx\">ADX</a>.</p>\n";
  return pageAnswer(200, "census: the data files", body);
}

HttpAnswer checkPage(FileSystem& files) {
  // A page stays readable however many lines a file has: the first
  // findings of each file, and how many more `census check` lists.
  constexpr std::size_t kMostFindingsPerFile = 500;
  const std::array<ListOnDisk, kStateListCount> lists = readLists(files);
  std::string items;
  std::map<std::string_view, std::size_t> per_file;
  const CheckSummary summary = checkDataFiles(files, [&](const Finding& finding) {
    // per_file counts every finding, including those past the limit, so the note below knows how
    // many were left out: 620 in one file lists 500 and says 120 more.
    if (++per_file[finding.file] > kMostFindingsPerFile) return;
    // The link is escaped because it goes inside an attribute.
    items += "<li><a href=\"" + html(findingLink(finding, lists)) + "\">" + findingHtml(finding) +
             "</a></li>\n";
  });
  std::string body = "<p>" + html(formatSummary(summary)) + "</p>\n";
  if (!items.empty()) body += "<ul>\n" + items + "</ul>\n";
  for (const auto& [file, count] : per_file) {
    if (count <= kMostFindingsPerFile) continue;
    body += "<p>&hellip; and " + number(count - kMostFindingsPerFile) + " more in <code>" +
            html(file) + "</code>: <code>census check</code> lists them all.</p>\n";
  }
  return pageAnswer(200, "Check", body);
}

HttpAnswer reportPage(FileSystem& files) {
  std::ostringstream page;
  // The report is written whole into memory before it is answered.
  writeReport(files, reportOriginNow(), page);
  HttpAnswer answer;
  answer.body = std::move(page).str();
  // The report is a document of its own, with its own style: the pages'
  // skip link and navigation go in with theirs.
  addNavigation(answer, "report");
  return answer;
}

HttpAnswer exportDownload(FileSystem& files, bool json) {
  std::ostringstream out;
  std::ostringstream errors;
  if (writeExport(files, json ? ExportFormat::kJson : ExportFormat::kCsv, out, errors) !=
      kExitSuccess) {
    // On failure the partial output is dropped and the errors, escaped, become a 500 page.
    return pageAnswer(500, "Export", "<p class=\"problem\">" + html(errors.str()) + "</p>\n");
  }
  HttpAnswer answer;
  answer.content_type = json ? "application/json" : "text/csv; charset=utf-8";
  answer.body = std::move(out).str();
  // attachment makes the browser save the file under this name instead of showing it.
  answer.headers.emplace_back("Content-Disposition", json ? "attachment; filename=\"census.json\""
                                                          : "attachment; filename=\"census.csv\"");
  return answer;
}

HttpAnswer dhis2Download(FileSystem& files, Dhis2Format format) {
  std::ostringstream out;
  std::ostringstream errors;
  const bool adx = format == Dhis2Format::kAdx;
  // Like exportDownload: any failure gives a 500 page holding the escaped errors and nothing of
  // the output.
  if (writeDhis2(files, {format, ""}, out, errors) != kExitSuccess) {
    return pageAnswer(500, "Export for DHIS2",
                      "<p class=\"problem\">" + html(errors.str()) + "</p>\n");
  }
  HttpAnswer answer;
  answer.content_type = adx ? "application/adx+xml; charset=utf-8" : "application/json";
  answer.body = std::move(out).str();
  answer.headers.emplace_back("Content-Disposition",
                              adx ? "attachment; filename=\"census.adx.xml\""
                                  : "attachment; filename=\"census.dhis2.json\"");
  return answer;
}

}  // namespace census
