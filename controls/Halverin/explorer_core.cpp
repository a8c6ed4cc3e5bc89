/*
 * Supplies a file explorer's data without any widgets: tree nodes, list rows, path tests and row
 * selection. Tree and list functions read folders afresh on each call through scan and kindOf,
 * which take errors as absence, so callers get fewer entries instead of an exception. The tree
 * grows level by level: desktopItem, then desktopChildren, then computerChildren or subfolders for
 * a node that is opened. Nothing is cached between calls, and the selection belongs to the caller.
 */
#include "controls/Halverin/explorer_core.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pl::explorer {

namespace {

fs::path toFs(const QString& p) { return fs::path(p.toStdString()); }
QString fromFs(const fs::path& p) { return QString::fromStdString(p.string()); }

// Kind of an entry, following symbolic links; nullopt when it cannot be read.
enum class EntryKind { Folder, File, Other };
// fs::status follows links, so a link to a folder counts as a folder and a dangling link gives
// nullopt. Sockets, pipes and devices are Other, which scan puts in neither list.
std::optional<EntryKind> kindOf(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return std::nullopt;
    if (st.type() == fs::file_type::directory) return EntryKind::Folder;
    if (st.type() == fs::file_type::regular) return EntryKind::File;
    return EntryKind::Other;
}

// Numeric mode compares digit runs by value, so "track2" comes before "track10". Names that
// compare equal keep the order the directory gave them.
void sortByName(std::vector<QString>& names) {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return c.compare(a, b) < 0; });
}

// Names in a folder, split into folders and files; entries that cannot be read are skipped.
void scan(const QString& folder, std::vector<QString>* folders, std::vector<QString>* files) {
    std::error_code ec;
    fs::directory_iterator it(toFs(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // An error midway ends the scan, but the names found so far are still sorted and returned.
        if (ec) break;
        const auto kind = kindOf(it->path());
        if (!kind) continue;
        const QString name = fromFs(it->path().filename());
        // A null vector means the caller does not want that kind; such entries are dropped.
        if (*kind == EntryKind::Folder && folders)
            folders->push_back(name);
        else if (*kind == EntryKind::File && files)
            files->push_back(name);
    }
    if (folders) sortByName(*folders);
    if (files) sortByName(*files);
}

}  // namespace

// --- Namespace ----------------------------------------------------------------------------

namespace {

// The desktop folder, or empty when there is none of its own: a desktop that is missing or is
// the home folder itself would give the root the home node's path, and a search by path would
// then stop at the root instead of going down through the home node.
QString desktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir()) return {};
    const QString home = QDir::homePath();
    // Canonical paths resolve links and dot segments, so a desktop that is merely another spelling
    // of the home folder is recognised too.
    if (QDir(desktop).canonicalPath() == QDir(home).canonicalPath()) return {};
    return desktop;
}

}  // namespace

NamespaceItem desktopItem() {
    // Always expandable, because desktopChildren adds My Computer and the home folder whatever the
    // disk holds.
    return {kDesktopText, desktopFolder(), NamespaceItem::Kind::Desktop, true};
}

std::vector<NamespaceItem> desktopChildren() {
    std::vector<NamespaceItem> out;
    out.push_back({kMyComputer, QString(), NamespaceItem::Kind::Computer, true});
    const QString home = QDir::homePath();
    out.push_back({QDir(home).dirName(), home, NamespaceItem::Kind::Home, hasSubfolders(home)});
    // Without a desktop folder of its own, the root ends after the two fixed entries.
    if (const QString desktop = desktopFolder(); !desktop.isEmpty())
        for (NamespaceItem& i : subfolders(desktop)) out.push_back(std::move(i));
    return out;
}

