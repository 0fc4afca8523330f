// zorvi-fuzz-seeds OUTDIR: small seed files for the fuzz targets, one per
// format variant the loaders know, in OUTDIR/mesh, OUTDIR/bmp, OUTDIR/dds
// and OUTDIR/xm.
#include <filesystem>

#include "tests/d3dx/fixtures.h"
#include "tools/datagen/music.h"
#include "tools/datagen/writers.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Blue alternates between 1 and 0.2 from texel to texel, and with alpha on, opacity steps through
// 0, 0.5 and 1 along x + y: texel (1, 0) gets blue 1 and alpha 0.5.
datagen::Canvas Pattern(int w, int h, bool alpha) {
  datagen::Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c.At(x, y) = datagen::Rgb(x / float(w), y / float(h), ((x ^ y) & 1) ? 1.0f : 0.2f,
                                alpha ? float((x + y) % 3) / 2 : 1.0f);
  return c;
}

// A bitmap with a 108-byte header and bit-field masks.
std::vector<uint8_t> BmpV4(int w, int h, int bpp, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Bitmap rows are padded to whole 4-byte words: 3 pixels of 16 bits are 48 bits, which round up
  // to 8 bytes.
  const uint32_t stride = uint32_t((w * bpp + 31) / 32 * 4);
  Bytes out;
  out.Str("BM").U32(14 + 108 + stride * h).U32(0).U32(14 + 108);
  out.U32(108).U32(w).U32(h).U16(1).U16(bpp).U32(3).U32(stride * h).U32(0).U32(0).U32(0).U32(0);
  out.U32(r).U32(g).U32(b).U32(a).U32(0x73524742);
  // The 40 bytes of basic fields, 16 of masks and 4 of the word above leave 48 to fill up the 108
  // the header declares.
  for (int i = 0; i < 12; ++i) out.U32(0);
  for (uint32_t i = 0; i < stride * h; ++i) out.U8(i * 37);
  return out.b;
}

// A fixed byte sequence keeps the seeds identical between runs; 29 is odd, so 256 consecutive
// bytes are all different.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 29 + 3);
  return v;
}

