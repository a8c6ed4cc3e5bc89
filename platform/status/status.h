#pragma once

#include <optional>
#include <string>
#include <utility>

// How a platform call ended: one type for the whole platform layer, so callers above it test
// and pass on failures one way. The detail holds the full message the call reports (a path, the
// system's reason), which callers show as it is.
namespace pl {

enum class Status {
    Ok,
    NotFound,        // no file, folder, entry or name by that name
    NotRegularFile,  // a folder, pipe, socket or device where a file is expected
    CannotOpen,      // no access, or any other reason it cannot be opened
    CannotRead,
    CannotWrite,
    Malformed,       // the content is not what it should be
    Unavailable,     // a library, component or service is not there
    Failed,          // anything else
};

[[nodiscard]] constexpr const char* statusText(Status status) {
    switch (status) {
        case Status::Ok: return "ok";
        case Status::NotFound: return "not found";
        case Status::NotRegularFile: return "not a regular file";
        case Status::CannotOpen: return "cannot open";
        case Status::CannotRead: return "cannot read";
        case Status::CannotWrite: return "cannot write";
        case Status::Malformed: return "malformed content";
        case Status::Unavailable: return "unavailable";
        case Status::Failed: return "failed";
    }
    return "failed";
}

struct [[nodiscard]] Result {
    Status status = Status::Ok;
    std::string detail;

    static Result fail(Status status, std::string detail) { return {status, std::move(detail)}; }

    bool ok() const { return status == Status::Ok; }
    // The message to show: the detail, or the status's own text when there is none.
    [[nodiscard]] std::string text() const { return detail.empty() ? statusText(status) : detail; }
};

// A value, or the Result that says why there is none. Reads like the std::optional it replaces.
template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(Result failure) : result_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Result& result() const { return result_; }
    [[nodiscard]] std::string text() const { return result_.text(); }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The value as an optional, for callers that keep it or hand it on.
    std::optional<T> take() && { return std::move(value_); }

private:
    std::optional<T> value_;
    Result result_;
};

}  // namespace pl
