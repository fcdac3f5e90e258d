/*
 * Pins the library's version number and the exact bytes of its version string, so changing either
 * one means changing this test as well.
 */
#include <corvanel/Version.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

TEST(VersionTest, NumberAndWhatString) {
  EXPECT_EQ(CorvanelVersionNumber, 1.0);
  const auto* bytes = reinterpret_cast<const char*>(CorvanelVersionString);
  // 40 characters, a line feed, then the NUL: 42 bytes.
  EXPECT_EQ(std::strlen(bytes), 41u);
  EXPECT_EQ(std::string_view(bytes, 42),
            std::string_view("@(#)PROGRAM:Corvanel  PROJECT:Corvanel-1\n\0", 42));
}
