// Integer templates formatted without the printf machinery: byte for byte what fmt::sprintf
// gives, and nothing for the templates it leaves to fmt::sprintf.
#include "lang/format_ints.h"

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "lang/language.h"

namespace vlfw {
namespace {

const int32_t kValues[] = {0, 7, -3, 99999, 1234567, -1234567, INT32_MIN, INT32_MAX};
const uint32_t kUnsigned[] = {0u, 5u, 2147483648u, UINT32_MAX};

// %d conversions in `format` (%% is none), or -1 when it has any other.
int IntConversions(std::string_view format) {
  int count = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && (format[j] == ' ' || (format[j] >= '0' && format[j] <= '9'))) {
      ++j;
    }
    if (j == format.size() || format[j] != 'd') return -1;
    ++count;
    i = j;
  }
  return count;
}

// fmt::sprintf of `format` with up to three arguments.
template <typename T>
std::string Sprintf(const char* format, const std::vector<T>& a) {
  switch (a.size()) {
    case 0:
      return fmt::sprintf(format);
    case 1:
      return fmt::sprintf(format, a[0]);
    case 2:
      return fmt::sprintf(format, a[0], a[1]);
    default:
      return fmt::sprintf(format, a[0], a[1], a[2]);
  }
}

TEST(FormatInts, MatchesSprintf) {
  const char* formats[] = {"%d",     "% d",         "% 6d",        "%7d", "(% 6d)\tPart %d of %d",
                           "100%%",  "%%d is %d",   "%1d|%2d|%3d", "",    "no conversion",
                           "% 10d!", "Прибор %7d\t"};
  for (const char* format : formats) {
    const int n = IntConversions(format);
    ASSERT_TRUE(n >= 0 && n <= 3) << format;
    for (int32_t value : kValues) {
      std::vector<int32_t> args(static_cast<size_t>(n), value);
      if (n == 3) args[1] = 1;
      const auto text = FormatInts(format, std::vector<int64_t>(args.begin(), args.end()));
      ASSERT_TRUE(text) << format;
      EXPECT_EQ(*text, Sprintf(format, args)) << format << " " << value;
    }
  }
}

TEST(FormatInts, LeavesOtherTemplatesToSprintf) {
  struct TCase {
    const char* format;
    size_t args;
  };
  const TCase cases[] = {{"%08X", 1}, {"%s", 1},    {"%c", 1},    {"%-5d", 1}, {"%+d", 1},
                         {"%05d", 1}, {"% 05d", 1}, {"%", 0},     {"50%", 0},  {"%d %d", 1},
                         {"%d", 2},   {"%d", 0},    {"% 65d", 1}, {"%ld", 1},  {"%i", 1}};
  for (const TCase& c : cases) {
    const std::vector<int64_t> args(c.args, 1);
    EXPECT_FALSE(FormatInts(c.format, args)) << c.format;
  }
}

// Every catalogue text in both languages comes out of MsgF as fmt::sprintf makes it, with
// signed and unsigned arguments (printf reads a 32-bit unsigned %d as signed); the per-part line
// and the device column take the quick way.
TEST(FormatInts, CatalogueTextsAsSprintfMakesThem) {
  const int saved = CurrentLanguage.load();
  for (int language : {0, 1}) {
    CurrentLanguage = language;
    for (int number = 0; number < kMessageCount; ++number) {
      const char* format = GetText(language, number);
      const auto message = static_cast<TMessage>(number);
      const int n = IntConversions(format);
      if (n < 0 || n > 3) continue;
      for (size_t k = 0; k < std::size(kUnsigned); ++k) {
        const int32_t s = kValues[k];
        const uint32_t u = kUnsigned[k];
        switch (n) {
          case 0:
            EXPECT_EQ(MsgF(message), fmt::sprintf(format));
            break;
          case 1:
            EXPECT_EQ(MsgF(message, s), fmt::sprintf(format, s)) << format;
            EXPECT_EQ(MsgF(message, u), fmt::sprintf(format, u)) << format;
            break;
          case 2:
            EXPECT_EQ(MsgF(message, s, u), fmt::sprintf(format, s, u)) << format;
            break;
          default:
            EXPECT_EQ(MsgF(message, s, u, s), fmt::sprintf(format, s, u, s)) << format;
        }
      }
    }
    const int64_t three[] = {12, 3, 128};
    EXPECT_TRUE(FormatInts(GetText(language, msPartOf), three));
    const int64_t one[] = {2001};
    EXPECT_TRUE(FormatInts(GetText(language, msDevicePrefix), one));
  }
  CurrentLanguage = saved;
}

}  // namespace
}  // namespace vlfw
