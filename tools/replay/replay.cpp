/*
 * Reads a text trace line by line and issues its commands to an IDirect3DDevice8, stopping at the
 * first error. Replay runs a Player, whose Next fills one line buffer and splits it into words
 * that Command dispatches on. Commands with a payload, such as inline textures and draws, pull
 * their following lines through Data. The words are views into that buffer, so reading another
 * line invalidates those held so far. Errors found on the way are thrown as Failure, and Replay
 * turns them into a message with the line number. Textures stay in a map by trace id until the
 * Player is destroyed.
 */
#include "tools/replay/replay.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/trace.h"
#include "platform/d3dx/d3dx8.h"
#include "platform/d3dx/image_file.h"

namespace tools::replay {
namespace {

using platform::d3d8::trace::ParseNumber;

struct Failure {
  std::string message;
};

// Cuts the line at runs of spaces, tabs and carriage returns, so CRLF line ends give the same
// words as LF. "a  b\r" gives "a" and "b", and a blank line gives an empty vector. The views are
// valid only while the text behind `line` is unchanged.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Blanks at the end of the line leave j equal to i, and no empty word is added for them.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Keeps a reference to the stream and a plain pointer to the device without AddRef, so both must
// outlive the player. The options are copied.
class Player {
 public:
  Player(std::istream& in, IDirect3DDevice8* device, const ReplayOptions& options)
      : in_(in), device_(device), options_(options) {}
  // Runs after a Failure too, since the player is a local of Replay, so textures defined before
  // the error are released as well.
  ~Player() {
    for (auto& [id, t] : textures_) t->Release();
  }

  void Run() {
    std::vector<std::string_view> tok;
    while (Next(tok)) Command(tok);
  }

  // Number of the last line read, from 1. For a draw the device refuses, that is its last vertex
  // line and not the line of the command.
  int Line() const { return line_; }

 private:
  // Being noreturn lets callers go on as if the check had passed: they dereference optionals after
  // it, and the switch in DrawCommand may leave `used` unset in its default case.
  [[noreturn]] void Fail(const std::string& what) { throw Failure{what}; }

  // The next line that is neither blank nor a comment, split into words.
  bool Next(std::vector<std::string_view>& tok) {
    while (std::getline(in_, text_)) {
      // Blank and comment lines count too, so the number matches what a text editor shows.
      ++line_;
      tok = Split(text_);
      if (tok.empty() || tok[0][0] == '#') continue;
      return true;
    }
    return false;
  }
  // Reads a payload line that must begin with `tag`. Here the end of the trace is an error,
  // whereas Run takes it as the normal finish. The call overwrites text_, so a caller must have
  // used or copied its own words first.
  std::vector<std::string_view> Data(const char* tag) {
    std::vector<std::string_view> tok;
    if (!Next(tok)) Fail(std::string("trace ends where a \"") + tag + "\" line was expected");
    if (tok[0] != tag) Fail(std::string("expected a \"") + tag + "\" line, found \"" + std::string(tok[0]) + "\"");
    return tok;
  }

  uint32_t Number(std::string_view s, const char* what) {
    auto v = ParseNumber(s);
    if (!v) Fail(std::string("bad ") + what + " \"" + std::string(s) + "\"");
    return *v;
  }
  // strtof needs a terminated string, which a view into the line is not, hence the copy. The whole
  // word must be consumed: "1.5" passes, "1.5x" fails.
  float Float(std::string_view s) {
    std::string str(s);
    char* end = nullptr;
    float f = std::strtof(str.c_str(), &end);
    if (str.empty() || end != str.c_str() + str.size()) Fail("bad number \"" + str + "\"");
    return f;
  }
  // `n` includes the command word itself, so SetTexture with a stage and an id passes 3 and the
  // message says 2.
  void Count(const std::vector<std::string_view>& tok, size_t n) {
    if (tok.size() != n)
      Fail(std::string(tok[0]) + " takes " + std::to_string(n - 1) + " arguments, found " +
           std::to_string(tok.size() - 1));
  }
  void Check(HRESULT hr, std::string_view call) {
    if (FAILED(hr)) Fail(std::string(call) + " was refused by the device");
  }

  IDirect3DTexture8* TextureById(std::string_view s) {
    uint32_t id = Number(s, "texture id");
    auto it = textures_.find(id);
    if (it == textures_.end()) Fail("texture " + std::to_string(id) + " is not defined");
    return it->second;
  }

