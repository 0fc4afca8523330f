// Text through FreeType with a DejaVu face, drawn as coverage into a mask:
// the data generator's titles and the capture tool's contact sheet captions.
//
// The same text, size and face always give the same coverage.
#pragma once

#include <string>
#include <vector>

namespace tools::common {

// One channel of coverage or intensity, rows top down.
struct Mask {
  int w, h;
  std::vector<float> v;
  Mask(int width, int height) : w(width), h(height), v(size_t(width) * height, 0.0f) {}
  float& At(int x, int y) { return v[size_t(y) * w + x]; }
  float At(int x, int y) const { return v[size_t(y) * w + x]; }
};

class Font {
 public:
  // `file`: a file name in kFontDir, or a path starting with '/'.
  explicit Font(const char* file);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  bool Ok() const { return face_ != nullptr; }
  // Width in pixels of `text` at `px` pixels.
  int Measure(const std::string& text, int px);
  // Adds the glyph coverage of `text` to the mask, centred on cx with its
  // baseline at `baseline`.
  void Draw(Mask& m, const std::string& text, int px, float cx, float baseline);

 private:
  void* library_ = nullptr;
  void* face_ = nullptr;
};

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

}  // namespace tools::common
