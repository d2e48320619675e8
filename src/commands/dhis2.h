// `census export --format dhis2|adx` and `census export --init-mapping`:
// the figures of the three lists for DHIS2, in the formats of
// exchange/dhis2_formats.h, and a first mapping to edit.
#pragma once

#include <ostream>
#include <string>

#include "exchange/dhis2_formats.h"
#include "exchange/folder_mapping.h"
#include "save/file_system.h"

namespace census {

// The command: to out, or to output_file through the one writer.
int runDhis2Export(FileSystem& files, const Dhis2Request& request, const std::string& output_file,
                   std::ostream& out, std::ostream& errors);

// `--init-mapping`: writes census-dhis2.json with the defaults (and the
// period asked for, if any), where there is none yet; says its name on out.
int runInitDhis2Mapping(FileSystem& files, const std::string& period, std::ostream& out,
                        std::ostream& errors);

}  // namespace census
