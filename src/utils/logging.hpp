#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace meltova::log {

// Log levels, from least to most verbose.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

namespace detail {
// The most verbose level any directive enables; 0 lets nothing through.
extern std::atomic<std::uint8_t> max_level;
}  // namespace detail

// The one comparison that a disabled event or span costs, taken before any field is formatted.
inline bool level_enabled(Level level) noexcept {
    return static_cast<std::uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed);
}

// A named field of an event or span, already rendered as display text.
struct Field {
    std::string_view name;
    std::string value;
};

template <class T>
Field kv(std::string_view name, const T& value) {
    return {name, fmt::format("{}", value)};
}

// Writes one event if the filter lets it through. Call through the MELTOVA_* macros, which check the level first.
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

// A span on the current thread: the events and spans inside it on this thread are enclosed by it while it lives.
// A span that the filter rejects is inert. Spans must end in the reverse order of their creation (scope them).
//
// Thread safety: a span belongs to the thread that created it.
class Span {
  public:
    Span() = default;  // inert
    Span(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    bool active() const noexcept { return active_; }

  private:
    bool active_ = false;
};

}  // namespace meltova::log

// Event macros. Each source file names its module once: `constexpr std::string_view kLogTarget = "meltova::call";`
// Fields: MELTOVA_INFO("Call finished", meltova::log::kv("duration", text)).
#define MELTOVA_EVENT(level, target, message, ...)                                    \
    do {                                                                              \
        if (::meltova::log::level_enabled(level))                                     \
            ::meltova::log::emit(level, target, message __VA_OPT__(, {__VA_ARGS__})); \
    } while (false)

#define MELTOVA_ERROR(message, ...) \
    MELTOVA_EVENT(::meltova::log::Level::Error, kLogTarget, message __VA_OPT__(, ) __VA_ARGS__)
#define MELTOVA_WARN(message, ...) \
    MELTOVA_EVENT(::meltova::log::Level::Warn, kLogTarget, message __VA_OPT__(, ) __VA_ARGS__)
#define MELTOVA_INFO(message, ...) \
    MELTOVA_EVENT(::meltova::log::Level::Info, kLogTarget, message __VA_OPT__(, ) __VA_ARGS__)
#define MELTOVA_DEBUG(message, ...) \
    MELTOVA_EVENT(::meltova::log::Level::Debug, kLogTarget, message __VA_OPT__(, ) __VA_ARGS__)
#ifdef NDEBUG
#define MELTOVA_TRACE(message, ...) \
    do {                            \
    } while (false)
#else
#define MELTOVA_TRACE(message, ...) \
    MELTOVA_EVENT(::meltova::log::Level::Trace, kLogTarget, message __VA_OPT__(, ) __VA_ARGS__)
#endif

// A span for the rest of the enclosing scope: MELTOVA_SPAN(Info, "process_region_wrapper", kv("region", r));
// Its fields are rendered only when the level is enabled.
#define MELTOVA_SPAN(level, name, ...)                                                                         \
    ::meltova::log::Span MELTOVA_SPAN_CONCAT(meltova_span_, __LINE__) =                                        \
        ::meltova::log::level_enabled(::meltova::log::Level::level)                                            \
            ? ::meltova::log::Span(::meltova::log::Level::level, kLogTarget, name __VA_OPT__(, {__VA_ARGS__})) \
            : ::meltova::log::Span()
#define MELTOVA_SPAN_CONCAT_INNER(a, b) a##b
#define MELTOVA_SPAN_CONCAT(a, b) MELTOVA_SPAN_CONCAT_INNER(a, b)
