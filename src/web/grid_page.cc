// The page of the census grid: prepared outside census and only shown,
// a hundred rows a page.
#include <algorithm>
#include <string>

#include "base/decimal.h"
#include "base/line_fields.h"
#include "records/census_grid_file.h"
#include "records/state_lists.h"
#include "web/form_save.h"
#include "web/page.h"
#include "web/pages.h"

namespace census {
namespace {

// Sets both the row window of a page and the arithmetic of the page count.
constexpr std::size_t kGridRowsPerPage = 100;

}  // namespace

namespace {

class GridPageReading final : public CensusGridSink {
 public:
  // first is the one-based number of the page's first row; rows is appended to directly.
  GridPageReading(std::size_t first, std::string& rows) : first_(first), rows_(rows) {}
  void onRow(std::size_t number, std::string_view, const CensusGridRow& row,
             const IntegerReading&) override {
    // Every row is recorded in last_, including the rows before the page, because wantsMoreRows
    // works from it.
    last_ = number;
    if (number < first_) return;
    rows_ += "<tr id=\"row-" + std::to_string(number) + "\"><th scope=\"row\">" +
             std::to_string(number) + "</th>";
    for (const std::int32_t value : row)
      rows_ += "<td class=\"n\">" + std::to_string(value) + "</td>";
    rows_ += "</tr>\n";
  }
  // The rows after the page's are only counted.
  bool wantsMoreRows() const override { return last_ + 1 < first_ + kGridRowsPerPage; }
  // The total line count reported by the reader is what the page count is worked out from.
  void onLineCount(std::size_t lines) override { count_ = lines; }
  std::size_t count() const { return count_; }

 private:
  std::size_t first_;
  std::string& rows_;
  std::size_t last_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

HttpAnswer gridPage(FileSystem& files, const HttpRequest& request) {
  const std::string page_text = formField(decodeFormFields(request.query()), "page").value_or("1");
  const std::optional<std::int32_t> page = parseWholeNumber(page_text);
  if (!page || *page < 1) return notFound();
  // Example: page 1 starts at row 1 and page 3 at row 201.
  const std::size_t first = (static_cast<std::size_t>(*page) - 1) * kGridRowsPerPage + 1;
  std::string rows;
  GridPageReading reading(first, rows);
  const FileState state = readCensusGridFile(files, reading);
  std::string body = fileStatusHtml(kCensusGridFileName, state);
  body +=
      "<p>The census grid is prepared outside census and only shown here: line by line, one "
      "value for each state of list 1.</p>\n";
  // This is a rounded-up division with a floor of one. With 250 lines it gives 3 pages; with 0
  // lines it gives 1, so an empty or missing grid still has page 1.
  const std::size_t pages =
      std::max<std::size_t>(1, (reading.count() + kGridRowsPerPage - 1) / kGridRowsPerPage);
  // Only after the read is the count known, so a page past the end is refused here.
  if (static_cast<std::size_t>(*page) > pages) return notFound();
  // Both ends are clamped to the count. Page 3 of 250 lines reads "Rows 201 to 250 of 250"; an
  // empty grid reads "Rows 0 to 0 of 0".
  std::string links =
      "<p>Rows " + number(static_cast<std::int64_t>(std::min(first, reading.count()))) + " to " +
      number(static_cast<std::int64_t>(std::min(first + kGridRowsPerPage - 1, reading.count()))) +
      " of " + number(static_cast<std::int64_t>(reading.count())) + ".";
  if (*page > 1) links += " <a href=\"grid?page=" + number(*page - 1) + "\">Previous page</a>";
  if (static_cast<std::size_t>(*page) < pages) {
    links += " <a href=\"grid?page=" + number(*page + 1) + "\">Next page</a>";
  }
  links += "</p>\n";
  body += links +
          "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Rows of the "
          "census grid\">\n<table class=\"grid\">\n<thead><tr><th>Line</th>";
  // The header columns come from state list 1, not from the rows.
  for (const StateEntry& state : stateList(1).states) {
    body += "<th class=\"n\" scope=\"col\">" + html(state.name) + "</th>";
  }
  // The same paging line is repeated below the table.
  body += "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n</div>\n" + links;
  return pageAnswer(200, "Census grid: " + std::string(kCensusGridFileName), body);
}

}  // namespace census
