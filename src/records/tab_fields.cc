/*
 * Splits the history's lines into tab-separated fields and checks that a text may stand as one
 * such field.
 */
#include "records/tab_fields.h"

#include <algorithm>

namespace census {

std::vector<std::string_view> tabFields(std::string_view line) {
  std::vector<std::string_view> fields;
  // Each tab ends one field, so n tabs give n+1 fields and "" gives one empty field.
  for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

bool isOneField(std::string_view text) {
  // The cast to unsigned char lets bytes from 0x80 up, as in UTF-8 text, pass.
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

}  // namespace census
