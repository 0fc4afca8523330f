/*
 * Builds one picture from many frames in two stages that share a pixel buffer and a list of
 * captions. The constructor fixes the grid and fills the buffer with the ground colour; Place then
 * averages a frame into its cell and only stores the caption. Encode draws the captions into a
 * separate mask and blends them over a copy of the buffer, so the sheet itself stays unchanged and
 * cells without a frame simply show the ground.
 */
#include "tools/capture/contact_sheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "tools/common/png.h"
#include "tools/common/text.h"

namespace tools::capture {
namespace {

constexpr uint32_t kGround = 0x202020;

uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

}  // namespace

const char* const kSheetFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/local/share/fonts/DejaVuSans.ttf",
};
const size_t kSheetFontPathCount = sizeof kSheetFontPaths / sizeof kSheetFontPaths[0];

// stat follows symbolic links, so a link to a font file counts, while a folder of that name is
// passed over.
std::string FindFont(const char* const* paths, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    struct stat st;
    if (::stat(paths[i], &st) == 0 && S_ISREG(st.st_mode) && ::access(paths[i], R_OK) == 0)
      return paths[i];
  }
  return {};
}

// Division and remainder cut the value without rounding: 83450 gives 83 and 450, so "83.450 s". ms
// must not be negative, or the remainder would carry a minus sign of its own.
std::string CaptionForMilliseconds(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

// For 10 cells of 640x480, thumbnails are 160x120 in 6 columns and (10 + 5) / 6 = 2 rows, so the
// sheet is 8 + 6 * 168 = 1016 wide and 8 + 2 * 150 = 308 high. With no cells it still has room for
// one, which keeps columns_ above 0 for the divisions.
ContactSheet::ContactSheet(size_t cells, unsigned frameWidth, unsigned frameHeight)
    : thumbW_(frameWidth / kShrink),
      thumbH_(frameHeight / kShrink),
      columns_(unsigned(cells < kColumns ? (cells ? cells : 1) : kColumns)),
      captions_(cells) {
  const unsigned rows = unsigned((cells + columns_ - 1) / columns_);
  width_ = kMargin + columns_ * (thumbW_ + kMargin);
  height_ = kMargin + (rows ? rows : 1) * (thumbH_ + kCaption + kMargin);
  pixels_.assign(size_t(width_) * height_, kGround);
}

void ContactSheet::Place(size_t cell, const std::vector<uint32_t>& frame,
                         const std::string& caption) {
  // The row length of the frame is worked out from the thumbnail, so it matches only when the
  // frame width is a multiple of kShrink.
  const unsigned frameW = thumbW_ * kShrink;
  const unsigned x0 = kMargin + unsigned(cell % columns_) * (thumbW_ + kMargin);
  const unsigned y0 = kMargin + unsigned(cell / columns_) * (thumbH_ + kCaption + kMargin);
  for (unsigned y = 0; y < thumbH_; ++y)
    for (unsigned x = 0; x < thumbW_; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (unsigned dy = 0; dy < kShrink; ++dy)
        for (unsigned dx = 0; dx < kShrink; ++dx) {
          const uint32_t p = frame[size_t(y * kShrink + dy) * frameW + x * kShrink + dx];
          r += Channel(p, 16), g += Channel(p, 8), b += Channel(p, 0);
        }
      // Adding n / 2 rounds to nearest: one 255 among fifteen zeros gives (255 + 8) / 16 = 16.
      const uint32_t n = kShrink * kShrink;
      pixels_[size_t(y0 + y) * width_ + x0 + x] =
          ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
    }
  captions_[cell] = caption;
}

std::vector<uint8_t> ContactSheet::Encode(const std::string& fontPath, std::string* error) const {
  tools::common::Font font(fontPath.c_str());
  if (!font.Ok()) {
    *error = "cannot load the font " + fontPath;
    return {};
  }
  tools::common::Mask text{int(width_), int(height_)};
  for (size_t cell = 0; cell < captions_.size(); ++cell) {
    const float cx =
        float(kMargin + unsigned(cell % columns_) * (thumbW_ + kMargin)) + float(thumbW_) * 0.5f;
    // The baseline lies 16 pixels into the 22 pixel caption strip, leaving 6 below it for
    // descenders.
    const float baseline =
        float(kMargin + unsigned(cell / columns_) * (thumbH_ + kCaption + kMargin) + thumbH_ + 16);
    font.Draw(text, captions_[cell], int(kTextPx), cx, baseline);
  }
  std::vector<uint32_t> out = pixels_;
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = uint32_t(std::lround(text.v[i] * 255.0f));
    if (a == 0) continue;
    const uint32_t p = out[i];
    // Blends white over the channel by coverage a, rounded: c = 32 with a = 128 gives (4064 +
    // 32640 + 127) / 255 = 144.
    auto over = [a](uint32_t c) { return (c * (255 - a) + 255 * a + 127) / 255; };
    out[i] = over(Channel(p, 16)) << 16 | over(Channel(p, 8)) << 8 | over(Channel(p, 0));
  }
  std::vector<uint8_t> png = tools::common::EncodePng(out, width_, height_);
  if (png.empty()) *error = "cannot encode the contact sheet";
  return png;
}

}  // namespace tools::capture
