// The moment census stamps what it makes with: now, or where
// SOURCE_DATE_EPOCH is set (as for reproducible builds), that moment, so
// that an output can be made again byte for byte.
#pragma once

#include <ctime>
#include <string>

namespace census {

// What is wrong with SOURCE_DATE_EPOCH, where it is set to something that
// is not a whole number of seconds since 1970 up to the end of the year
// 3000: "SOURCE_DATE_EPOCH is not ...". "" where it is sound or not set.
std::string sourceDateEpochProblem();

// The moment an output is made at: SOURCE_DATE_EPOCH where it is set, else
// now.
std::time_t outputMoment();

}  // namespace census