  // Compares the first word exactly, case included. Branches that read further lines do so as
  // their last use of `tok` and `cmd`, because both point into the line being replaced.
  void Command(const std::vector<std::string_view>& tok) {
    const std::string_view cmd = tok[0];
    if (cmd == "Texture") return DefineTexture(tok);
    if (cmd == "TextureData") {
      Count(tok, 3);
      IDirect3DTexture8* t = TextureById(tok[1]);
      UINT level = Number(tok[2], "level");
      if (level >= t->GetLevelCount()) Fail("texture has no level " + std::to_string(level));
      ReadLevel(t, level);
      return;
    }
    if (cmd == "SetRenderState") {
      Count(tok, 3);
      auto state = platform::d3d8::trace::ParseRenderState(tok[1]);
      if (!state) Fail("unknown render state \"" + std::string(tok[1]) + "\"");
      Check(device_->SetRenderState(D3DRENDERSTATETYPE(*state), Number(tok[2], "value")), cmd);
      return;
    }
    if (cmd == "SetTextureStageState") {
      Count(tok, 4);
      auto type = platform::d3d8::trace::ParseStageState(tok[2]);
      if (!type) Fail("unknown texture stage state \"" + std::string(tok[2]) + "\"");
      Check(device_->SetTextureStageState(Number(tok[1], "stage"), D3DTEXTURESTAGESTATETYPE(*type),
                                          Number(tok[3], "value")),
            cmd);
      return;
    }
    if (cmd == "SetTexture") {
      Count(tok, 3);
      IDirect3DTexture8* t = tok[2] == "null" ? nullptr : TextureById(tok[2]);
      Check(device_->SetTexture(Number(tok[1], "stage"), t), cmd);
      return;
    }
    if (cmd == "SetTransform") {
      Count(tok, 18);
      auto which = platform::d3d8::trace::ParseTransform(tok[1]);
      if (!which) Fail("unknown transform \"" + std::string(tok[1]) + "\"");
      D3DMATRIX m;
      // The 16 values come row by row after the command and the transform name: k = 6 takes word 8
      // into m[1][2].
      for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = Float(tok[size_t(2 + k)]);
      Check(device_->SetTransform(D3DTRANSFORMSTATETYPE(*which), &m), cmd);
      return;
    }
    if (cmd == "SetVertexShader") {
      Count(tok, 2);
      Check(device_->SetVertexShader(Number(tok[1], "vertex format")), cmd);
      return;
    }
    if (cmd == "Clear") return ClearCommand(tok);
    // The comma makes the argument count be checked before the device is called.
    if (cmd == "BeginScene") return Count(tok, 1), Check(device_->BeginScene(), cmd);
    if (cmd == "EndScene") return Count(tok, 1), Check(device_->EndScene(), cmd);
    if (cmd == "Present") {
      Count(tok, 1);
      Check(device_->Present(nullptr, nullptr, nullptr, nullptr), cmd);
      // Reached only when Present succeeded, so the callback is not run for a refused frame.
      if (options_.afterPresent) options_.afterPresent();
      return;
    }
    if (cmd == "DrawPrimitiveUP" || cmd == "DrawIndexedPrimitiveUP") return DrawCommand(tok);
    Fail("unknown command \"" + std::string(cmd) + "\"");
  }

