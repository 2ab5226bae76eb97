// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one shape of an outcome across the core: done, or failed with a kind (what a caller decides on: the
// tool's exit code, the program's caption) and a message (what a person reads).
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace qm {

enum class Fault {
    None,
    NotFound,    // no such profile, no such file
    Duplicate,   // a name already present
    Full,        // no free slot in the table
    Busy,        // another process holds the database
    Refused,     // not allowed in this state (a sealed database not opened, a target that must not be replaced)
    Invalid,     // malformed input (a passphrase, a setting's value)
    Unreadable,  // settings or a database that could not be read
    WriteFailed, // a save, a settings write, a printout that did not complete
};

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status failure(Fault kind, std::string message) {
        assert(kind != Fault::None);
        Status s;
        s.kind_ = kind;
        s.message_ = std::move(message);
        return s;
    }
    bool ok() const { return kind_ == Fault::None; }
    Fault kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    Fault kind_ = Fault::None;
    std::string message_;
};

// A value, or the status that says why there is none.
template <typename T> class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Status status) : status_(std::move(status)) { assert(!status_.ok()); }
    bool ok() const { return value_.has_value(); }
    const Status& status() const { return status_; }
    Fault kind() const { return status_.kind(); }
    const std::string& message() const { return status_.message(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    Status status_;
};

} // namespace qm
