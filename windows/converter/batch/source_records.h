#pragma once

#include "platform/cancel/cancel_flag.h"

#include <cstdint>
#include <string>
#include <vector>

// The records behind the batch window's source tree. No widgets: the window shows what a scan
// adds through TreeSink, tests drive the records directly.
namespace pl::batch {

struct SourceRecord {
    int16_t OwnIndex = 0;
    int16_t ParentIndex = 0;   // 0: added directly under the root
    bool IsFile = false;
    std::string FullPath;      // also the key of the entry's tree node
    std::string DisplayName;   // after the last "/"; empty for the file-system root
    bool Removed = false;
    std::string RelativePath;  // path below the output folder (folders)
};

// What the tree shows while records are added.
class TreeSink {
public:
    virtual ~TreeSink() = default;
    virtual void ensureFolderImage(const std::string& /*path*/) {}  // GetIcon4
    virtual void ensureFileImage(const std::string& /*path*/) {}    // GetIcon
    virtual void addNode(const std::string& /*parentKey*/, const std::string& /*key*/, const std::string& /*text*/,
                         const std::string& /*image*/) {}
    virtual void setStatus(const std::string& /*text*/) {}
    virtual void setCounts(int32_t /*folders*/, int32_t /*files*/) {}
    virtual void pumpEvents() {}
};

inline constexpr const char* kRootKey = "\\";        // the root node "My Conversion"
inline constexpr const char* kFolderImage = "dossier";
inline constexpr const char* kDriveImage = "disque";
inline constexpr std::size_t kMaxRecords = 32767;    // indices are 16-bit

// Whether s ends in suffix, case ignored (endings are compared this way everywhere).
bool endsWithNoCase(const std::string& s, const char* suffix);
// ".mp3" for "a/b.mp3"; "zzz" when there is no "." or nothing follows it.
std::string extensionKey(const std::string& path);
// "disque" for the file-system root, else "dossier".
std::string folderImage(const std::string& path);
// The characters after the last "/".
std::string lastName(const std::string& path);
// A scanned file's name is taken by its last characters, case ignored, no dot needed.
bool acceptedByScan(const std::string& name);
// parent + "/" (unless empty or already ending in "/") + name.
std::string joinRelative(const std::string& parent, const std::string& name);

class SourceRecords {
public:
    SourceRecords();

    // Empties the records, keeping only the placeholder element 0 (the root).
    void newList();

    // Adds a folder under the root and scans it. False when it is already in the list (nothing
    // changes then). `stopScan` is read before each entry; a Cancel sets it while events pump.
    bool addFolder(const std::string& path, TreeSink& sink, const pl::CancelFlag& stopScan);
    // Adds a file alone under the root. False when its name has no ".", when it is already in the
    // list (added alone or found by a scan; a removed one may come back) or the list is full.
    bool addFile(const std::string& path, TreeSink& sink);
    // Scans a folder below the record at `parent`. Directories already visited by this scan
    // (reached again through a link) are not entered twice.
    void scanFolder(const std::string& path, int parent, TreeSink& sink, const pl::CancelFlag& stopScan);

    // Marks the first record that is not removed and whose path is `key`, and all below it.
    // False when no record matched.
    bool remove(const std::string& key);
    void recount();

    const std::vector<SourceRecord>& records() const { return records_; }
    int upperBound() const { return int(records_.size()) - 1; }
    int32_t folderCount() const { return folderCount_; }
    int32_t fileCount() const { return fileCount_; }

private:
    int append(SourceRecord r);
    void removeChildren(int parent);
    void scan(const std::string& path, int parent, TreeSink& sink, const pl::CancelFlag& stopScan,
              std::vector<std::pair<uint64_t, uint64_t>>& visited);

    std::vector<SourceRecord> records_;
    int32_t folderCount_ = 0;
    int32_t fileCount_ = 0;
};

}  // namespace pl::batch
