// Errors as values: every fallible step returns one of these and the caller
// checks it at once. Only main turns an error into the fatal report.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "fatal.hpp"

namespace gameclient {

struct Error {
  std::string text;
};

// Success or an Error. Empty means success.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : err_(std::move(e)), failed_(true) {}  // NOLINT: implicit by design

  bool ok() const { return !failed_; }
  const Error& error() const { return err_; }

 private:
  Error err_;
  bool failed_ = false;
};

// A value or the Error that prevented it. Asking for the one it does not hold
// ends the run with an internal error (std::get would abort without a word).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}      // NOLINT: implicit by design
  Result(Error e) : v_(std::move(e)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  T& value() {
    if (T* v = std::get_if<0>(&v_)) return *v;
    internalError("the value of a failed Result");
  }
  const Error& error() const {
    if (const Error* e = std::get_if<1>(&v_)) return *e;
    internalError("the error of a successful Result");
  }

 private:
  std::variant<T, Error> v_;
};

}  // namespace gameclient