  // Handles four sources: none, file, inline and raw. Size, level count and format must parse for
  // each of them, but a file texture is created without using them.
  void DefineTexture(const std::vector<std::string_view>& tok) {
    if (tok.size() < 6) Fail("Texture takes at least 5 arguments");
    const uint32_t id = Number(tok[1], "texture id");
    const UINT w = Number(tok[2], "width"), h = Number(tok[3], "height");
    const UINT levels = Number(tok[4], "level count");
    D3DFORMAT format;
    if (tok[5] == "A8R8G8B8") format = D3DFMT_A8R8G8B8;
    else if (tok[5] == "X8R8G8B8") format = D3DFMT_X8R8G8B8;
    else format = D3DFORMAT(Number(tok[5], "format"));
    // Checked before anything is created, so a repeated id cannot overwrite a map entry and lose
    // its reference.
    if (textures_.count(id)) Fail("texture " + std::to_string(id) + " is defined twice");
    IDirect3DTexture8* t = nullptr;
    const std::string_view kind = tok.size() > 6 ? tok[6] : std::string_view();
    if (kind == "file") {
      // The path is the rest of the line and may hold spaces.
      size_t at = text_.find(" file ");
      std::string path = text_.substr(at + 6);
      while (!path.empty() && (path.back() == '\r' || path.back() == ' ')) path.pop_back();
      // The path is tried as written first, relative to the working directory, and then under
      // baseDir if it is not absolute. An empty baseDir turns the second attempt off.
      HRESULT hr = D3DXCreateTextureFromFileA(device_, path.c_str(), &t);
      if (FAILED(hr) && !options_.baseDir.empty() && !path.empty() && path[0] != '/') {
        std::string other = options_.baseDir + "/" + path;
        hr = D3DXCreateTextureFromFileA(device_, other.c_str(), &t);
      }
      if (FAILED(hr) || !t) Fail("cannot load texture file \"" + path + "\"");
      textures_[id] = t;
      return;
    }
    Check(device_->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t), "CreateTexture");
    // Stored before the texels are read, so that the destructor releases the texture if a later
    // line fails.
    textures_[id] = t;
    if (kind.empty()) {
      if (tok.size() != 6) Fail("unexpected words after the texture format");
      return;  // opaque black
    }
    if (kind == "inline") {
      if (tok.size() != 7) Fail("unexpected words after \"inline\"");
      // The count comes from the texture and not from `levels`, as Direct3D takes 0 levels to mean
      // the full mip chain.
      for (UINT l = 0; l < t->GetLevelCount(); ++l) ReadLevel(t, l);
      return;
    }
    if (kind == "raw") {
      if (tok.size() != 8) Fail("raw takes one path");
      LoadRaw(t, std::string(tok[7]), w, h);
      return;
    }
    Fail("unknown texture source \"" + std::string(kind) + "\"");
  }

  // Expects one "x" line per texel row, top row first, sized by the level itself: a 4x2 level
  // takes two lines of four values. All rows are parsed before Store locks the texture, so a bad
  // value cannot leave it locked.
  void ReadLevel(IDirect3DTexture8* t, UINT level) {
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(level, &desc);
    std::vector<uint32_t> texels(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
      auto row = Data("x");
      if (row.size() != desc.Width + 1)
        Fail("texel row of level " + std::to_string(level) + " needs " + std::to_string(desc.Width) +
             " values, found " + std::to_string(row.size() - 1));
      for (UINT x = 0; x < desc.Width; ++x) texels[size_t(y) * desc.Width + x] = Number(row[x + 1], "texel");
    }
    Store(t, level, texels);
  }

  void Store(IDirect3DTexture8* t, UINT level, const std::vector<uint32_t>& texels) {
    D3DSURFACE_DESC desc;
    t->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT r;
    Check(t->LockRect(level, &r, nullptr, 0), "LockRect");
    // Copies row by row because Pitch, the distance between rows in the locked memory, may be
    // larger than the row's own bytes.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch,
                  texels.data() + size_t(y) * desc.Width, size_t(desc.Width) * 4);
    t->UnlockRect(level);
  }

