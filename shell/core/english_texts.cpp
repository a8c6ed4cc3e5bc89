// English design texts by language id, the same lines as lang/English.lng (a test keeps them equal).
#include "shell/core/language.h"

namespace pl {

// Holds each text at the position equal to its id, so order is the only link between the two; the
// number after each line is just a reading aid. Inserting, removing or swapping a line changes the
// text of other ids. A lost comma does too, and still compiles: without the one after "Yes", entry
// 52 becomes "YesNo", "Ok" moves from 54 to 53, and the last entry is left null. More texts than
// kLanguageIds do not compile, while fewer leave null pointers at the end. Near twins such as
// "Size" (27) and "Size:" (59) are separate ids, and the space ending "File : " (20) is part of
// the text.
const std::array<const char*, kLanguageIds> kEnglishTexts = {
    "File",  // 0
    "Add a file",  // 1
    "Close",  // 2
    "Option",  // 3
    "Language",  // 4
    "Tag information",  // 5
    "Wma Support",  // 6
    "Information",  // 7
    "Homepage",  // 8
    "About",  // 9
    "Files to convert :",  // 10
    "Files:",  // 11
    "New",  // 12
    "Output configuration :",  // 13
    "Save in the original's directory",  // 14
    "- Output path :",  // 15
    "- Output format :",  // 16
    "- Format parameter :",  // 17
    "Choose a folder",  // 18
    "Conversion information",  // 19
    "File : ",  // 20
    "Quit",  // 21
    "Cancel",  // 22
    "Convert",  // 23
    "Convert Now",  // 24
    "Remove from list",  // 25
    "Filename",  // 26
    "Size",  // 27
    "Audio Information",  // 28
    "Tag Version",  // 29
    "Title:",  // 30
    "Artists:",  // 31
    "Album:",  // 32
    "Genre:",  // 33
    "Genre (String):",  // 34
    "Copyright:",  // 35
    "Year:",  // 36
    "Track:",  // 37
    "Comment:",  // 38
    "Composer:",  // 39
    "URL:",  // 40
    "Encoded By:",  // 41
    "OriginalArtist:",  // 42
    "Save",  // 43
    "The tag has been saved.",  // 44
    "This file is already in the list :",  // 45
    "An error occurred while writing the WMA file.",  // 46
    "Track title color",  // 47
    "WMA support will change the next time Brandlow starts.",  // 48
    "Help",  // 49
    "Error",  // 50
    "Do you want to remove every file from the list ?",  // 51
    "Yes",  // 52
    "No",  // 53
    "Ok",  // 54
    "Add a directory",  // 55
    "Remove original file after conversion",  // 56
    "Directory :",  // 57
    "Directories:",  // 58
    "Size:",  // 59
    "Duration:",  // 60
    "Track",  // 61
    "Status",  // 62
    "Cancel the conversion of this file",  // 63
    "Convert Selection",  // 64
    "Converted",  // 65
    "Error !",  // 66
    "Action",  // 67
    "Copy Tag Information",  // 68
    "Paste Tag Information",  // 69
    "Show Tag in memory",  // 70
    "Tag in memory :",  // 71
    "Open Directory",  // 72
    "Tag",  // 73
    "Progress",  // 74
    "Waiting",  // 75
    "Converting",  // 76
    "Decoding",  // 77
    "Encoding",  // 78
    "Writing the tag",  // 79
    "Done",  // 80
    "Cancelled",  // 81
    "Use Brandlow !",  // 82
    "Please wait...",  // 83
    "Unknown format",  // 84
    "Can't read this file",  // 85
    "Can't write the output file",  // 86
    "Output folder not found",  // 87
    "Temporary folder not writable",  // 88
    "Not enough disk space",  // 89
    "Protected file (DRM ?)",  // 90
    "Unsupported number of channels",  // 91
    "Unsupported sampling rate",  // 92
    "Language : English",  // 93
};

}  // namespace pl
