// Error values shared by every component (core and frame alike): core code returns Result<T>, never
// throws to callers.
//
// Core code knows nothing of Python. A component that fails returns an Error (a kind and a
// message); the binding frame turns it into the matching Python exception only when it reaches
// the interpreter:
//
//   Result<Pattern> compile(std::string_view p) {
//     if (bad) return value_error("bad regex '" + std::string(p) + "': ...");
//     return Pattern{...};
//   }
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mv {

// The Python exception an error becomes. kInternal is the internal-failure exception (derived
// from BaseException), for violated invariants rather than bad input.
enum class ErrorKind {
  kValue,
  kType,
  kLookup,
  kIndex,
  kFileNotFound,
  kRuntime,
  kOS,
  kOverflow,
  kMemory,
  // The caller's runtime already holds the exception to report (a signal handler raised, or
  // code the binding called failed); the message is for debugging only.
  kRaised,
  kInternal,
};

struct Error {
  ErrorKind kind = ErrorKind::kValue;
  std::string message;
};

inline Error value_error(std::string message) { return {ErrorKind::kValue, std::move(message)}; }
inline Error lookup_error(std::string message) { return {ErrorKind::kLookup, std::move(message)}; }
// A position past the end of a sequence (IndexError).
inline Error index_error(std::string message) { return {ErrorKind::kIndex, std::move(message)}; }
inline Error file_not_found_error(std::string message) {
  return {ErrorKind::kFileNotFound, std::move(message)};
}
inline Error runtime_error(std::string message) {
  return {ErrorKind::kRuntime, std::move(message)};
}
inline Error os_error(std::string message) { return {ErrorKind::kOS, std::move(message)}; }
inline Error overflow_error(std::string message) {
  return {ErrorKind::kOverflow, std::move(message)};
}
// Input that would need more memory than can be had (MemoryError).
inline Error memory_error(std::string message) { return {ErrorKind::kMemory, std::move(message)}; }
inline Error raised_error(std::string message) { return {ErrorKind::kRaised, std::move(message)}; }
inline Error internal_error(std::string message) {
  return {ErrorKind::kInternal, std::move(message)};
}

// A value or an Error. Result<void> carries only success or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : ok_(false), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  bool ok_ = true;
  Error error_;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

}  // namespace mv

// Propagation, as in Abseil and sentencepiece:
//
//   Result<Grammar> read(std::string_view text) {
//     MV_RETURN_IF_ERROR(check_header(text));          // Result<void>: return its Error
//     MV_ASSIGN_OR_RETURN(auto rules, parse_rules(text));  // Result<T>: take T or return
//     return Grammar{std::move(rules)};
//   }
#define MV_RESULT_CONCAT_INNER(a, b) a##b
#define MV_RESULT_CONCAT(a, b) MV_RESULT_CONCAT_INNER(a, b)

#define MV_RETURN_IF_ERROR(expr)                                              \
  do {                                                                        \
    auto mv_result_status_ = (expr);                                          \
    if (!mv_result_status_.ok()) return std::move(mv_result_status_).error(); \
  } while (false)

#define MV_ASSIGN_OR_RETURN(lhs, expr) \
  MV_ASSIGN_OR_RETURN_IMPL(MV_RESULT_CONCAT(mv_result_or_, __LINE__), lhs, expr)
#define MV_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).error();  \
  lhs = std::move(tmp).value()