  // Reads w * h texels of four bytes for level 0 and derives the smaller levels from it. A short
  // file is an error, while bytes past the needed count are ignored.
  void LoadRaw(IDirect3DTexture8* t, const std::string& path, UINT w, UINT h) {
    std::ifstream f(path, std::ios::binary);
    if (!f && !options_.baseDir.empty() && path[0] != '/') f.open(options_.baseDir + "/" + path, std::ios::binary);
    if (!f) Fail("cannot open raw texture \"" + path + "\"");
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (size_t(f.gcount()) != bytes.size())
      Fail("raw texture \"" + path + "\" holds fewer than " + std::to_string(bytes.size()) + " bytes");
    std::vector<uint32_t> level(size_t(w) * h);
    for (size_t i = 0; i < level.size(); ++i) {
      const uint8_t* p = &bytes[4 * i];
      // The file holds red, green, blue, alpha in byte order: 11 22 33 FF becomes 0xFF112233.
      level[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Further levels: the 2x2 box filter the texture loader uses.
    platform::d3dx::Image image{w, h, std::move(level)};
    for (UINT l = 0; l < t->GetLevelCount(); ++l) {
      // Each level is halved from the one before, so the levels must be made in ascending order.
      if (l > 0) image = platform::d3dx::HalveBox(image);
      Store(t, l, image.texels);
    }
  }

  void ClearCommand(const std::vector<std::string_view>& tok) {
    // Five words come before the rectangles and each rectangle adds five, so valid sizes are 5,
    // 10, 15 and so on.
    if (tok.size() < 5 || (tok.size() - 5) % 5 != 0) Fail("Clear takes flags, colour, z, stencil and rectangles");
    const DWORD flags = Number(tok[1], "flags");
    const D3DCOLOR color = Number(tok[2], "colour");
    const float z = Float(tok[3]);
    const DWORD stencil = Number(tok[4], "stencil");
    std::vector<D3DRECT> rects;
    for (size_t i = 5; i < tok.size(); i += 5) {
      if (tok[i] != "rect") Fail("expected \"rect\"");
      // Number yields unsigned values; the cast through int32_t brings back negative coordinates,
      // so 4294967295 becomes -1.
      rects.push_back(D3DRECT{LONG(int32_t(Number(tok[i + 1], "x1"))), LONG(int32_t(Number(tok[i + 2], "y1"))),
                              LONG(int32_t(Number(tok[i + 3], "x2"))), LONG(int32_t(Number(tok[i + 4], "y2")))});
    }
    // With no rectangles, a count of 0 and a null pointer make Direct3D clear the whole viewport.
    Check(device_->Clear(DWORD(rects.size()), rects.empty() ? nullptr : rects.data(), flags, color, z, stencil),
          "Clear");
  }

  // Reads the payload in a fixed order, first the "i" lines if indexed, then one "v" line per
  // vertex. Every argument is parsed before the first of these lines is read.
  void DrawCommand(const std::vector<std::string_view>& tok) {
    const std::string name(tok[0]);  // tok points into a line that is read over below
    const bool indexed = name == "DrawIndexedPrimitiveUP";
    Count(tok, indexed ? 7 : 4);
    auto type = platform::d3d8::trace::ParsePrimitive(tok[1]);
    if (!type) Fail("unknown primitive type \"" + std::string(tok[1]) + "\"");
    UINT minIndex = 0, numVertices = 0, prims, stride;
    bool index32 = false;
    if (indexed) {
      minIndex = Number(tok[2], "minimum index");
      numVertices = Number(tok[3], "vertex count");
      prims = Number(tok[4], "primitive count");
      if (tok[5] == "INDEX16") index32 = false;
      else if (tok[5] == "INDEX32") index32 = true;
      else Fail("unknown index format \"" + std::string(tok[5]) + "\"");
      stride = Number(tok[6], "stride");
    } else {
      prims = Number(tok[2], "primitive count");
      stride = Number(tok[3], "stride");
    }
    // Keeps 3 * prims within 32 bits: the largest count gives 50331648.
    if (prims > 0x1000000) Fail("too many primitives");
    UINT used;
    switch (*type) {
      case D3DPT_TRIANGLELIST: used = 3 * prims; break;
      case D3DPT_TRIANGLESTRIP:
      case D3DPT_TRIANGLEFAN: used = prims + 2; break;
      default: Fail("only triangle lists, strips and fans are drawn");
    }
    DWORD fvf = 0;
    // The vertex format is whatever SetVertexShader last set on the device, so that command must
    // come before the draw.
    device_->GetVertexShader(&fvf);
    const platform::d3d8::VertexLayout layout = platform::d3d8::LayoutOf(fvf);
    if (layout.size == 0) Fail("draw without a vertex format (SetVertexShader)");
    if (stride < layout.size) Fail("stride " + std::to_string(stride) + " is smaller than the vertex");

    std::vector<uint32_t> indices;
    if (indexed) {
      // Indices may be spread over lines of any length, but the total must match exactly: two
      // triangles need 6 as a list and 4 as a strip.
      while (indices.size() < used) {
        auto row = Data("i");
        for (size_t k = 1; k < row.size(); ++k) indices.push_back(Number(row[k], "index"));
      }
      if (indices.size() != used)
        Fail("draw needs " + std::to_string(used) + " indices, found " + std::to_string(indices.size()));
    }
    // Indices count from the start of the vertex data, so the trace also gives the vertices below
    // minIndex: a minimum of 4 with 8 vertices takes 12 "v" lines.
    const UINT count = indexed ? minIndex + numVertices : used;
    // Zero filled, so bytes that no field writes, including padding when stride exceeds the layout
    // size, have a defined value.
    std::vector<uint8_t> verts(size_t(count) * stride, 0);
    for (UINT v = 0; v < count; ++v) Vertex(verts.data() + size_t(v) * stride, layout);

    HRESULT hr;
    if (indexed) {
      std::vector<uint16_t> i16;
      const void* data = indices.data();
      if (!index32) {
        for (uint32_t i : indices) {
          // Checked before narrowing, as 65536 would otherwise turn silently into index 0.
          if (i > 0xFFFF) Fail("index " + std::to_string(i) + " does not fit 16 bits");
          i16.push_back(uint16_t(i));
        }
        data = i16.data();
      }
      hr = device_->DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(*type), minIndex, numVertices, prims, data,
                                           index32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, verts.data(), stride);
    } else {
      hr = device_->DrawPrimitiveUP(D3DPRIMITIVETYPE(*type), prims, verts.data(), stride);
    }
    Check(hr, name);
  }

  // memcpy is used because a stride from the trace need not keep the fields aligned. The argument
  // type picks the overload, float or raw 32-bit colour.
  void Put(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
  void Put(uint8_t* p, uint32_t u) { std::memcpy(p, &u, 4); }

  // Fills one vertex at `out` from a "v" line: the position, then tagged fields in any order. A
  // repeated field overwrites the earlier one.
  void Vertex(uint8_t* out, const platform::d3d8::VertexLayout& layout) {
    auto tok = Data("v");
    const size_t npos = layout.pretransformed ? 4 : 3;
    if (tok.size() < 1 + npos) Fail("vertex needs " + std::to_string(npos) + " position values");
    for (size_t k = 0; k < npos; ++k) Put(out + 4 * k, Float(tok[1 + k]));
    // Fields the format has but the line leaves out: zero, colours white.
    if (layout.diffuse >= 0) Put(out + layout.diffuse, uint32_t(0xFFFFFFFFu));
    if (layout.specular >= 0) Put(out + layout.specular, uint32_t(0xFFFFFFFFu));
    size_t i = 1 + npos;
    // Checks a field before it is written. A negative offset marks a field the layout lacks, and
    // writing there would land before the vertex. The n values sit at i + 1 to i + n, so i + n
    // must still be a valid word.
    auto need = [&](size_t n, const char* what, int offset) {
      if (offset < 0) Fail(std::string("vertex has ") + what + " but the vertex format has none");
      if (i + n >= tok.size()) Fail(std::string("vertex ") + what + " is cut short");
    };
    while (i < tok.size()) {
      const std::string_view f = tok[i];
      if (f == "n") {
        need(3, "a normal", layout.normal);
        for (int k = 0; k < 3; ++k) Put(out + layout.normal + 4 * k, Float(tok[i + 1 + size_t(k)]));
        i += 4;
      } else if (f == "d") {
        need(1, "a diffuse colour", layout.diffuse);
        Put(out + layout.diffuse, Number(tok[i + 1], "colour"));
        i += 2;
      } else if (f == "s") {
        need(1, "a specular colour", layout.specular);
        Put(out + layout.specular, Number(tok[i + 1], "colour"));
        i += 2;
      } else if (f == "t") {
        need(2, "texture coordinates", layout.texcoord);
        Put(out + layout.texcoord, Float(tok[i + 1]));
        Put(out + layout.texcoord + 4, Float(tok[i + 2]));
        i += 3;
      } else {
        Fail("unknown vertex field \"" + std::string(f) + "\"");
      }
    }
  }

  std::istream& in_;
  IDirect3DDevice8* device_;
  ReplayOptions options_;
  // The current line, which the words returned by Next and Data point into.
  std::string text_;
  int line_ = 0;
  // Holds one reference to each texture, released in the destructor.
  std::map<uint32_t, IDirect3DTexture8*> textures_;
};

}  // namespace

bool Replay(std::istream& in, IDirect3DDevice8* device, const ReplayOptions& options,
            std::string* error) {
  // Declared outside the try block so that the handler can still ask for the line number. Commands
  // issued before the error keep their effect on the device.
  Player player(in, device, options);
  try {
    player.Run();
  } catch (const Failure& f) {
    if (error) *error = "line " + std::to_string(player.Line()) + ": " + f.message;
    return false;
  }
  return true;
}

}  // namespace tools::replay
