#pragma once

#include <string>

namespace pl::tags {

enum class TagKind { Mpeg, Vorbis, Flac, Asf, Wav, Ape, Mpc, Mp4, Other };

// The tag a file carries, decided by the last letters of its name (without regard to case).
TagKind kindOf(const std::string& path);

}  // namespace pl::tags
