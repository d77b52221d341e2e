/*
 * Checks TDynLib: opening a shared library by name, looking up exported symbols, giving an error
 * text when a library cannot be opened, and move-only ownership of the open handle.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vlfw {
namespace {

#ifdef _WIN32
// The platform's C runtime library, picked because it exports strlen.
constexpr const char* kCLibrary = "msvcrt.dll";
constexpr const char* kMissingLibrary = "Z:/nonexistent/vlfw_missing.dll";
#else
constexpr const char* kCLibrary = "libc.so.6";
constexpr const char* kMissingLibrary = "/nonexistent/libvlfw_missing.so";
#endif

TEST(DynLib, ResolvesExportedNamesOnly) {
  TDynLib lib;
  ASSERT_TRUE(lib.Open(kCLibrary)) << lib.Error();
  using StrlenFn = size_t (*)(const char*);
  StrlenFn length = nullptr;
  // Resolve fills a typed function pointer. On a miss it returns false and leaves the pointer
  // null.
  ASSERT_TRUE(lib.Resolve("strlen", length));
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(lib.Symbol("vlfw_no_such_function"), nullptr);
  StrlenFn missing = nullptr;
  EXPECT_FALSE(lib.Resolve("vlfw_no_such_function", missing));
  EXPECT_EQ(missing, nullptr);
}

TEST(DynLib, MissingLibraryFailsWithAReason) {
  TDynLib lib;
  EXPECT_FALSE(lib.Open(kMissingLibrary));
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_FALSE(lib.Error().empty());
  // A failed Open leaves the object closed, and Symbol on it gives null.
  EXPECT_EQ(lib.Symbol("strlen"), nullptr);
}

TEST(DynLib, MovesOwnership) {
  TDynLib first;
  ASSERT_TRUE(first.Open(kCLibrary));
  TDynLib second(std::move(first));
  // After the move the source reports closed, so the handle changed owner.
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  TDynLib third;
  third = std::move(second);
  EXPECT_TRUE(third.IsOpen());
  EXPECT_NE(third.Symbol("strlen"), nullptr);
  third.Close();
  EXPECT_FALSE(third.IsOpen());
}

}  // namespace
}  // namespace vlfw
