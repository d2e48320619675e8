// The pages of the site, one function each, after the access rules have let
// the request in. Each reads the data files it shows through records/ and
// saves through the one writer.
#pragma once

#include <array>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/dhis2_formats.h"
#include "records/history.h"
#include "save/file_system.h"
#include "web/dhis2_reading.h"
#include "web/http_message.h"

namespace census {

// "/": the five files, their status and how many findings each has.
HttpAnswer filesPage(FileSystem& files);

// The page a data file is shown on, below the site's root ("lists/1",
// "grid"); the files page for any other name.
std::string_view pageOfFile(std::string_view file);

// What the pages keep between requests: the last form of each list, with
// the stamp of the file it was filled from, as a list is asked for far more
// often than it changes. A file changed since shows a new stamp.
struct PageMemory {
  struct Page {
    std::optional<FileStamp> stamp;  // of the file as it was read, once settled
    std::string content;
    std::shared_ptr<const std::string> page;  // the whole page around content, where made
    std::string page_last_saved;              // the "Last saved" it was made with
    std::string page_base;                    // and the base
  };
  std::array<Page, 3> lists;
  // The last save of each data file, from the history's log as it was
  // when its stamp was taken.
  std::optional<FileStamp> log_stamp;
  std::vector<std::pair<std::string, std::string>> last_saves;  // file, "save 3, ..."
};

// The stamp, where it may be kept to stand for what was read: one settled
// by now; nullopt otherwise, so the file is read again next time.
std::optional<FileStamp> stampToKeep(const std::optional<FileStamp>& stamp);

// "/lists/N": a form of the list's figures, its links under base (the
// site's root, as setPageBase puts them); POST saves it.
HttpAnswer listPage(FileSystem& files, PageMemory& memory, int list_number,
                    const HttpRequest& request, std::string_view base);
HttpAnswer saveList(FileSystem& files, int list_number, const HttpRequest& request);

// "/facility": the six answers; POST saves them.
HttpAnswer facilityPage(FileSystem& files, const HttpRequest& request);
HttpAnswer saveFacility(FileSystem& files, const HttpRequest& request);

// "/history": the saves the history keeps, newest first, each with a
// Restore button; POST "/history/restore" puts back the files as they were
// before the save it names, recorded as a restore where restoring is given.
HttpAnswer historyPage(FileSystem& files, const HttpRequest& request);
HttpAnswer restoreSave(FileSystem& files, HistoryRecorder* restoring, const HttpRequest& request);

// "Last saved ... (save 3, by serve, ada)" for a data file's page, or "".
std::string lastSavedHtml(FileSystem& files, PageMemory& memory, std::string_view file);

// "/grid?page=N": the census grid, 100 rows a page.
HttpAnswer gridPage(FileSystem& files, const HttpRequest& request);

// "/check": every finding of `census check`, each linked to where it is.
HttpAnswer checkPage(FileSystem& files);

// "/report": the page `census report` writes.
HttpAnswer reportPage(FileSystem& files);

// "/export.csv", "/export.json": what `census export` writes.
HttpAnswer exportDownload(FileSystem& files, bool json);

// "/export.dhis2.json", "/export.adx": what `census export --format dhis2`
// and `--format adx` write.
HttpAnswer dhis2Download(FileSystem& files, Dhis2Format format);

// "/import": the upload form; POST "/import" previews a CSV file, POST
// "/import/apply" saves it.
HttpAnswer importPage(const HttpRequest& request);
HttpAnswer previewImport(FileSystem& files, const HttpRequest& request);
HttpAnswer applyImport(FileSystem& files, const HttpRequest& request);

// "/dhis2": where census serve was started with a DHIS2 server (reading
// not null), the last reading of the server's figures beside the lists as
// they are now, as `census pull` says it; POST "/dhis2/read" starts a new
// reading, off the server's thread, unless one is under way, and leads
// back to the page (303). The folder's mapping is read anew for each.
HttpAnswer dhis2Page(FileSystem& files, const Dhis2Reading* reading);
HttpAnswer readDhis2(FileSystem& files, Dhis2Reading* reading, std::time_t now);
// Takes into the lists, from the last reading, what census pull --save takes
// with --take-theirs the figures the form ticks, and keeps its words.
HttpAnswer takeFromDhis2(FileSystem& files, Dhis2Reading* reading, const HttpRequest& request,
                         std::time_t now);
// Starts a push as census push does with --keep-mine the figures the form
// ticks; files records it in the history.
HttpAnswer pushToDhis2(FileSystem& files, Dhis2Reading* reading, const HttpRequest& request);

}  // namespace census
