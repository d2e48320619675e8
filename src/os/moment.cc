/*
 * Reads SOURCE_DATE_EPOCH both to judge it and to pick the output time: the check refuses anything
 * but plain digits up to the end of the year 3000, and outputMoment uses the clock where the
 * variable is unset or empty.
 */
#include "os/moment.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"

namespace census {

std::string sourceDateEpochProblem() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return "";
  const std::string_view text(epoch);
  // The end of the year 3000, the last moment the Windows C library can
  // turn into a calendar time.
  constexpr std::int64_t kLastMoment = 32535215999;
  std::int64_t seconds = 0;
  // Twelve digits at most keep the sum below 10^12, so the loop cannot overflow; "1700000000"
  // passes, while "-5" or "1e9" fails here and is refused.
  const bool digits = text.size() <= 12 && std::all_of(text.begin(), text.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    for (const char c : text) seconds = 10 * seconds + (c - '0');
  }
  if (digits && seconds <= kLastMoment) return "";
  return "SOURCE_DATE_EPOCH is not a whole number of seconds since 1970 (up to the year 3000): " +
         quotedForScreen(text);
}

std::time_t outputMoment() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    return static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  }
  return std::time(nullptr);
}

}  // namespace census
