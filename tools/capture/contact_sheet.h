// The contact sheet: a grid of small frames, each with its time under it.
//
// Frames are shrunk by 4 in each direction (the mean of each 4x4 block,
// rounded), laid out six to a row on a dark ground, and captioned in DejaVu
// Sans through FreeType. Integer arithmetic throughout: the same frames give
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::capture {

// Where the caption font is looked for, in order (the first is Debian's,
// from fonts-dejavu-core).
extern const char* const kSheetFontPaths[];
extern const size_t kSheetFontPathCount;
// The first of `paths` that is a readable file; empty when none is.
std::string FindFont(const char* const* paths, size_t count);

class ContactSheet {
 public:
  ContactSheet(size_t cells, unsigned frameWidth, unsigned frameHeight);

  // Puts a frame (0xAARRGGBB rows, frameWidth x frameHeight) into cell
  // `cell` (row by row from the top left), captioned `caption`.
  void Place(size_t cell, const std::vector<uint32_t>& frame, const std::string& caption);
  // The sheet as PNG bytes, captions drawn with the font at `fontPath`.
  // Empty with *error when the font cannot be used.
  std::vector<uint8_t> Encode(const std::string& fontPath, std::string* error) const;

  unsigned Width() const { return width_; }
  unsigned Height() const { return height_; }

  static constexpr unsigned kShrink = 4, kColumns = 6, kMargin = 8, kCaption = 22, kTextPx = 14;

 private:
  unsigned thumbW_, thumbH_, columns_, width_, height_;
  std::vector<uint32_t> pixels_;
  std::vector<std::string> captions_;
};

// "100.000 s": a clock reading as a caption.
std::string CaptionForMilliseconds(int64_t ms);

}  // namespace tools::capture
