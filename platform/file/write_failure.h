#pragma once

#include "platform/file/regular_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

// Why a job that writes a file failed, in the words its host hands on, and whether a full disk
// or folder was why (a host offers the user other words, or another place, for that).
namespace pl::file {

// Whether a write that failed with `err` found its disk full or its owner's quota used up.
[[nodiscard]] inline bool isOutOfSpace(int err) { return err == ENOSPC || err == EDQUOT; }

// How a reason in our own words ends when the disk was full; where it starts is found by
// diskFullEnding, so a program can say it in its user's language.
inline constexpr const char* kDiskFullText = "the disk is full";
[[nodiscard]] inline bool diskFullEnding(std::string_view message, std::size_t* at = nullptr) {
    const std::string_view end(kDiskFullText);
    if (message.size() < end.size() || message.substr(message.size() - end.size()) != end) return false;
    if (at) *at = message.size() - end.size();
    return true;
}

// Why a write failed with `err`, as the end of a reason ("<path>: the disk is full"): a full disk
// or folder and a file past the size the system allows in the words a program says in its user's
// language (diskFullEnding and fileCheckEnding find them), anything else in the system's words.
[[nodiscard]] inline std::string writeErrorText(int err) {
    if (err == 0) err = EIO;  // a stream that failed without saying why
    if (isOutOfSpace(err)) return kDiskFullText;
    if (err == EFBIG) return fileCheckText(FileCheck::TooLarge);
    return std::generic_category().message(err);
}

// The first reason a job failed: what fails after it is its consequence. A job clears it when it
// starts and hands it to its host when it ends.
struct FirstFailure {
    std::string reason;  // empty while nothing failed
    bool outOfSpace = false;

    void fail(const std::string& why) {
        if (reason.empty()) reason = why;
    }
    // A write of `what` failed just now: errno tells whether its disk or folder is full.
    void failedWrite(const std::string& what) {
        if (!reason.empty()) return;
        outOfSpace = isOutOfSpace(errno);
        reason = (outOfSpace ? "no space left to write " : "cannot write ") + what;
    }
};

}  // namespace pl::file
