// The window's fixed texts: both languages take the same arguments, and each language is chosen.
#include "window/texts.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vlfw {
namespace {

// Checks the window's fixed texts. Every listed text must be non-empty in both languages and hold
// the stated number of "{}" placeholders in each. File-dialog filters must read the same in both
// languages. Get must follow the global CurrentLanguage, and In must pick the language it is
// given.
size_t Placeholders(std::string_view text) {
  size_t count = 0;
  // Stepping past each match by two keeps matches from overlapping: "{}{}" counts 2, and "{{}}"
  // counts 1 because its only "{}" starts at index 1.
  for (size_t at = 0; (at = text.find("{}", at)) != std::string_view::npos; at += 2) ++count;
  return count;
}

TEST(WindowTexts, BothLanguagesTakeTheSameArgumentsAndAreNotEmpty) {
  struct TCase {
    const char* Name;
    TText Text;
    size_t Arguments;
  };
  const std::vector<TCase> cases = {
      {"caption", wtext::kWindowCaption, 0},
      {"product", wtext::kProductTitle, 0},
      {"open caption", wtext::kOpenButtonCaption, 0},
      {"open hint", wtext::kOpenFileHint, 0},
      {"not known", wtext::kNotKnownYet, 0},
      {"unwritable", wtext::kUnableToWrite, 1},
      {"missing image", wtext::kMissingImageOff, 1},
      {"stop question", wtext::kStopUpdatesQuestion, 1},
      {"yes", wtext::kYes, 0},
      {"no", wtext::kNo, 0},
      {"copy", wtext::kLogCopy, 0},
      {"select all", wtext::kLogSelectAll, 0},
      {"summary", wtext::kDeviceSummary, 3},
      {"failed and gone", wtext::kFailedAndGone, 1},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(c.Text.En.empty()) << c.Name;
    EXPECT_FALSE(c.Text.Ru.empty()) << c.Name;
    // Each language is checked against the expected count, not only against the other, so a text
    // whose two versions both lost a placeholder still fails.
    EXPECT_EQ(Placeholders(c.Text.En), c.Arguments) << c.Name;
    EXPECT_EQ(Placeholders(c.Text.Ru), c.Arguments) << c.Name;
  }
  // Each filter entry is expected to be the very same string in both languages.
  for (const TText& filter : wtext::kOpenDialogFilters) EXPECT_EQ(filter.En, filter.Ru);
}

TEST(WindowTexts, FollowTheCurrentLanguageOrTheOneGiven) {
  // CurrentLanguage is global, so it is saved and restored to keep other tests from seeing these
  // values; the checks show 0 selects Russian and 1 English.
  const int saved = CurrentLanguage;
  CurrentLanguage = 0;
  EXPECT_EQ(wtext::kYes.Get(), "Да");
  CurrentLanguage = 1;
  EXPECT_EQ(wtext::kYes.Get(), "Yes");
  EXPECT_EQ(wtext::kWindowCaption.In(0), "Обновление прошивки Велистром");
  EXPECT_EQ(wtext::kWindowCaption.In(1), "Velistrom Firmware Loader");
  CurrentLanguage = saved;
}

}  // namespace
}  // namespace vlfw
