// One libFuzzer program: QS_FUZZ_TARGET names the target function (CMake
// builds fuzz_<name> once per entry of kFuzzTargets).
#include <cstddef>
#include <cstdint>

#include "targets/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qs::fuzz::QS_FUZZ_TARGET(data, size);
}
