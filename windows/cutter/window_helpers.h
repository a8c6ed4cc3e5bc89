#pragma once

#include <QString>

#include <string>

// Small helpers the cutter's windows share.
namespace pl::cutter {

// Why sound cannot be played or recorded, in the user's language; a sound component's own words
// follow as they are.
QString SoundReason(const std::string& why);

}  // namespace pl::cutter
