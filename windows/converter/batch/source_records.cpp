/*
 * Keeps a flat list of the folders and files chosen for conversion, linked into a tree by parent
 * index, and mirrors each addition to a TreeSink. Adding a folder records it and then walks it
 * depth first, so a parent stands before everything below it; the removal of a subtree depends on
 * that order. Removed records are only marked, which keeps the indices held by other records
 * valid. The two counters cover the records that are not removed and are rebuilt after each
 * removal.
 */
#include "windows/converter/batch/source_records.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

namespace pl::batch {

namespace {

std::string withSlash(std::string path) {
    // An empty path becomes "/", as does "/" itself, so names can be appended directly.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

}  // namespace

bool endsWithNoCase(const std::string& s, const char* suffix) {
    const std::string t(suffix);
    // Without this test, a name shorter than the suffix would make the start iterator point before
    // the string. The casts below matter as well, since tolower() is undefined for the negative
    // values that non-ASCII bytes can have as char.
    if (s.size() < t.size()) return false;
    return std::equal(t.begin(), t.end(), s.end() - std::ptrdiff_t(t.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string extensionKey(const std::string& path) {
    const auto dot = path.find_last_of('.');
    // The dot is searched in the whole string, so "a.b/c" would yield ".b/c"; the callers here
    // pass a bare name. Case is kept, so ".MP3" and ".mp3" are different keys.
    if (dot == std::string::npos || dot + 1 == path.size()) return "zzz";
    return path.substr(dot);
}

std::string folderImage(const std::string& path) {
    return path.find_first_not_of('/') == std::string::npos ? kDriveImage : kFolderImage;
}

std::string lastName(const std::string& path) {
    // A path without a slash yields an empty name, not the path itself. addFile("a.mp3") is
    // therefore refused, as no dot is found in the empty name.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

bool acceptedByScan(const std::string& name) {
    static constexpr const char* kEndings[] = {"wav", "wma", "mp3", "ogg", "aac", "ape", "apl", "m4a", "ac3", "flac"};
    return std::any_of(std::begin(kEndings), std::end(kEndings), [&](const char* e) { return endsWithNoCase(name, e); });
}

std::string joinRelative(const std::string& parent, const std::string& name) {
    // The empty case serves the file-system root, whose relative path is empty: a folder "music"
    // in it becomes "music", not "/music".
    if (parent.empty() || parent.back() == '/') return parent + name;
    return parent + "/" + name;
}

SourceRecords::SourceRecords() { newList(); }

void SourceRecords::newList() {
    // Element 0 stands for the root, so a ParentIndex of 0 means top level and real entries start
    // at 1.
    records_.assign(1, SourceRecord{});
    folderCount_ = 0;
    fileCount_ = 0;
}

int SourceRecords::append(SourceRecord r) {
    // With 32767 elements one more still fits and gets index 32767, the largest an int16_t holds;
    // after that, entries are refused.
    if (records_.size() > kMaxRecords) return -1;  // the list is full: the entry is left out
    r.OwnIndex = int16_t(records_.size());
    records_.push_back(std::move(r));
    return int(records_.size()) - 1;
}

bool SourceRecords::addFolder(const std::string& path, TreeSink& sink, const pl::CancelFlag& stopScan) {
    sink.ensureFolderImage(path);
    const std::string name = lastName(path);
    // Paths are compared as exact text, so "/a" and "/a/" count as different. An empty path
    // matches the placeholder and is refused. A removed folder does not match and can be added
    // again as a new record.
    for (const auto& r : records_)
        if (!r.IsFile && !r.Removed && r.FullPath == path) return false;
    SourceRecord rec;
    rec.FullPath = path;
    rec.DisplayName = name;
    rec.RelativePath = name;
    const int index = append(std::move(rec));
    if (index < 0) return false;
    sink.addNode(kRootKey, path, name, folderImage(path));
    sink.setStatus(path);
    ++folderCount_;
    sink.setCounts(folderCount_, fileCount_);
    // The folder's node has to exist before this call, because the scan adds children under its
    // path as their parent key. A cancelled scan still returns true and keeps what was found so
    // far.
    scanFolder(path, index, sink, stopScan);
    return true;
}

bool SourceRecords::addFile(const std::string& path, TreeSink& sink) {
    if (lastName(path).find('.') == std::string::npos) return false;  // no output name can come of it
    for (const auto& r : records_)
        if (!r.Removed && r.FullPath == path) return false;  // already in the list: nothing changes
    SourceRecord rec;
    rec.IsFile = true;
    rec.FullPath = path;
    rec.DisplayName = lastName(path);
    rec.RelativePath = rec.DisplayName;
    // The record is copied, not moved, because its name is needed below. Appending comes before
    // the sink calls, so a full list leaves the tree untouched.
    if (append(rec) < 0) return false;
    sink.ensureFileImage(path);
    sink.setStatus(path);
    ++fileCount_;
    sink.setCounts(folderCount_, fileCount_);
    sink.addNode(kRootKey, path, rec.DisplayName, extensionKey(rec.DisplayName));
    return true;
}

void SourceRecords::scanFolder(const std::string& path, int parent, TreeSink& sink, const pl::CancelFlag& stopScan) {
    std::vector<std::pair<uint64_t, uint64_t>> visited;
    struct stat st {};
    // The start folder counts as visited from the outset, so a link inside it that leads back to
    // it is not entered.
    if (::stat(path.c_str(), &st) == 0) visited.emplace_back(uint64_t(st.st_dev), uint64_t(st.st_ino));
    scan(path, parent, sink, stopScan, visited);
}

void SourceRecords::scan(const std::string& folderPath, int parent, TreeSink& sink, const pl::CancelFlag& stopScan,
                         std::vector<std::pair<uint64_t, uint64_t>>& visited) {
    const std::string folder = withSlash(folderPath);
    if (stopScan) return;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened keeps its record and node but gets no children.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        // Leaves the loop instead of returning, so that closedir() still runs. After a cancel in a
        // subfolder, each outer level stops here in turn.
        if (stopScan) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = folder + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link names nothing
        // Copies, not references: append() may reallocate the vector, and the parent's strings are
        // still needed after it.
        const std::string parentKey = records_[std::size_t(parent)].FullPath;
        const std::string parentRel = records_[std::size_t(parent)].RelativePath;
        if (!S_ISDIR(st.st_mode)) {
            // A name without a dot gives no output name: such a file gets no record at all
            // (a record without a node would stop the walk there).
            if (!acceptedByScan(name) || name.find('.') == std::string::npos) continue;
            SourceRecord rec;
            rec.IsFile = true;
            rec.FullPath = full;
            rec.DisplayName = name;
            rec.ParentIndex = int16_t(parent);
            rec.RelativePath = joinRelative(parentRel, name);
            if (append(std::move(rec)) < 0) break;
            sink.ensureFileImage(full);
            sink.setStatus(full);
            ++fileCount_;
            sink.setCounts(folderCount_, fileCount_);
            sink.addNode(parentKey, full, name, extensionKey(name));
            continue;
        }
        // A directory reached again (a link back up the tree, a bind mount) would never end.
        const std::pair<uint64_t, uint64_t> id(uint64_t(st.st_dev), uint64_t(st.st_ino));
        if (std::find(visited.begin(), visited.end(), id) != visited.end()) continue;
        // Identified by device and inode, whatever the path. The set lasts for the whole scan, so
        // of two links to one directory only the first met is followed.
        visited.push_back(id);
        SourceRecord rec;
        rec.FullPath = full;
        rec.DisplayName = name;
        rec.ParentIndex = int16_t(parent);
        rec.RelativePath = joinRelative(parentRel, name);
        const int index = append(std::move(rec));
        if (index < 0) break;
        sink.ensureFolderImage(full);
        sink.addNode(parentKey, full, name, folderImage(full));
        ++folderCount_;
        sink.setCounts(folderCount_, fileCount_);
        sink.setStatus(full);
        scan(full, index, sink, stopScan, visited);
        // Events are pumped after each finished subfolder, which lets a Cancel set stopScan before
        // the next entry is read.
        sink.pumpEvents();
    }
    ::closedir(dir);
}

bool SourceRecords::remove(const std::string& key) {
    // Starts at 1, so the placeholder can never be marked. On a match the subtree is marked before
    // recount(), which must see the final flags.
    for (std::size_t i = 1; i < records_.size(); ++i) {
        if (records_[i].Removed || records_[i].FullPath != key) continue;
        records_[i].Removed = true;
        removeChildren(int(i));
        recount();
        return true;
    }
    recount();
    return false;
}

void SourceRecords::removeChildren(int parent) {
    // A record always comes after its parent, so one pass in order marks the whole subtree.
    std::vector<bool> below(records_.size(), false);
    // With parent 2, a record 3 under 2 and a record 5 under 3 are both marked, while a record 4
    // under 0 stays.
    below[std::size_t(parent)] = true;
    for (std::size_t i = std::size_t(parent) + 1; i < records_.size(); ++i) {
        if (!below[std::size_t(records_[i].ParentIndex)]) continue;
        below[i] = true;
        records_[i].Removed = true;
    }
}

void SourceRecords::recount() {
    folderCount_ = 0;
    fileCount_ = 0;
    for (std::size_t i = 1; i < records_.size(); ++i) {
        if (records_[i].Removed) continue;
        if (records_[i].IsFile)
            ++fileCount_;
        else
            ++folderCount_;
    }
}

}  // namespace pl::batch
