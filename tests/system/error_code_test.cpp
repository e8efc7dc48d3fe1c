/*
 * Checks the text looked up for one-byte result codes and the rule by which a code holder keeps
 * its first failure until it is set outright.
 */
#include "system/error_code.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(ErrorTextTest, TextsOfEveryCode) {
  const struct {
    uint8_t code;
    const char* text;
  } cases[] = {
      {0, ""},
      {100, "a critical error occurred: index file read error"},
      {101, "a critical error occurred: index file write error"},
      {102, "a critical error occurred: overflow in database cache"},
      {103, "a critical error occurred: error in database"},
      {104, "a critical error occurred: database could not be compressed"},
      {105, "a critical error occurred: file read error"},
      {106, "a critical error occurred: file write error"},
      {107, "a critical error occurred: disk full"},
      {108, "invalid error code"},
      {109, "a critical error occurred: invalid memory access"},
      {110, "invalid error code"},
      {254, ""},
      {255, "aborted by user"},
  };
  // The cast to int makes a failure print the code as a number; a uint8_t would be streamed as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << int(c.code);
}

// The fresh holder takes 105, so the later 106 is dropped; Set has no such guard and replaces 105
// with 255.
TEST(ErrorCodeTest, SetIfClearKeepsTheFirstFailure) {
  ErrorCode e;
  e.SetIfClear(105);
  e.SetIfClear(106);
  EXPECT_EQ(e.Get(), 105);
  e.Set(255);
  EXPECT_EQ(e.Get(), 255);
}

}  // namespace
}  // namespace qs
