/*
 * Loads one FreeType face and lays text out along a baseline, either to measure it or to add its
 * glyphs to a mask. Both jobs run the same glyph walk, so the measured width matches what is
 * drawn, and drawing measures first to find its starting pen. The pixel size is state on the
 * shared face, set anew by each measurement.
 */
#include "tools/common/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tools::common {

Font::Font(const char* file) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return;
  // Stored before the face is opened, so the destructor frees the library even when the font fails
  // to load.
  library_ = lib;
  FT_Face face = nullptr;
  const std::string path = file[0] == '/' ? std::string(file) : std::string(kFontDir) + file;
  if (FT_New_Face(lib, path.c_str(), 0, &face)) {
    std::fprintf(stderr, "cannot load font %s\n", path.c_str());
    return;
  }
  face_ = face;
}

Font::~Font() {
  // The face belongs to the library, so it has to go first.
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

namespace {

// Walks `text` glyph by glyph from pen position `pen` (26.6 fixed point),
// kerned, loading each glyph with `load` and calling at(glyph slot, pen)
// before moving the pen on by its advance. Returns the pen after the last.
template <class At>
long LayOut(FT_Face face, const std::string& text, FT_Int32 load, long pen, At at) {
  FT_UInt previous = 0;
  for (unsigned char ch : text) {
    const FT_UInt glyph = FT_Get_Char_Index(face, ch);
    if (previous && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &k);
      pen += k.x;
    }
    // A glyph that fails to load adds no advance, and the next one is kerned against the last that
    // did load.
    if (FT_Load_Glyph(face, glyph, load)) continue;
    at(face->glyph, pen);
    pen += face->glyph->advance.x;
    previous = glyph;
  }
  return pen;
}

}  // namespace

int Font::Measure(const std::string& text, int px) {
  if (!face_) return 0;
  FT_Face face = static_cast<FT_Face>(face_);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  return int(LayOut(face, text, FT_LOAD_DEFAULT, 0, [](FT_GlyphSlot, long) {}) >> 6);
}

void Font::Draw(Mask& m, const std::string& text, int px, float cx, float baseline) {
  if (!face_) return;
  FT_Face face = static_cast<FT_Face>(face_);
  const int width = Measure(text, px);
  // In 1/64 pixels: cx 100 and width 41 give 79.5 * 64 = 5088.
  const long pen = long(std::lround((cx - width * 0.5f) * 64.0f));
  const int base = int(std::lround(baseline));
  LayOut(face, text, FT_LOAD_RENDER, pen, [&](FT_GlyphSlot g, long at) {
    const int ox = int(at >> 6) + g->bitmap_left, oy = base - g->bitmap_top;
    for (unsigned r = 0; r < g->bitmap.rows; ++r)
      for (unsigned c = 0; c < g->bitmap.width; ++c) {
        const int x = ox + int(c), y = oy + int(r);
        if (x < 0 || y < 0 || x >= m.w || y >= m.h) continue;
        // Rows are pitch bytes apart, which can be more than the bitmap's width.
        const float a = g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + c] / 255.0f;
        m.At(x, y) = std::min(1.0f, m.At(x, y) + a);
      }
  });
}

}  // namespace tools::common
