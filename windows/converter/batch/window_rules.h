#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pl::road {
class Components;
class PcmReader;
}  // namespace pl::road

// What the batch window's handlers decide, without widgets: the add-files dialog's folder,
// which dropped names are taken, what a click on a tree node does, and the file details shown
// above the batch list. The window applies the answers to its controls.
namespace pl::batch {

// --- Adding files -------------------------------------------------------------------------

// The folder the add-files dialog opens in: the stored [OpenFile] INITDIR when it names an
// existing folder, else `fallback` (the user's home folder).
std::string AddFilesStartFolder(const std::string& stored, const std::string& fallback);

// The folder to store after a choice: one file gives its folder with a trailing "/", several
// files their common folder without one (the root keeps its "/"). Empty for no choice.
std::string AddFilesNextFolder(const std::vector<std::string>& chosen);

// A dropped file is taken by its last characters (four for "flac" and "alac"), case ignored, no
// dot needed; Musepack and "alac" files are taken here although a folder scan leaves them out.
bool AcceptedByDrop(const std::string& path);

// --- Clicks on the source tree -------------------------------------------------------------

struct NodeClickState {
    bool converting = false;  // a file of a batch is being converted
    bool scanning = false;    // a folder scan or a drop is running
    bool rightButton = false;
    bool isRoot = false;
    bool isFolder = false;    // the node's key names an existing folder (the root counts)
    bool tagTabShown = false;
};

struct NodeClickAction {
    bool clearDetails = false;     // empty the file name and duration
    bool showFile = false;         // file name and duration of the node
    bool loadTag = false;          // the tag tab loads the node's tag
    bool popup = false;            // the tree's pop-up menu
    bool openDirectory = false;    // with its "Open Directory" item
};

// The node is always remembered (and the tag-in-memory panel hidden) before this applies.
NodeClickAction DecideNodeClick(const NodeClickState& s);

// --- File details ----------------------------------------------------------------------------

// "mm:ss" for a duration in seconds, rounded halves to even; minutes take three digits from
// 100 on. Negative or not a number: "00:00".
std::string FormatDuration(double seconds);

// The duration of a file from the source of its kind, the kind the road takes it by (its name,
// when its content agrees): decoder components for AAC/M4A/ALAC, FLAC, AC3, Monkey's Audio and
// Musepack, the reader for the rest. Every source answers from the file's header; none decodes
// it. 0 when unknown; an AAC/M4A/ALAC file of 1 s or less counts as unknown.
double ProbeDuration(const std::string& path, road::Components& components, road::PcmReader& reader);

}  // namespace pl::batch