std::vector<NamespaceItem> computerChildren() {
    std::vector<NamespaceItem> out;
    // The root folder is added by hand and first, which is why the loop below skips the volume
    // mounted at "/".
    out.push_back({QStringLiteral("File System"), QStringLiteral("/"), NamespaceItem::Kind::Root, true});
    std::vector<QStorageInfo> volumes;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        // Volumes on a device; the system's own mounts (proc, tmpfs, overlays ...) are not drives.
        if (!v.isValid() || !v.isReady() || v.rootPath() == QLatin1String("/")) continue;
        if (!v.device().startsWith("/dev/")) continue;
        // The prefix test also covers mounts further down, such as /boot/efi.
        if (v.rootPath().startsWith(QLatin1String("/boot")) || v.rootPath().startsWith(QLatin1String("/snap")))
            continue;
        volumes.push_back(v);
    }
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
    for (const QStorageInfo& v : volumes) {
        // Qt gives the mount point as the display name of an unlabelled volume. Its last component
        // is used then, so /media/usb is shown as "usb (/media/usb)".
        const QString name = v.displayName() == v.rootPath() ? fileNameOf(v.rootPath())
                                                             : v.displayName();
        // The two-argument form of arg fills both places in one pass, so a "%2" inside a volume's
        // name is not replaced.
        out.push_back({QStringLiteral("%1 (%2)").arg(name, v.rootPath()), v.rootPath(), NamespaceItem::Kind::Volume,
                       hasSubfolders(v.rootPath())});
    }
    return out;
}

std::vector<NamespaceItem> subfolders(const QString& path) {
    std::vector<QString> names;
    scan(path, &names, nullptr);
    std::vector<NamespaceItem> out;
    out.reserve(names.size());
    for (const QString& n : names) {
        const QString full = joinPath(path, n);
        // Looks just one level into each child, enough to tell whether it can be expanded, without
        // walking the whole tree.
        out.push_back({n, full, NamespaceItem::Kind::Folder, hasSubfolders(full)});
    }
    return out;
}

// Stops at the first folder found, so it is cheaper than subfolders. A folder that cannot be
// opened counts as having none.
bool hasSubfolders(const QString& path) {
    std::error_code ec;
    fs::directory_iterator it(toFs(path), fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        if (kindOf(it->path()) == EntryKind::Folder) return true;
    }
    return false;
}

// --- Path helpers -------------------------------------------------------------------------

QStringList splitPathParts(const QString& path, bool cumulative) {
    QString s = path.trimmed();
    if (!s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype b = 0; b < s.size(); ++b) {
        if (s[b] != QLatin1Char('/')) continue;
        // For "/music/rock/" the cuts fall at 0, 6 and 11. In cumulative mode each piece keeps its
        // slash and is appended to the part before it. An empty path still gives one part, because
        // a slash was added above.
        QString part = cumulative ? (parts.isEmpty() ? QString() : parts.back()) + s.mid(start, b - start + 1)
                                  : s.mid(start, b - start);
        parts.push_back(part.trimmed());
        start = b + 1;
    }
    return parts;
}

// A path that ends with a slash has an empty file name.
QString fileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString fileExtensionOf(const QString& path) {
    const QString name = fileNameOf(path);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
    // Only files have an extension; a folder named x.mp3 has none, nor has an unreadable entry.
    if (kindOf(toFs(path)) != EntryKind::File) return {};
    // The last dot decides: "a.tar.gz" gives "gz", ".mp3" gives "mp3" and "name." gives an empty
    // text.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool liesOnPath(const QString& node, const QString& last) {
    // Splitting an empty path gives one empty component, the same as for "/", so without this test
    // an empty node would lie on every absolute path.
    if (node.trimmed().isEmpty() || last.trimmed().isEmpty()) return false;
    const QStringList a = splitPathParts(node, false);
    const QStringList b = splitPathParts(last, false);
    // Must precede std::equal, which takes no end for the second range and would read past a
    // shorter b.
    if (a.size() > b.size()) return false;
    return std::equal(a.begin(), a.end(), b.begin());
}

QString textBeforeNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// --- File list ----------------------------------------------------------------------------

bool isListedExtension(const QString& extension) {
    static const QStringList kListed = {QStringLiteral("MP3"), QStringLiteral("WAV"), QStringLiteral("WMA"),
                                        QStringLiteral("OGG")};
    // The extension is raised to upper case to match, so new entries in the list must be written
    // in upper case.
    return kListed.contains(extension.toUpper());
}

