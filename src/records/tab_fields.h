// The fields of a line of the history's own files (the log, the base of
// the exchanges), which census writes with a tab between fields.
#pragma once

#include <string_view>
#include <vector>

namespace census {

// The fields of line, split at every tab: "a\tb\t" gives "a", "b", "".
std::vector<std::string_view> tabFields(std::string_view line);

// Whether text can stand as one field: not empty, and no tab, line end or
// other control character in it.
bool isOneField(std::string_view text);

}  // namespace census
