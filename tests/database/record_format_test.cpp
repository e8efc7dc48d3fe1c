/*
 * Checks the fixed 512-byte layouts of a part record and of the index header in both directions,
 * without opening any file. The expected images are built by hand at literal offsets, so an
 * encoder and a decoder that agree on the same wrong offset still fail. Output buffers are filled
 * with 0xEE first where a whole image is compared, which exposes a byte the encoder leaves
 * unwritten. The hand-made image is then decoded and checked by encoding it again or field by
 * field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/database.h"

namespace qs {
namespace {

// Hand-written bytes of a record: every field at its offset, little-endian.
struct Bytes512 {
  // The zero start is part of the expectation: bytes that no setter touches, such as the rest of a
  // string field behind its text, must be written as 0.
  uint8_t b[512] = {};
  // A length byte at off, then the text without a terminator. Nothing is checked here: the text
  // must fit its field and at most 255 bytes.
  void Str(size_t off, std::string_view s) {
    b[off] = static_cast<uint8_t>(s.size());
    std::memcpy(b + off + 1, s.data(), s.size());
  }
  void U16(size_t off, uint16_t v) {
    b[off] = v & 0xFF;
    b[off + 1] = v >> 8;
  }
  void U32(size_t off, uint32_t v) {
    // Low byte first: 0x01020304 at offset 374 becomes 04 03 02 01 in bytes 374 to 377.
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

PartRecord SampleRecord() {
  PartRecord r;
  r.subject = "prog.zip [2/3]";
  r.area = "NETMAIL: Hans Muster 2:2476/493.5";
  r.part_mark = "prog.zip [/3]";
  r.split_mark = "split-id";
  r.file_name = "PROG.ZIP";
  r.name_found = 1;
  r.split_number = 0x0102;
  r.split_total = kNoNumber;
  r.part_number = 2;
  r.part_total = 3;
  r.date = {16, 12, 2026};
  r.coding_type = 4;
  r.next = 0x01020304;
  r.marks = MarkBegin | MarkSuccessor;
  r.data_offset = 0x7FFFFFF0;
  r.data_size = 70000;
  r.previous_number = -1;
  r.file_time = 0xA1B2C3D4;
  r.forward = 1;
  r.input_kind = 8;
  r.address.Zone = 2;
  r.address.Net = 2476;
  r.address.Node = 493;
  r.address.Point = 5;
  r.address.HasPoint = true;
  r.recipient_name = "Hans Muster";
  r.source_directory = "/var/spool/fido/in/";
  return r;
}

TEST(PartRecordTest, EncodesEveryFieldAtItsOffset) {
  Bytes512 want;
  want.Str(0, "prog.zip [2/3]");
  want.Str(81, "NETMAIL: Hans Muster 2:2476/493.5");
  want.Str(162, "prog.zip [/3]");
  want.Str(243, "split-id");
  want.Str(279, "PROG.ZIP");
  want.b[360] = 1;
  want.U16(361, 0x0102);
  // kNoNumber takes a full 16-bit slot as 0xFFFE, so it cannot be mistaken for a real total of 0.
  want.U16(363, 0xFFFE);
  want.U16(365, 2);
  want.U16(367, 3);
  want.b[369] = 16;
  want.b[370] = 12;
  want.U16(371, 2026);
  want.b[373] = 4;
  want.U32(374, 0x01020304);
  // MarkBegin and MarkSuccessor share one byte as bits and together give 0x21.
  want.b[378] = 0x21;
  want.U32(379, 0x7FFFFFF0);
  want.U32(383, 70000);
  want.U32(387, 0xFFFFFFFF);
  want.U32(391, 0xA1B2C3D4);
  want.b[395] = 1;
  want.b[396] = 8;
  want.U16(397, 2);
  want.U16(399, 2476);
  want.U16(401, 493);
  want.U16(403, 5);
  want.b[405] = 1;
  want.Str(406, "Hans Muster");
  want.Str(443, "/var/spool/fido/in/");

  uint8_t got[512];
  std::memset(got, 0xEE, sizeof got);
  EncodePartRecord(SampleRecord(), got);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(got[i], want.b[i]) << "byte " << i;

  // The decoder gets the hand-made image, not the encoder's output, so its offsets are tested on
  // their own.
  const PartRecord back = DecodePartRecord(want.b);
  uint8_t again[512];
  EncodePartRecord(back, again);
  EXPECT_EQ(std::memcmp(again, want.b, 512), 0);
  EXPECT_EQ(back.previous_number, -1);
  EXPECT_EQ(back.data_offset, 0x7FFFFFF0);
  EXPECT_TRUE(back.address.HasPoint);
  EXPECT_EQ(back.recipient_name, "Hans Muster");
}

// Each string field: a stored length byte above its maximum never makes the
// decoder read into the next field; a longer string is cut when encoded.
TEST(PartRecordTest, StringFieldsNeverPassTheirMaximum) {
  const struct {
    size_t offset, max;
    std::string PartRecord::*field;
  } fields[] = {
      {0, 80, &PartRecord::subject},         {81, 80, &PartRecord::area},
      {162, 80, &PartRecord::part_mark},     {243, 35, &PartRecord::split_mark},
      {279, 80, &PartRecord::file_name},     {406, 36, &PartRecord::recipient_name},
      {443, 68, &PartRecord::source_directory},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE("offset " + std::to_string(f.offset));
    uint8_t raw[512];
    std::memset(raw, 'N', sizeof raw);  // bytes of the neighbouring fields
    // The length byte claims 255. For the field at 243 the decoder must still return 35 characters
    // 'x' and none of the 'N' bytes behind them.
    raw[f.offset] = 255;
    std::memset(raw + f.offset + 1, 'x', f.max);
    const PartRecord r = DecodePartRecord(raw);
    EXPECT_EQ(r.*(f.field), std::string(f.max, 'x'));

    PartRecord longer;
    longer.*(f.field) = std::string(f.max + 20, 'y');
    uint8_t out[512];
    EncodePartRecord(longer, out);
    EXPECT_EQ(out[f.offset], f.max);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + f.offset + 1), f.max), std::string(f.max, 'y'));
    // The last field ends exactly at the record's end (443 + 1 + 68 = 512), so no byte follows it
    // that could be checked.
    if (f.offset + 1 + f.max < 512) {
      EXPECT_NE(out[f.offset + 1 + f.max], 'y');
    }
  }
}

TEST(IndexHeaderTest, EncodesMagicCountsDateAndCounters) {
  IndexHeader h = NewIndexHeader({16, 12, 2026});
  h.last_record = 200;
  h.data_end = 0x12345678;
  h.live_bytes = 1000;
  // The top and the low byte of each counter depend on its index: counter 10 is 0x0B00000A, the
  // value expected for LifeRunTime below.
  for (int i = 0; i < kLifetimeCounters; ++i) h.lifetime[i] = 0x01000000 * (i + 1) + i;

  Bytes512 want;
  std::memcpy(want.b, "QorvIdx120", 10);
  want.U32(10, 200);
  want.U32(14, 0x12345678);
  want.U32(18, 1000);
  want.b[22] = 16;
  want.b[23] = 12;
  want.U16(24, 2026);
  // The literal 11 pins the number of stored counters; they fill bytes 26 to 69 and the rest of
  // the header stays zero.
  for (int i = 0; i < 11; ++i) want.U32(26 + 4 * i, 0x01000000u * (i + 1) + i);

  uint8_t got[512];
  std::memset(got, 0xEE, sizeof got);
  EncodeIndexHeader(h, got);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(got[i], want.b[i]) << "byte " << i;

  const IndexHeader back = DecodeIndexHeader(want.b);
  EXPECT_TRUE(back.MagicOkay());
  EXPECT_EQ(back.last_record, 200);
  EXPECT_EQ(back.data_end, 0x12345678);
  EXPECT_EQ(back.live_bytes, 1000);
  EXPECT_EQ(back.statistics_since.year, 2026);
  EXPECT_EQ(back.lifetime[LifeRunTime], 0x0B00000A);
  // A change in the last of the ten magic characters must be enough to refuse the header.
  want.b[9] = '1';
  EXPECT_FALSE(DecodeIndexHeader(want.b).MagicOkay());
}

}  // namespace
}  // namespace qs
