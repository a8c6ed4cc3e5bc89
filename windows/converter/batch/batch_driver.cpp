/*
 * Walks the batch list's records and takes files through the conversion road, over the whole list
 * or over one selected node and what lies below it. Both walks go through convertFile, which
 * prepares, encodes and cleans up one file, and then endOfFile, which moves the counter, marks the
 * row and may delete the source. The cancel methods raise flags in cancel_, which the walks look
 * at between files. A walk or a scan starts only while busy() answers false.
 */
#include "windows/converter/batch/batch_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pl::batch {

namespace {

// A plain file on disk (what the walk converts); folders, devices and missing paths are not.
bool isOrdinaryFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isNonEmptyFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Compares device and inode, so two spellings, a symbolic link or a hard link to one file count as
// the same. When either path cannot be read, only equal text counts.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Keeps the trailing slash, which outputBaseFor relies on: "/music/a.flac" gives "/music/", and a
// bare "a.flac" gives an empty string.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string trackText(int row) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d.", row);
    return buf;
}

// An empty folder stays empty; a slash added to it would turn a relative path into one at the file
// system's root.
std::string withTrailingSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

// With output folder "/out", relative "Rock/Live" and base name "song" the result is
// "/out/Rock/Live/song"; an empty relative part gives "/out/song".
std::string outputBaseFor(bool besideSource, const std::string& sourceFolder, const std::string& outputFolder,
                          const std::string& relative, const std::string& baseName) {
    if (besideSource) return sourceFolder + baseName;
    return withTrailingSlash(outputFolder) + withTrailingSlash(relative) + baseName;
}

BatchDriver::BatchDriver(SourceRecords& records, BatchView& view, FileRoad& road, road::CancelFlags& cancel)
    : records_(records), view_(view), road_(road), cancel_(cancel) {}

// The view hears only of real changes, so the walks can call this freely.
void BatchDriver::setConverting(bool on) {
    if (converting_ == on) return;
    converting_ = on;
    view_.convertingChanged(on);
}

void BatchDriver::makeFolder(const std::string& path) {
    // One level; the walk meets a folder's parent first. An existing folder or a failure is
    // not reported: the encoder then fails on that file's row.
    if (!path.empty()) ::mkdir(path.c_str(), 0777);
}

// False means refused because busy; a walk that was cancelled or stopped early still answers true.
bool BatchDriver::convertAll() {
    if (busy()) return false;
    walking_ = true;
    selectionRoad_ = false;
    view_.enableBatchControls(false);
    cancel_.all = false;
    cancel_.current = false;
    setConverting(false);
    view_.clearRows();
    rows_ = 0;
    done_ = 0;
    view_.setCounter("0 / " + std::to_string(records_.fileCount()));
    // Records added while the walk runs are not visited.
    const int upper = records_.upperBound();
    for (int i = 1; i <= upper; ++i) {
        if (cancel_.all) break;
        // A copy, since the record is used throughout a long conversion and must not depend on the
        // list's storage.
        const SourceRecord rec = records_.records()[std::size_t(i)];
        if (rec.Removed) continue;
        if (!rec.IsFile) {
            if (view_.saveBesideSource()) {
                view_.setDirectory(rec.FullPath);
            } else {
                makeFolder(withTrailingSlash(view_.outputFolder()) + rec.RelativePath);
                view_.setDirectory(rec.RelativePath);
            }
            continue;
        }
        if (convertFile(rec, nullptr) == FileEnd::StopWalk) break;
    }
    setConverting(false);
    view_.enableBatchControls(true);
    walking_ = false;
    return true;
}

