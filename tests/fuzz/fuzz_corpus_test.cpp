// Every fuzz target over its saved findings (fuzz/regressions/<target>/) and
// its seeds (fuzz/seeds/<target>/). A target aborts on a broken invariant,
// so each finding stays a regression case of the ordinary tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets/fuzz_targets.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzCorpus : public testing::TestWithParam<fuzz::FuzzTarget> {
 protected:
  // Runs the target over every file of fuzz/<folder>/<target>/; the number run.
  size_t RunOver(const char* folder) {
    const fs::path dir = fs::path(QORVSIFT_SOURCE_DIR) / "fuzz" / folder / GetParam().name;
    size_t count = 0;
    for (const fs::path& file : FilesIn(dir)) {
      SCOPED_TRACE(file.string());
      const std::string bytes = Bytes(file);
      EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
      ++count;
    }
    return count;
  }
};

TEST_P(FuzzCorpus, SavedFindingsStayMended) { RunOver("regressions"); }

TEST_P(FuzzCorpus, SeedsPassTheChecks) {
  EXPECT_GT(RunOver("seeds"), 0u) << "no seeds for " << GetParam().name;
}

// The empty input and single bytes: the edges every target must take.
TEST_P(FuzzCorpus, TinyInputs) {
  for (int b : {-1, 0, 1, 2, 3, 4, 0x7E, 0xFF}) {
    const uint8_t byte = static_cast<uint8_t>(b < 0 ? 0 : b);
    EXPECT_EQ(GetParam().run(&byte, b < 0 ? 0 : 1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(fuzz::kFuzzTargets),
                         [](const testing::TestParamInfo<fuzz::FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qs
