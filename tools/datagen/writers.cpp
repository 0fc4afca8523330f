/*
 * Each writer builds its whole file in a Bytes buffer, field by field with the low byte first, and
 * then passes it to Save. The layout therefore depends neither on struct padding nor on the byte
 * order of the host. The bitmap writers share one header routine and store rows bottom up, while
 * the surface and mesh writers lay out their own headers.
 */
#include "tools/datagen/writers.h"

#include <squish.h>

#include <cstdio>
#include <cstring>

namespace datagen {
namespace {

class Bytes {
 public:
  // Keeps the low 8 bits only, which lets callers pass shifted values without masking them. U16
  // and U32 build on this.
  void U8(uint32_t v) { b_.push_back(uint8_t(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Raw(const void* p, size_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), s, s + n);
  }
  std::vector<uint8_t>& Data() { return b_; }

 private:
  std::vector<uint8_t> b_;
};

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first so that the file is closed even after a short write. Its result counts
  // too, since buffered data may only fail to reach the disk here.
  return std::fclose(f) == 0 && ok;
}

void BmpHeaders(Bytes& out, int w, int h, int bpp, int paletteSize) {
  // Rows are rounded up to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 units, so 16 bytes. Pad has to add the same amount after each row.
  const uint32_t stride = uint32_t((w * bpp + 31) / 32 * 4);
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry: 54 without a palette, 1078 with 256 entries.
  const uint32_t offset = 14 + 40 + uint32_t(paletteSize) * 4;
  out.U8('B');
  out.U8('M');
  out.U32(offset + stride * uint32_t(h));
  out.U32(0);
  out.U32(offset);
  out.U32(40);
  out.U32(uint32_t(w));
  out.U32(uint32_t(h));  // positive: rows stored bottom up
  out.U16(1);
  out.U16(uint32_t(bpp));
  out.U32(0);  // BI_RGB
  out.U32(stride * uint32_t(h));
  out.U32(2835);
  out.U32(2835);
  out.U32(uint32_t(paletteSize));
  out.U32(0);
}

// Takes the count of data bytes in the row just written: 15 adds one zero, 16 adds none.
void Pad(Bytes& out, size_t rowBytes) {
  while (rowBytes % 4) {
    out.U8(0);
    ++rowBytes;
  }
}

}  // namespace

bool WriteBmp24(const std::string& path, const Canvas& c) {
  Bytes out;
  BmpHeaders(out, c.Width(), c.Height(), 24, 0);
  const std::vector<uint32_t> px = c.Argb();
  for (int y = c.Height() - 1; y >= 0; --y) {
    for (int x = 0; x < c.Width(); ++x) {
      const uint32_t p = px[size_t(y) * c.Width() + x];
      out.U8(p);
      out.U8(p >> 8);
      out.U8(p >> 16);
    }
    Pad(out, size_t(c.Width()) * 3);
  }
  return Save(path, out.Data());
}

bool WriteBmp32NoAlpha(const std::string& path, const Canvas& c) {
  Bytes out;
  BmpHeaders(out, c.Width(), c.Height(), 32, 0);
  const std::vector<uint32_t> px = c.Argb();
  // Four bytes a pixel always end on a 4-byte boundary, so these rows need no Pad.
  for (int y = c.Height() - 1; y >= 0; --y)
    for (int x = 0; x < c.Width(); ++x) out.U32(px[size_t(y) * c.Width() + x] & 0x00FFFFFFu);
  return Save(path, out.Data());
}

// `index` must hold width x height entries and `palette` at least 256, as neither size is checked.
bool WriteBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& index,
               const std::vector<uint32_t>& palette) {
  Bytes out;
  BmpHeaders(out, width, height, 8, 256);
  for (int i = 0; i < 256; ++i) out.U32(palette[size_t(i)] & 0x00FFFFFFu);
  for (int y = height - 1; y >= 0; --y) {
    out.Raw(&index[size_t(y) * width], size_t(width));
    Pad(out, size_t(width));
  }
  return Save(path, out.Data());
}

bool WriteDds(const std::string& path, const std::vector<Canvas>& levels, DdsFormat format) {
  // `levels` must not be empty: the header takes its size from the first level.
  const int w = levels[0].Width(), h = levels[0].Height();
  const bool compressed = format != DdsFormat::A8R8G8B8;
  const int squishFlags = (format == DdsFormat::Dxt1 ? squish::kDxt1 : squish::kDxt5) |
                          squish::kColourClusterFit;
  // Compressed levels are stored in 4x4 blocks of 8 or 16 bytes, with partial blocks rounded up. A
  // 2x2 level still takes one block, and a 10x4 one takes three.
  auto levelBytes = [&](int lw, int lh) {
    return compressed ? size_t((lw + 3) / 4) * ((lh + 3) / 4) * (format == DdsFormat::Dxt1 ? 8 : 16)
                      : size_t(lw) * lh * 4;
  };
  Bytes out;
  out.Raw("DDS ", 4);
  out.U32(124);
  uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
  flags |= compressed ? 0x80000 : 0x8;         // linear size or pitch
  if (levels.size() > 1) flags |= 0x20000;     // mip count
  out.U32(flags);
  out.U32(uint32_t(h));
  out.U32(uint32_t(w));
  // The meaning follows the flag set above: bytes of the whole top level when compressed, bytes of
  // one row otherwise.
  out.U32(uint32_t(compressed ? levelBytes(w, h) : size_t(w) * 4));
  out.U32(0);
  out.U32(uint32_t(levels.size()));
  for (int i = 0; i < 11; ++i) out.U32(0);
  out.U32(32);
  if (compressed) {
    out.U32(0x4);
    out.Raw(format == DdsFormat::Dxt1 ? "DXT1" : "DXT5", 4);
    for (int i = 0; i < 5; ++i) out.U32(0);
  } else {
    out.U32(0x40 | 0x1);
    out.U32(0);
    out.U32(32);
    out.U32(0x00FF0000u);
    out.U32(0x0000FF00u);
    out.U32(0x000000FFu);
    out.U32(0xFF000000u);
  }
  out.U32(0x1000 | (levels.size() > 1 ? 0x400008 : 0));  // texture (complex, mip map)
  for (int i = 0; i < 4; ++i) out.U32(0);
  for (const Canvas& level : levels) {
    if (compressed) {
      // squish reads bytes in the order R, G, B, A, hence Rgba here and not the packed Argb used
      // below.
      const std::vector<uint8_t> rgba = level.Rgba();
      std::vector<uint8_t> blocks(levelBytes(level.Width(), level.Height()));
      squish::CompressImage(rgba.data(), level.Width(), level.Height(), blocks.data(), squishFlags);
      out.Raw(blocks.data(), blocks.size());
    } else {
      for (uint32_t p : level.Argb()) out.U32(p);
    }
  }
  return Save(path, out.Data());
}

bool WriteMesh(const std::string& path, const MeshOut& mesh) {
  Bytes out;
  out.U16(1);
  // This count and the triangle count below are 16-bit fields, so a mesh may have at most 65535 of
  // each.
  out.U16(uint32_t(mesh.vertices.size()));
  for (const auto& v : mesh.vertices) {
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
    out.F32(v.nx);
    out.F32(v.ny);
    out.F32(v.nz);
  }
  out.U8(1);
  for (const auto& v : mesh.vertices) {
    out.F32(v.u);
    out.F32(v.v);
  }
  // Counts triangles, not indices: 15552 indices are stored as 5184.
  out.U16(uint32_t(mesh.indices.size() / 3));
  for (uint16_t i : mesh.indices) out.U16(i);
  return Save(path, out.Data());
}

}  // namespace datagen