// Converts one file on its own row. A null selectionFolder means the whole-list walk; otherwise it
// is the file's folder below the output folder. Failures end in Done, so the walk goes on;
// StopWalk skips endOfFile, leaving counter and row icon untouched.
BatchDriver::FileEnd BatchDriver::convertFile(const SourceRecord& rec, const std::string* selectionFolder) {
    road::FileJob job;
    job.sourcePath = rec.FullPath;
    job.inputPath = rec.FullPath;
    job.selectionRoad = selectionFolder != nullptr;
    // Cancelling one file must not carry over to the next. cancel_.all is left alone here, because
    // it has to end the whole walk.
    cancel_.current = false;
    if (!selectionFolder) {
        view_.setFileName(rec.DisplayName);
        view_.setDuration("");
    }
    road::RowView& row = view_.addRow(trackText(++rows_), rec.DisplayName);
    // Gone since it was added, or a pipe, socket or device that no decoder may open: the row
    // says why and the walk goes on.
    if (const road::RoadResult source = road::checkSource(rec.FullPath); !source.ok()) {
        job.rowFailed = true;
        job.result = source;
        endOfFile(rec, job);
        return FileEnd::Done;
    }
    bool stop = false;
    try {
        if (!road_.checkInput(job, row)) {
            job.rowFailed = true;
        } else {
            setConverting(true);
            road_.resetTags(job);
            job.decoded = false;
            if (road_.prepareInput(job, row) == road::ConversionRoad::Prepared::Failed) {
                job.rowFailed = true;
            } else if (const bool ordinary = isOrdinaryFile(job.inputPath);
                       !ordinary || lastName(job.inputPath).find('.') == std::string::npos) {
                // Nothing to encode from: the walk ends at this file, saying why.
                stop = true;
                view_.showReason(ordinary ? road::RoadResult{road::RoadStatus::NoExtension, {}}
                                          : road::RoadResult{road::RoadStatus::DecoderFailed, road::kNoDecodedFile});
            } else {
                const bool beside = view_.saveBesideSource();
                if (!beside) {
                    const std::string folder = view_.outputFolder();
                    if (!folder.empty() && folder.back() != '/') view_.setOutputFolder(folder + "/");
                }
                const std::string relative = selectionFolder
                                                 ? *selectionFolder
                                                 : records_.records()[std::size_t(rec.ParentIndex)].RelativePath;
                // After decoding, the input path need not lie in the source's folder, so "beside
                // the source" is then worked out from sourcePath.
                job.outputBase = outputBaseFor(beside, folderOf(job.decoded ? job.sourcePath : job.inputPath),
                                               view_.outputFolder(), relative, road::outputBaseName(job));
                // Preparing may take a while; a cancel of everything that came in meanwhile skips
                // the encoder, and endOfFile reports the row as cancelled.
                if (!cancel_.all) road_.encode(job, view_.formatText(), row);
            }
        }
    } catch (const std::exception& e) {
        job.rowFailed = true;
        if (job.result.ok()) job.result = {road::RoadStatus::EncoderFailed, e.what()};
    }
    // The job's temporary files go whatever happened.
    try {
        // Has its own try block so that it also runs after a failure above, and before a StopWalk
        // return. An error here fails the row but keeps an earlier reason.
        road_.finishFile(job);
    } catch (const std::exception& e) {
        job.rowFailed = true;
        if (job.result.ok()) job.result = {road::RoadStatus::EncoderFailed, e.what()};
    }
    if (stop) return FileEnd::StopWalk;
    endOfFile(rec, job);
    return FileEnd::Done;
}

void BatchDriver::endOfFile(const SourceRecord& rec, const road::FileJob& job) {
    if (selectionRoad_) {
        ++selectionDone_;
        view_.setCounter(std::to_string(selectionDone_) + " / " + std::to_string(selectionTotal_));
    } else {
        ++done_;
        view_.setCounter(std::to_string(done_) + " / " + std::to_string(records_.fileCount()));
    }
    // Only an output that the road verified whole, still there, counts as converted; only
    // then may the source go.
    const bool failed = !job.converted() || cancel_.current || cancel_.all || !isNonEmptyFile(job.outputPath);
    view_.setRowIcon(failed ? RowIcon::Error : RowIcon::Converted);
    if (failed) {
        road::RoadResult why = job.result;
        // The road may have reported no error although the row failed: either a cancel flag is up,
        // or the output is missing or empty.
        if (why.ok()) why.status = cancel_.current || cancel_.all ? road::RoadStatus::Cancelled : road::RoadStatus::EncoderFailed;
        view_.showReason(why);
    }
    // When the output is the source file itself, deleting the "original" would destroy the result.
    if (failed || !view_.removeOriginal() || sameFile(job.outputPath, rec.FullPath)) return;
    // The output stays and the row stays converted; it says that the original is still there, and why.
    if (::unlink(rec.FullPath.c_str()) != 0)
        view_.showReason({road::RoadStatus::OriginalNotRemoved, rec.FullPath + ": " + std::strerror(errno)});
}

