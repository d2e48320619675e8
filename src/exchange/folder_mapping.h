// The folder's DHIS2 mapping (census-dhis2.json) as every exchange with
// DHIS2 takes it, by export, push, pull and the pages, and the period its
// figures are of.
#pragma once

#include <ostream>
#include <string>

#include "records/dhis2_mapping.h"
#include "save/file_system.h"

namespace census {

// The folder's mapping, or the defaults where it has none. Returns false,
// after saying "census: census-dhis2.json: PROBLEM" on errors, where it
// cannot be read or is not sound.
bool loadDhis2Mapping(FileSystem& files, Dhis2Mapping* mapping, std::ostream& errors);

// The year the figures are of: the one asked for, else the mapping's, else
// the current one (SOURCE_DATE_EPOCH's where it is set).
std::string dhis2Period(const Dhis2Mapping& mapping, const std::string& asked);

}  // namespace census
