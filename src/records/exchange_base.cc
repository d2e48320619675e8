#include "records/exchange_base.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/line_fields.h"
#include "records/tab_fields.h"

namespace census {
namespace {

// The longest line the base holds a figure in; a longer one is none.
constexpr std::size_t kMostBaseLine = 4096;

struct BaseLine {
  std::size_t entry = 0;
  Exchange exchange;
  BaseFigureKey key;
  BaseValue value;
};

std::optional<BaseLine> parseBaseLine(std::string_view text) {
  const std::vector<std::string_view> fields = tabFields(text);
  if (fields.size() != 9 || !std::all_of(fields.begin(), fields.end(), isOneField)) {
    return std::nullopt;
  }
  BaseLine line;
  if (fields[0].size() > 9) return std::nullopt;
  for (const char c : fields[0]) {
    if (c < '0' || c > '9') return std::nullopt;
    line.entry = line.entry * 10 + static_cast<std::size_t>(c - '0');
  }
  const std::optional<std::int32_t> value = parseWholeNumber(fields[7]);
  if (line.entry == 0 || !value || std::to_string(*value) != fields[7]) return std::nullopt;
  line.exchange = {std::string(fields[1]), std::string(fields[2]), std::string(fields[3])};
  line.key = {std::string(fields[4]), std::string(fields[5]), std::string(fields[6])};
  line.value = {*value, std::string(fields[8]), line.entry};
  return line;
}

std::string lineOf(std::size_t entry, const Exchange& exchange, const BaseFigure& figure) {
  const auto& [org_unit, element, combo] = figure.key;
  return std::to_string(entry) + "\t" + exchange.url + "\t" + exchange.data_set + "\t" +
         exchange.period + "\t" + org_unit + "\t" + element + "\t" + (combo.empty() ? "-" : combo) +
         "\t" + std::to_string(figure.value) + "\t" +
         (isOneField(figure.last_updated) ? figure.last_updated : "-") + "\n";
}

// What a reading of the file found besides its lines.
struct BaseScan {
  std::size_t lines = 0;          // whole lines, a longer one among them
  std::uint64_t whole_bytes = 0;  // up to and with the last line end
};

// Hands each whole line of the file to visit, without its line end; a line
// longer than kMostBaseLine is passed over, and a last line without a line
// end is torn and passed over too. False with *reason where the file
// cannot be read; a missing file has no lines.
bool scanBase(FileSystem& files, const std::function<void(std::string_view)>& visit, BaseScan* scan,
              std::string* reason) {
  OpenedFile opened = files.openForReading(std::string(kExchangeBaseFile));
  if (opened.status == OpenStatus::kMissing) return true;
  if (opened.status != OpenStatus::kOpen) {
    *reason = opened.reason;
    return false;
  }
  std::string block(64 * 1024, '\0');
  std::string line;
  bool too_long = false;
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0;
    if (!opened.file->read(block.data(), block.size(), &got, reason)) return false;
    if (got == 0) return true;
    for (std::size_t at = 0; at < got;) {
      const void* found = std::memchr(block.data() + at, '\n', got - at);
      const std::size_t stop =
          found == nullptr
              ? got
              : static_cast<std::size_t>(static_cast<const char*>(found) - block.data());
      too_long = too_long || line.size() + (stop - at) > kMostBaseLine;
      if (!too_long) line.append(block, at, stop - at);
      if (found == nullptr) break;
      if (!too_long) visit(line);
      line.clear();
      too_long = false;
      ++scan->lines;
      scan->whole_bytes = offset + stop + 1;
      at = stop + 1;
    }
    offset += got;
  }
}

}  // namespace

std::optional<ExchangeBase> readExchangeBase(FileSystem& files, const Exchange& exchange,
                                             std::size_t last_entry, std::string* problem) {
  ExchangeBase base;
  BaseScan scan;
  const auto take = [&](std::string_view text) {
    const std::optional<BaseLine> line = parseBaseLine(text);
    if (!line || line->entry > last_entry || line->exchange.url != exchange.url ||
        line->exchange.data_set != exchange.data_set || line->exchange.period != exchange.period) {
      return;
    }
    BaseValue& value = base[line->key];
    if (line->entry >= value.entry) value = line->value;
  };
  if (!scanBase(files, take, &scan, problem)) return std::nullopt;
  return base;
}

bool addExchangeBase(SaveTransaction& save, const Exchange& exchange, std::size_t entry,
                     std::span<const BaseFigure> figures, SaveFailure* failure) {
  FileSystem& files = save.files();
  const std::string name(kExchangeBaseFile);
  std::string added;
  for (const BaseFigure& figure : figures) added += lineOf(entry, exchange, figure);
  BaseScan scan;
  std::string reason;
  if (!scanBase(
          files, [](std::string_view) {}, &scan, &reason)) {
    *failure = {name, reason};
    return false;
  }
  if (scan.lines + figures.size() <= kMostExchangeBaseLines) {
    // The whole lines kept as they are (a torn last one let go), then the new.
    save.append(name, scan.whole_bytes, std::move(added));
    return true;
  }
  // Grown past its bound: the newest line of each figure of each exchange,
  // in the order they were set, then the new. Lines of entries not below
  // this one are none: the log holds no such entry.
  std::map<std::tuple<std::string, std::string, std::string, BaseFigureKey>,
           std::pair<std::size_t, std::string>>
      newest;
  const auto keep = [&](std::string_view text) {
    const std::optional<BaseLine> line = parseBaseLine(text);
    if (!line || line->entry >= entry) return;
    auto& kept =
        newest[{line->exchange.url, line->exchange.data_set, line->exchange.period, line->key}];
    if (line->entry >= kept.first) kept = {line->entry, std::string(text) + "\n"};
  };
  if (!scanBase(files, keep, &scan, &reason)) {
    *failure = {name, reason};
    return false;
  }
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (auto& [key, line] : newest) lines.push_back(std::move(line));
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string content;
  for (auto& [number, text] : lines) content += text;
  save.replaceBytes(name, content + added);
  return true;
}

}  // namespace census
