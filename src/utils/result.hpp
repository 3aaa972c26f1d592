#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "utils/report.hpp"

namespace meltova {

// A value or the report of why there is none. Errors travel as values: no exception crosses a driver or a thread.
//
//   Result<int> parse(std::string_view s);
//   MELTOVA_TRY_ASSIGN(int n, parse(text));       // returns the report on failure
//   return parse(text).context("Failed to read the count");
//
// Thread safety: a value type; distinct objects may be used from distinct threads.
template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Report>, "Result<Report> is ambiguous");

  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Report report) : state_(std::in_place_index<1>, std::move(report)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Report& error() & { return std::get<1>(state_); }
    const Report& error() const& { return std::get<1>(state_); }
    Report&& error() && { return std::get<1>(std::move(state_)); }

    // Adds a context message to an error; a value passes through.
    Result context(std::string message) && {
        if (!ok()) error().context(std::move(message));
        return std::move(*this);
    }
    // As `context`, building the message only on error.
    template <class F>
    Result with_context(F&& make_message) && {
        if (!ok()) error().context(std::forward<F>(make_message)());
        return std::move(*this);
    }

  private:
    std::variant<T, Report> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Report report) : error_(std::move(report)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    Report& error() & { return *error_; }
    const Report& error() const& { return *error_; }
    Report&& error() && { return std::move(*error_); }

    Result context(std::string message) && {
        if (!ok()) error_->context(std::move(message));
        return std::move(*this);
    }
    template <class F>
    Result with_context(F&& make_message) && {
        if (!ok()) error_->context(std::forward<F>(make_message)());
        return std::move(*this);
    }

  private:
    std::optional<Report> error_;
};

using Status = Result<void>;

inline Status success() { return {}; }

}  // namespace meltova

#define MELTOVA_CONCAT_INNER(a, b) a##b
#define MELTOVA_CONCAT(a, b) MELTOVA_CONCAT_INNER(a, b)

// Evaluates a Result; on error returns its report from the enclosing function.
#define MELTOVA_TRY(expr)                                                             \
    do {                                                                              \
        auto meltova_try_result_ = (expr);                                            \
        if (!meltova_try_result_.ok()) return std::move(meltova_try_result_).error(); \
    } while (false)

// Evaluates a Result<T>; on error returns its report, else moves the value into `lhs` (a declaration or an lvalue).
#define MELTOVA_TRY_ASSIGN(lhs, expr) MELTOVA_TRY_ASSIGN_IMPL(MELTOVA_CONCAT(meltova_try_, __LINE__), lhs, expr)
#define MELTOVA_TRY_ASSIGN_IMPL(tmp, lhs, expr)   \
    auto tmp = (expr);                            \
    if (!tmp.ok()) return std::move(tmp).error(); \
    lhs = std::move(tmp).value()