QString sizeText(uint64_t bytes, const QLocale& locale) {
    QLocale l = locale;
    // Set on a copy, so the caller's locale stays as it was.
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    const bool mega = bytes >= 1048576u;
    // 1536 bytes give 1.50 Ko and 1572864 give 1.50 Mo. The unit is chosen before rounding, so
    // 1048575 bytes read 1024.00 Ko.
    const double v = double(bytes) / (mega ? 1048576.0 : 1024.0);
    return l.toString(v, 'f', 2) + (mega ? QStringLiteral(" Mo") : QStringLiteral(" Ko"));
}

std::vector<ListRow> folderRows(const QString& folder) {
    std::vector<QString> folders;
    scan(folder, &folders, nullptr);
    std::vector<ListRow> rows;
    for (const QString& n : folders) rows.push_back({kFolderKeyPrefix + n, n, QString(), QStringLiteral("-"), true});
    return rows;
}

std::vector<ListRow> listFolder(const QString& folder, const ListMasks& masks, const QLocale& locale) {
    // My Computer is a label, not a path; scanned, it would be looked up relative to the working
    // directory.
    if (folder.trimmed().isEmpty() || folder == kMyComputer) return {};
    std::vector<QString> folders, files;
    scan(folder, &folders, &files);
    std::vector<ListRow> rows;
    for (const QString& n : folders) rows.push_back({kFolderKeyPrefix + n, n, QString(), QStringLiteral("-"), true});
    for (const QString& n : files) {
        if (n.startsWith(QLatin1Char('.')) && !masks.showFileHide) continue;
        const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
        // scan has already established that this is a file, so the extension is taken from the
        // name without asking the disk again as fileExtensionOf does.
        const QString ext = dot < 0 ? QString() : n.mid(dot + 1).toUpper();
        if (!isListedExtension(ext)) continue;
        const QString full = joinPath(folder, n);
        std::error_code ec;
        const uintmax_t size = fs::file_size(toFs(full), ec);
        // A file whose size cannot be read, for instance one deleted since the scan, keeps its row
        // and shows "?".
        rows.push_back({full, n, ext, ec ? QStringLiteral("?") : sizeText(size, locale), false});
    }
    return rows;
}

// --- Selection ----------------------------------------------------------------------------

int16_t selectFile(const QStringList& texts, std::vector<bool>& selected, const QString& name, bool next) {
    // Brings the flags into step with the rows: added rows start unselected and flags beyond the
    // end are dropped. The indexing below relies on equal sizes.
    selected.resize(std::size_t(texts.size()), false);
    if (!name.isEmpty()) {
        // A name takes precedence over next. The old selection is cleared before the search, so a
        // name that is not found leaves nothing selected.
        std::fill(selected.begin(), selected.end(), false);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (texts[i].compare(name, Qt::CaseInsensitive) == 0) {
                selected[std::size_t(i)] = true;
                return 1;
            }
        }
        return 0;
    }
    // With neither a name nor next the selection stays untouched; the test for an empty list also
    // protects selected[0] below.
    if (!next || selected.empty()) return 0;
    const auto first = std::find(selected.begin(), selected.end(), true);
    if (first == selected.end()) {
        selected[0] = true;
        return 1;
    }
    const std::size_t i = std::size_t(first - selected.begin());
    // Cleared before the next one is set: in a list of one row both are row 0, which must end up
    // selected. With three rows, row 2 wraps to row 0. Further selected rows are left alone.
    selected[i] = false;
    selected[i + 1 == selected.size() ? 0 : i + 1] = true;
    return 1;
}

// --- Persisted properties -----------------------------------------------------------------

const std::vector<std::string>& propertyKeys() {
    // The keys stand in the order of the members of Properties, but nothing ties the two together,
    // so a new property has to be added in both places.
    static const std::vector<std::string> k = {"ArrierePlan", "ShowImgDir",  "ShowImgVol",   "ShowImgFileHide",
                                               "ShowImgFileSys", "ShowDir", "ShowVol", "ShowFileHide",
                                               "ShowFileSys", "InitRep"};
    return k;
}

}  // namespace pl::explorer
