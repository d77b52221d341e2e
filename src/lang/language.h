#pragma once
#include <fmt/printf.h>

#include <atomic>
#include <string>
#include <utility>

#include "lang/format_ints.h"
#include "lang/messages.h"

namespace vlfw {

// 0 = Russian, 1 = English. Written on the main thread before the first worker starts.
extern std::atomic<int> CurrentLanguage;

inline constexpr int kMessageCount = 92;

// The catalogue text of message `number` in `language` (UTF-8). Never empty; out-of-range
// languages and numbers give the fall-back texts.
const char* GetText(int language, int number);

// Message `message` in CurrentLanguage.
inline std::string Msg(TMessage message) {
  return GetText(CurrentLanguage.load(), message);
}

// A catalogue template formatted printf-style ("% 6d", "%7d", "%08X", "%s"); integer-only ones
// without the printf machinery where FormatInts takes the template.
template <typename... Args>
std::string FormatText(const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) > 0 && (kPrintfInt<Args> && ...)) {
    const int64_t values[] = {PrintfInt(args)...};
    if (auto text = FormatInts(format, values)) return std::move(*text);
  }
  return fmt::sprintf(format, args...);
}

// Message `message` in CurrentLanguage, formatted as FormatText does.
template <typename... Args>
std::string MsgF(TMessage message, const Args&... args) {
  return FormatText(GetText(CurrentLanguage.load(), message), args...);
}

}  // namespace vlfw
