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
// 123, 124, 131, 132, 147, 167, 168 and 172 are reasons of the conversion road, named in engine/road/road_status.cpp.
// Messages of the windows.
inline constexpr int kLangDiskFull = 101;          // "The disk is full" (also a reason's ending)
inline constexpr int kLangSettingsNotSaved = 125;  // "The settings could not be saved in %1."
inline constexpr int kLangId3v1TextLost = 126;     // the ID3v1 tag could not hold all of the text
inline constexpr int kLangTagFieldsNotStored = 127;  // "... could not store these fields as typed: %1."
// Names that assistive tools read.
inline constexpr int kLineClearList = 128;         // batch window: the list's clear icon
inline constexpr int kLineCancelTagChanges = 129;  // tag tab's toolbar: its cancel button
inline constexpr int kLineSaveTag = 130;           // tag tab's toolbar: its save button
// "The language file %1 has %2 lines, but %3 are needed: English is used." (shown in English).
inline constexpr int kLangLineCountWrong = 133;
// "The folder %1 cannot hold the settings: they are kept in %2."
inline constexpr int kLangSettingsElsewhere = 134;
// Details of reasons in the programs' own words: a file check's outcomes and a decoder that
// left no file.
inline constexpr int kLangNotRegularFile = 135;    // "not a regular file"
inline constexpr int kLangNoReadPermission = 136;  // "no permission to read the file"
inline constexpr int kLangCannotOpen = 137;        // "the file cannot be opened"
inline constexpr int kLangNoDecodedFile = 138;     // "the decoder wrote no file"
// The tag fields' messages.
inline constexpr int kLangTagNoFile = 139;       // "No file is loaded."
inline constexpr int kLangTagReadFailed = 140;   // "The tag could not be read (%1): %2"
inline constexpr int kLangTagBadYear = 141;      // "The year must be a whole number from 0 to 9999."
inline constexpr int kLangTagBadTrack = 142;     // "The track must be a whole number from 0 to 32767."
inline constexpr int kLangTagWriteFailed = 143;  // "The tag could not be saved (%1): %2"
inline constexpr int kLangUnknownReason = 144;   // "unknown reason"
inline constexpr int kLangNoGenre = 145;         // "(no genre)": the genre list with no row chosen
inline constexpr int kLangReasonDetail = 146;    // "%1: %2": a reason, then what it concerns
// The first start's question before the product's web page opens; %1 the product.
inline constexpr int kLangWelcomeOpenPage = 148;
// The language's code for Qt's own texts (file dialogs, standard buttons): "fr", "pt_BR"; "en"
// or a code without Qt translations leaves them English.
inline constexpr int kLangQtTexts = 149;
inline constexpr int kLangFileMissing = 150;  // "the file does not exist"
// The platform's own words at the start of a reason, in the order of file::OwnWords (16 lines).
inline constexpr int kLangOwnWords = 151;
inline constexpr int kLangFileTooLarge = 169;  // "the file is too large"
inline constexpr int kLangTagsNotWritten = 170;  // "The tags could not be written; the output was not kept"
inline constexpr int kLangDecimalMark = 171;   // "." in English, "," in French
// "A tag save that ended unexpectedly could not be finished: %1 (%2). The file's new content is
// kept in %3." (the file, why, the copy)
inline constexpr int kLangUnfinishedTagSave = 173;
// The about box's lines under the product's name.
inline constexpr int kLangAboutWhat = 174;   // "Audio converter"
inline constexpr int kLangAboutSuite = 175;  // "Part of the Pellandry audio suite."
// The batch window's about box, below: what the converter reads, what it writes, how to use it,
// how to close the box (4 lines, one paragraph each).
inline constexpr int kLangAboutUse = 176;
inline constexpr int kLangAboutUseLines = 4;

}  // namespace pl
