// A session with its database directory in a fresh temporary directory
// (support/database_builder.h prepares it and stores parts).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/part_writer.h"
#include "database/record_access.h"
#include "run/session.h"
#include "support/database_builder.h"
#include "support/test_support.h"
#include "system/buffered_files.h"

namespace qs::test {

// Fresh session + directory; cache blocks as the parameter says (0 = no cache memory).
class DatabaseTest : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override { PrepareSession(s, dir.path(), &out, GetParam()); }
  void TearDown() override {
    CloseDatabase(s);
    UnlockDatabaseDirectory(s);
    ReleaseFileTable(s.files);
  }
  std::string Index() { return ReadWholeFile(dir / "QORVSIFT.IDX"); }
  std::string Data() { return ReadWholeFile(dir / "QORVSIFT.DAT"); }

  TempDir dir;
  std::string out;
  Session s;
};

inline std::string Bytes(size_t n, uint32_t seed) {
  std::string b(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<char>(x >> 16);
  }
  return b;
}

inline uint32_t Le32(const std::string& bytes, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[off + i]);
  return v;
}

}  // namespace qs::test
