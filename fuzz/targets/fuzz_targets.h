// The fuzz targets: each takes one input and returns 0 (libFuzzer's
// convention). A broken invariant aborts with a message on standard error.
// fuzz/fuzzer_main.cpp wraps one of them as a libFuzzer program; the
// ordinary tests run all of them over their seeds and saved findings.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qs::fuzz {

int FuzzScanner(const uint8_t* data, size_t size);
int FuzzTextReader(const uint8_t* data, size_t size);
int FuzzPacketReader(const uint8_t* data, size_t size);
int FuzzMessageReader(const uint8_t* data, size_t size);
int FuzzZconnectReader(const uint8_t* data, size_t size);
int FuzzIniReader(const uint8_t* data, size_t size);
int FuzzDatabase(const uint8_t* data, size_t size);
int FuzzNetmailForward(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // folder name under fuzz/seeds/ and fuzz/regressions/, program fuzz_<name>
  int (*run)(const uint8_t* data, size_t size);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"scanner", FuzzScanner},
    {"text_reader", FuzzTextReader},
    {"packet_reader", FuzzPacketReader},
    {"message_reader", FuzzMessageReader},
    {"zconnect_reader", FuzzZconnectReader},
    {"ini_reader", FuzzIniReader},
    {"database", FuzzDatabase},
    {"netmail_forward", FuzzNetmailForward},
};

}  // namespace qs::fuzz
