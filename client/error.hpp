// Errors as values: every fallible step returns one of these and the caller
// checks it at once. Only main turns an error into the fatal report.
#pragma once

#include <string>
#include <utility>
#include <variant>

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

// A value or the Error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}      // NOLINT: implicit by design
  Result(Error e) : v_(std::move(e)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace gameclient