// Converts the first record that is not removed and whose full path equals the key, with its
// subtree if it is a folder. A null or unknown key leaves an empty list and still answers true.
bool BatchDriver::convertSelection(const std::string* nodeKey) {
    if (busy()) return false;
    walking_ = true;
    selectionRoad_ = true;
    cancel_.all = false;
    view_.clearRows();
    rows_ = 0;
    selectionDone_ = 0;
    selectionTotal_ = 0;
    const auto finish = [this] {
        selectionRoad_ = false;
        walking_ = false;
        return true;
    };
    if (!nodeKey) return finish();
    const auto& recs = records_.records();
    for (int i = 1; i <= records_.upperBound(); ++i) {
        const SourceRecord& rec = recs[std::size_t(i)];
        if (rec.Removed || rec.FullPath != *nodeKey) continue;
        if (!rec.IsFile) {
            countSubtreeFiles(i);
            break;
        }
        ++selectionTotal_;
    }
    int found = 0;
    // Indexes start at 1, so 0 can stand for "not found".
    for (int i = 1; i <= records_.upperBound() && !found; ++i)
        if (!recs[std::size_t(i)].Removed && recs[std::size_t(i)].FullPath == *nodeKey) found = i;
    if (!found) return finish();
    const SourceRecord rec = recs[std::size_t(found)];
    if (rec.IsFile) {
        // Only the first match is converted, so the total is 1 however many records with this path
        // were counted above.
        selectionTotal_ = 1;
        convertOneRecord(found, "");
    } else {
        // Files saved beside their sources need no folder in the output folder.
        if (!view_.saveBesideSource()) makeFolder(withTrailingSlash(view_.outputFolder()) + rec.DisplayName);
        // Output folders start at the chosen node's own name: choosing "Live" inside "Rock" with
        // output folder "/out" writes to "/out/Live/".
        convertSubtree(found, rec.DisplayName);
    }
    return finish();
}

// Adds the files at every depth below the parent to selectionTotal_. A removed folder is skipped
// together with what lies below it.
void BatchDriver::countSubtreeFiles(int parentIndex) {
    const auto& recs = records_.records();
    for (int i = 1; i <= records_.upperBound(); ++i) {
        const SourceRecord& rec = recs[std::size_t(i)];
        if (rec.ParentIndex != parentIndex || rec.Removed) continue;
        if (rec.IsFile)
            ++selectionTotal_;
        else
            countSubtreeFiles(i);
    }
}

// Goes through the whole list for the direct children of one parent and calls itself for folders.
// relativeFolder is passed by value, so a deeper level never alters its caller's path.
void BatchDriver::convertSubtree(int parentIndex, std::string relativeFolder) {
    if (cancel_.all) return;
    const int upper = records_.upperBound();
    for (int i = 1; i <= upper; ++i) {
        const SourceRecord rec = records_.records()[std::size_t(i)];
        if (rec.ParentIndex != parentIndex || rec.Removed) continue;
        if (rec.IsFile) {
            convertOneRecord(i, relativeFolder);
        } else {
            if (cancel_.all) break;
            relativeFolder = withTrailingSlash(relativeFolder);
            if (!view_.saveBesideSource())
                makeFolder(withTrailingSlash(view_.outputFolder()) + relativeFolder + rec.DisplayName);
            convertSubtree(i, relativeFolder + rec.DisplayName);
        }
        // Must come before the next file, because convertOneRecord clears cancel_.all at its
        // start; without this check a cancel would be forgotten. The callers' loops see the same
        // flag and end too.
        if (cancel_.all) break;
    }
}

void BatchDriver::convertOneRecord(int index, const std::string& relativeFolder) {
    view_.enableBatchControls(false);
    cancel_.all = false;
    cancel_.current = false;
    setConverting(false);
    view_.setCounter(std::to_string(selectionDone_) + " / " + std::to_string(selectionTotal_));
    const SourceRecord rec = records_.records()[std::size_t(index)];
    if (!rec.Removed) {
        view_.setDirectory(relativeFolder);
        (void)convertFile(rec, &relativeFolder);
    }
    setConverting(false);
    view_.enableBatchControls(true);
}

// The scan's stop flag is raised even when no file is being converted, so the same command ends a
// scan.
void BatchDriver::cancelAll() {
    stopScan_ = 1;
    if (!converting_) return;
    road_.cancelComponents();
    cancel_.all = true;
}

void BatchDriver::cancelCurrentFile() {
    if (!converting_) return;
    cancel_.current = true;
    road_.cancelComponents();
}

// Leaves the components running: the file may finish encoding, but endOfFile then marks it as an
// error and keeps its source.
void BatchDriver::cancelCurrentFlagOnly() {
    if (converting_) cancel_.current = true;
}

// Clears a stop left from an earlier cancel, which would otherwise end the new scan at once. Call
// endScan only after a true answer; after a refusal it would enable the controls during the
// running walk.
bool BatchDriver::beginScan() {
    if (busy()) return false;
    scanning_ = true;
    stopScan_ = 0;
    view_.enableBatchControls(false);
    return true;
}

void BatchDriver::endScan() {
    scanning_ = false;
    view_.enableBatchControls(true);
}

}  // namespace pl::batch
