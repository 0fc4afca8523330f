// The structure walk of an XM file (format version 1.04): every header,
// pattern and sample must lie inside the file. The module player accepts cut
// files and plays the missing parts as silence, so this check comes first.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sound/clock.h"

namespace platform::sound {
namespace {

// Checks an XM file in one forward pass and stops at the first fault, which it describes in a
// sentence. The fixed header fields are read and limited first, because their counts drive the
// pattern loop and then the instrument loop. A running offset carries the position from one block
// to the next, and each block is bounds-checked before its bytes are read.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The parameters are unsigned long long so that any integer passed matches %llu or %llx; a format
// may use fewer than three. Text beyond 159 characters is cut.
std::string Format(const char* fmt, unsigned long long a, unsigned long long b = 0,
                   unsigned long long c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

}  // namespace

bool CheckXmStructure(const uint8_t* data, size_t size, std::string* reason) {
  auto fail = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  // Does [off, off + n) lie inside the file?
  auto inside = [&](uint64_t off, uint64_t n) { return off <= size && n <= size - off; };

  static const char kId[] = "Extended Module: ";
  if (size < 17 || std::memcmp(data, kId, 17) != 0) return fail("not an XM file (no XM signature)");
  if (!inside(0, 80)) return fail(Format("truncated inside the file header (%llu bytes)", size));
  const uint16_t version = U16(data + 58);
  const uint32_t headerSize = U32(data + 60);
  const uint16_t songLength = U16(data + 64);
  const uint16_t channels = U16(data + 68);
  const uint16_t patterns = U16(data + 70);
  const uint16_t instruments = U16(data + 72);
  if (version != 0x0104)
    return fail(Format("format version %llx.%02llx (only 1.04 is played)", version >> 8,
                       version & 0xFF));
  // The size counts from offset 60, its own field included, so 276 puts the first pattern at 336.
  if (headerSize < 20 || headerSize > 0x10000)
    return fail(Format("header size %llu is not plausible", headerSize));
  if (songLength < 1 || songLength > 256) return fail(Format("song length %llu", songLength));
  if (channels < 1 || channels > 64) return fail(Format("%llu channels", channels));
  if (patterns > 256) return fail(Format("%llu patterns", patterns));
  if (instruments > 256) return fail(Format("%llu instruments", instruments));
  if (!inside(60, headerSize))
    return fail(Format("truncated inside the header (needs %llu bytes, file has %llu)",
                       60ull + headerSize, size));

  uint64_t off = 60ull + headerSize;
  for (unsigned p = 0; p < patterns; ++p) {
    if (!inside(off, 9)) return fail(Format("truncated at the header of pattern %llu", p));
    const uint32_t length = U32(data + off);
    const uint16_t rows = U16(data + off + 5);
    const uint16_t packed = U16(data + off + 7);
    if (length < 9) return fail(Format("pattern %llu: header length %llu", p, length));
    if (rows > 256) return fail(Format("pattern %llu: %llu rows", p, rows));
    // Steps by the stated length rather than 9, so a longer pattern header is skipped whole.
    off += length;
    if (!inside(off, packed))
      return fail(Format("truncated inside pattern %llu (needs %llu bytes, file has %llu)", p,
                         off + packed, size));
    // The cells must end exactly at the packed size.
    uint64_t pos = off;
    const uint64_t end = off + packed;
    // A byte with the top bit set is a mask whose low five bits each announce one more byte: 0x83
    // is followed by two. Any other byte starts a plain five-byte cell. pos may overshoot end but
    // is never read from there.
    while (pos < end) {
      const uint8_t b = data[pos++];
      if (b & 0x80) {
        for (int bit = 0; bit < 5; ++bit) pos += (b >> bit) & 1;
      } else {
        pos += 4;
      }
    }
    if (pos != end) return fail(Format("pattern %llu: the last cell runs past its data", p));
    off = end;
  }

  for (unsigned i = 1; i <= instruments; ++i) {
    if (!inside(off, 4)) return fail(Format("truncated at instrument %llu", i));
    uint32_t headerLength = U32(data + off);
    // The player reads a zero size as a full header.
    if (headerLength == 0) headerLength = 263;
    if (!inside(off, headerLength))
      return fail(Format("truncated inside the header of instrument %llu (needs %llu bytes, file has %llu)",
                         i, off + headerLength, size));
    // The count occupies bytes 27 and 28, so a header shorter than 29 bytes has no samples.
    const unsigned samples = headerLength >= 29 ? U16(data + off + 27) : 0;
    if (samples > 32) return fail(Format("instrument %llu: %llu samples", i, samples));
    off += headerLength;
    // 64 bits hold the sum of 32 lengths of 32 bits without overflow.
    uint64_t dataBytes = 0;
    for (unsigned s = 0; s < samples; ++s) {
      if (!inside(off, 40))
        return fail(Format("truncated at the header of sample %llu of instrument %llu", s, i));
      dataBytes += U32(data + off);
      off += 40;
    }
    // The data of all samples follows the last sample header as one block, so one check of the
    // total covers it.
    if (!inside(off, dataBytes))
      return fail(Format("truncated inside the sample data of instrument %llu (needs %llu bytes, file has %llu)",
                         i, off + dataBytes, size));
    off += dataBytes;
  }
  if (reason) reason->clear();
  return true;
}

}  // namespace platform::sound
