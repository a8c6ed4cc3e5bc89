#pragma once

#include "engine/road/road_status.h"

#include <QString>

// A road result as the converter windows show it: the status's sentence in the current
// language, then ": " and the detail, itself translated when it is in the road's own words (a
// path and lengths stay as they are). A library's or the system's own words are no part of it:
// they follow on a line of their own in ReasonToolTip only.
namespace pl::road {

[[nodiscard]] QString ReasonText(const RoadResult& result);

// ReasonText, then the words a library or the system gave, as they gave them.
[[nodiscard]] QString ReasonToolTip(const RoadResult& result);

// A detail alone, its own-words part (kNoDecodedFile, the platform's words it starts with or the
// file check's outcome it ends with) in the current language.
[[nodiscard]] QString DetailText(const std::string& detail);

}  // namespace pl::road