// The payload size is not derived from the header, so the caller must work it out from the format
// and dimensions.
std::vector<uint8_t> Dds(Bytes header, size_t dataBytes) {
  const std::vector<uint8_t> data = Ramp(dataBytes);
  header.b.insert(header.b.end(), data.begin(), data.end());
  return header.b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out = argv[1];
  // Made before anything is saved, because fopen creates no directories.
  for (const char* d : {"mesh", "bmp", "dds", "xm"}) fs::create_directories(out / d);

  // Meshes: a quad with texture coordinates, and a two-part file without.
  datagen::MeshOut quad;
  quad.vertices = {{0, 0, 0, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 1, 0},
                   {0, 1, 0, 0, 0, -1, 0, 1}, {1, 1, 0, 0, 0, -1, 1, 1}};
  quad.indices = {0, 1, 2, 2, 1, 3};
  datagen::WriteMesh((out / "mesh" / "quad.j!").string(), quad);
  Bytes two;
  two.U16(2);
  for (int p = 0; p < 2; ++p) {
    two.U16(3);
    // Eighteen words give three vertices of six floats, all 1.0, where the quad's have eight.
    for (int i = 0; i < 18; ++i) two.U32(0x3F800000u);
    two.U8(0).U16(1).U16(0).U16(1).U16(2);
  }
  Save(out / "mesh" / "two-parts.j!", two.b);

  // Bitmaps.
  const fs::path bmp = out / "bmp";
  datagen::WriteBmp24((bmp / "rgb24.bmp").string(), Pattern(8, 8, false));
  datagen::WriteBmp32NoAlpha((bmp / "xrgb32.bmp").string(), Pattern(8, 8, false));
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i) * 0x010203u;
  datagen::WriteBmp8((bmp / "pal8.bmp").string(), 8, 8, Ramp(64), palette);
  Save(bmp / "argb32.bmp", fixtures::Bmp(4, 4, 32, Ramp(64)));
  // The negative height marks rows stored top down; 3 pixels take 9 bytes, padded to 12, so two
  // rows need 24.
  Save(bmp / "top-down.bmp", fixtures::Bmp(3, -2, 24, Ramp(24)));
  Save(bmp / "npot.bmp", fixtures::Bmp(5, 3, 24, Ramp(48)));
  Save(bmp / "mono.bmp", fixtures::Bmp(9, 2, 1, Ramp(8), {0x000000, 0xFFFFFF}));
  Save(bmp / "pal4.bmp", fixtures::Bmp(5, 2, 4, Ramp(8), {0x102030, 0x405060, 0x708090, 0xA0B0C0}));
  Save(bmp / "x555.bmp", fixtures::Bmp(3, 2, 16, Ramp(16)));
  Save(bmp / "a1555.bmp", BmpV4(3, 2, 16, 0x7C00, 0x3E0, 0x1F, 0x8000));
  Save(bmp / "argb-fields.bmp", BmpV4(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u));
  const std::vector<uint32_t> four = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  // Three pixels of index 1, end of line, a literal run 2 3 2 with a pad byte to keep its length
  // even, a move right by 1, one pixel of index 3, end of bitmap.
  Save(bmp / "rle8.bmp", fixtures::Bmp(4, 2, 8, {3, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 2, 1, 0, 1, 3, 0, 1}, four, 1));
  // A run alternates the two nibbles of its byte: 3 and 0x12 give pixels 1 2 1, then one pixel of
  // 3.
  Save(bmp / "rle4.bmp", fixtures::Bmp(4, 1, 4, {3, 0x12, 1, 0x30, 0, 1}, four, 2));
  // The second pixel's index 5 lies beyond the two palette entries.
  Save(bmp / "short-palette.bmp", fixtures::Bmp(2, 1, 8, {1, 5, 0, 0}, {0x112233, 0x445566}));

  // Surfaces.
  const fs::path dds = out / "dds";
  datagen::WriteDds((dds / "dxt1.dds").string(), {Pattern(8, 8, true)}, datagen::DdsFormat::Dxt1);
  datagen::WriteDds((dds / "dxt5-mips.dds").string(),
                    {Pattern(8, 8, true), Pattern(4, 4, true), Pattern(2, 2, true)},
                    datagen::DdsFormat::Dxt5);
  datagen::WriteDds((dds / "argb-mips.dds").string(),
                    {Pattern(4, 4, true), Pattern(2, 2, true), Pattern(1, 1, true)},
                    datagen::DdsFormat::A8R8G8B8);
  Save(dds / "dxt3.dds", Dds(fixtures::DdsHeader(4, 8, 0, 0x4, D3DFMT_DXT3, 0, 0, 0, 0, 0), 32));
  // Blocks cover 4 x 4 texels and round up: 5 x 3 needs two of 8 bytes.
  Save(dds / "dxt1-npot.dds", Dds(fixtures::DdsHeader(5, 3, 0, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0), 16));
  Save(dds / "r5g6b5.dds", Dds(fixtures::DdsHeader(4, 2, 0, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0), 16));
  // Two levels: 2 x 2 texels of 2 bytes are 8, and the 1 x 1 level adds 2.
  Save(dds / "a1r5g5b5.dds", Dds(fixtures::DdsHeader(2, 2, 2, 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), 10));
  Save(dds / "a4r4g4b4.dds", Dds(fixtures::DdsHeader(2, 2, 0, 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000), 8));
  Save(dds / "r8g8b8.dds", Dds(fixtures::DdsHeader(3, 1, 0, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0), 9));
  Save(dds / "x8r8g8b8.dds", Dds(fixtures::DdsHeader(2, 2, 0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0), 16));
  Save(dds / "l8.dds", Dds(fixtures::DdsHeader(4, 4, 0, 0x20000, 0, 8, 0xFF, 0, 0, 0), 16));

  // Modules: short songs of the composer's, and the start of the demo's
  // own (its header, patterns and first instruments).
  Save(out / "xm" / "tiny1.xm", ComposeTinySong(1));
  Save(out / "xm" / "tiny16.xm", ComposeTinySong(16));
  std::vector<uint8_t> song = ComposeMusic();
  // The min keeps a shorter song from being padded with zeros.
  song.resize(std::min<size_t>(song.size(), 60000));
  Save(out / "xm" / "demo-start.xm", song);
  return 0;
}
