#pragma once

// How a failure the user can meet crosses from one folder to another: as a value, never as an
// exception (docs/architecture.md, "Errors"). Status says whether an operation worked and, when
// not, why in the program's words; Result<T> carries the value or that reason.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace tovrin {

class [[nodiscard]] Status {
  public:
    // It worked.
    Status() = default;
    // It did not: `why` in the program's words, ready to show. Empty only where the program
    // gives up without a word (it says so where it does).
    static Status Failed(std::string why) { return Status(std::move(why)); }

    bool Ok() const { return !failed_; }
    const std::string& Error() const { return error_; }

  private:
    explicit Status(std::string why) : failed_(true), error_(std::move(why)) {}

    bool failed_ = false;
    std::string error_;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a result
    Result(Status failed) : status_(std::move(failed)) { assert(!status_.Ok()); }  // NOLINT

    bool Ok() const { return value_.has_value(); }
    const std::string& Error() const { return status_.Error(); }
    // What failed, as a status to pass on.
    const Status& GetStatus() const { return status_; }

    T& operator*() {
        assert(Ok());
        return *value_;
    }
    const T& operator*() const {
        assert(Ok());
        return *value_;
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

  private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace tovrin
