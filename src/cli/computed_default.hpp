#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace meltova::cli {

// Defaults computed at run time, rendered once per process to the text that the help shows and the parser reads back
// like a typed value when the option is absent.
//
//   const std::string& threads() {
//       return cli::computed_default([] { return available_parallelism().value_or(2); });
//   }
//   Arg::option("threads").default_computed(&threads)
//
// Thread safety: the first caller of an accessor renders and stores the text while concurrent callers wait; every
// caller sees the same stored text.

inline std::string render_default(bool value) { return value ? "true" : "false"; }
inline std::string render_default(std::string_view text) { return std::string(text); }
inline std::string render_default(const char* text) { return std::string(text); }

template <std::integral T>
requires(!std::same_as<T, bool>) std::string render_default(T value) { return std::to_string(value); }

// Shortest decimal form that reads back as the same value: 1.0 gives "1", 0.27 gives "0.27".
std::string render_default(double value);
std::string render_default(float value);

// The text of `compute()`, rendered on the first call and stored in a slot of its own for each lambda type.
template <class Compute>
const std::string& computed_default(Compute compute) {
    static const std::string text = render_default(compute());
    return text;
}

}  // namespace meltova::cli
