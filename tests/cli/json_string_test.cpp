// A log line written into a JSON event by hand must read back as the same bytes the JSON library
// and the terminal guard would have written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/output.h"

namespace vlfw {
namespace {

TEST(AppendJsonString, GivesTheBytesOfTheLibraryAndTheTerminalGuard) {
  const std::string cases[] = {
      "",
      "[2001]\t( 1234) Part 3 of 128",
      "[2001]\t( 1234) Запись сектора 4:",
      "quote \" backslash \\ slash /",
      std::string("controls \b\f\n\r\x01\x1f\x7f end") + '\0' + "after nul",
      "C1 \xC2\x85 and \xC2\x9B[31m",  // next line, CSI
      "bidi \xE2\x80\xAE"
      "exe.txt, zero width \xE2\x80\x8B, bom \xEF\xBB\xBF",
      "three \xE2\x82\xAC and four \xF0\x9F\x98\x80 bytes",
      "invalid \xFF here",
      "overlong \xC0\xAF and surrogate \xED\xA0\x80",
      "cut two-byte at the end \xD0",
      "cut three-byte \xE2\x82",
  };
  for (const std::string& text : cases) {
    std::string out = "prefix:";
    AppendJsonString(out, text);
    EXPECT_EQ(out, "prefix:" + Dump(nlohmann::json(text))) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vlfw
