#pragma once

// Language lines of the converter's windows beyond the design's own ids. Each line is named
// once here, so that the windows refer to it by name only.
namespace pl {

inline constexpr int kLineQuickConverter = 108;  // batch window, Option menu: "Quick converter"
inline constexpr int kLineTagEditor = 109;       // quick window, Option menu: "Tag Editor"
// Rows of the tag tab's memory panel, "Title :" to "Original Artist :".
inline constexpr int kLineMemoryTitle = 110;
inline constexpr int kLineMemoryArtist = 111;
inline constexpr int kLineMemoryAlbum = 112;
inline constexpr int kLineMemoryGenre = 113;
inline constexpr int kLineMemoryGenreString = 114;
inline constexpr int kLineMemoryCopyright = 115;
inline constexpr int kLineMemoryYear = 116;
inline constexpr int kLineMemoryTrack = 117;
inline constexpr int kLineMemoryComment = 118;
inline constexpr int kLineMemoryComposer = 119;
inline constexpr int kLineMemoryUrl = 120;
inline constexpr int kLineMemoryEncodedBy = 121;
inline constexpr int kLineMemoryOriginalArtist = 122;
// 123 and 124 are reasons of the conversion road, named in engine/road/road_status.cpp.
// Messages of the windows.
inline constexpr int kLangSettingsNotSaved = 125;  // "The settings could not be saved in %1."
inline constexpr int kLangId3v1TextLost = 126;     // the ID3v1 tag could not hold all of the text
inline constexpr int kLangTagFieldsNotStored = 127;  // "... could not store these fields as typed: %1."
// 128 is a reason of the conversion road, named in engine/road/road_status.cpp.

}  // namespace pl
