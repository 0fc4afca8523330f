// Writes every device call as one line of the trace format (trace.h) and
// forwards it to the backend behind it.
#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include "platform/d3d8/device.h"
#include "platform/d3d8/trace.h"

namespace platform::d3d8 {
namespace {

using trace::FormatFloat;
using trace::FormatHex;

// The trace line is written before the call goes on with its arguments unchanged. inner_ may be
// null, and then the calls are only recorded. The stream is held by reference, so it must outlive
// this object.
class RecordingBackend final : public Backend {
 public:
  RecordingBackend(std::ostream& out, std::unique_ptr<Backend> inner, UINT width, UINT height,
                   TraceTextures textures)
      : out_(out),
        inner_(std::move(inner)),
        width_(LONG(width)),
        height_(LONG(height)),
        textures_(textures) {}

  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    out_ << "SetRenderState " << trace::RenderStateName(state) << ' ' << value << '\n';
    if (inner_) inner_->SetRenderState(state, value);
  }
  void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    out_ << "SetTextureStageState " << stage << ' ' << trace::StageStateName(type) << ' '
         << value << '\n';
    if (inner_) inner_->SetTextureStageState(stage, type, value);
  }
  void SetTexture(DWORD stage, Texture* texture) override {
    // Must come before the SetTexture line is begun: Describe writes whole lines of its own, which
    // would otherwise land in the middle of it.
    if (texture) Describe(*texture);
    out_ << "SetTexture " << stage << ' ';
    if (texture)
      out_ << texture->Id() << '\n';
    else
      out_ << "null\n";
    if (inner_) inner_->SetTexture(stage, texture);
  }
  void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& m) override {
    out_ << "SetTransform " << trace::TransformName(state);
    // Sixteen values on one line, row by row.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out_ << ' ' << FormatFloat(m.m[r][c]);
    out_ << '\n';
    if (inner_) inner_->SetTransform(state, m);
  }
  void SetVertexShader(DWORD fvf) override {
    // std::hex stays set on the stream, so without std::dec the decimal numbers of later lines
    // would come out in hexadecimal.
    out_ << "SetVertexShader " << "0x" << std::hex << fvf << std::dec << '\n';
    if (inner_) inner_->SetVertexShader(fvf);
  }
  // Writes nothing: a texture is defined at its first SetTexture, so one that is never set does
  // not appear in the trace.
  void TextureCreated(Texture& t) override {
    if (inner_) inner_->TextureCreated(t);
  }
  void TextureUpdated(Texture& t, UINT level) override {
    // An update before the texture is described needs no line, since Describe will write or name
    // its contents then. Afterwards the level is written out in full, even for a texture that was
    // defined by file name. The level test keeps the index within the texture's levels.
    if (described_.count(t.Id()) && level < t.Levels().size()) {
      out_ << "TextureData " << t.Id() << ' ' << level << '\n';
      WriteTexels(t.Levels()[level]);
    }
    if (inner_) inner_->TextureUpdated(t, level);
  }

  void Clear(std::span<const D3DRECT> rects, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override {
    out_ << "Clear " << flags << ' ' << FormatHex(color) << ' ' << FormatFloat(z) << ' '
         << stencil;
    // A clear of the whole viewport is written without rectangles.
    if (!(rects.size() == 1 && rects[0].x1 == 0 && rects[0].y1 == 0 && rects[0].x2 == width_ &&
          rects[0].y2 == height_))
      for (const D3DRECT& r : rects)
        out_ << " rect " << r.x1 << ' ' << r.y1 << ' ' << r.x2 << ' ' << r.y2;
    out_ << '\n';
    if (inner_) inner_->Clear(rects, flags, color, z, stencil);
  }
  void BeginScene() override {
    out_ << "BeginScene\n";
    if (inner_) inner_->BeginScene();
  }
  void EndScene() override {
    out_ << "EndScene\n";
    if (inner_) inner_->EndScene();
  }
  void Present() override {
    out_ << "Present\n";
    // Flushed once a frame, so the lines of finished frames do not sit in the stream's buffer if
    // the process dies later.
    out_.flush();
    if (inner_) inner_->Present();
  }

  void Draw(const DeviceState& state, const DrawCall& call) override {
    // The number of vertex lines to write; the indexed case raises it below.
    UINT listed = call.vertexCount;
    if (call.indices) {
      out_ << "DrawIndexedPrimitiveUP " << trace::PrimitiveName(call.type) << ' '
           << call.minIndex << ' ' << call.vertexCount << ' ' << call.primitiveCount << ' '
           << (call.index32 ? "INDEX32" : "INDEX16") << ' ' << call.stride << '\n';
      // At most 24 indices a line: 30 indices make one line of 24 and one of 6.
      for (UINT i = 0; i < call.indexCount; i += 24) {
        out_ << 'i';
        for (UINT k = i; k < call.indexCount && k < i + 24; ++k) out_ << ' ' << call.Index(k);
        out_ << '\n';
      }
      // Indices are written as they are, not rebased, so the list must start at vertex 0 for them
      // to match by position. With minIndex 4 and vertexCount 3, seven lines follow, the first
      // four being zeros.
      listed = call.minIndex + call.vertexCount;
    } else {
      out_ << "DrawPrimitiveUP " << trace::PrimitiveName(call.type) << ' ' << call.primitiveCount
           << ' ' << call.stride << '\n';
    }
    // The layout comes from the state's vertex format, not from the call. A negative offset means
    // that the vertex lacks that component.
    VertexLayout layout = LayoutOf(state.fvf);
    for (UINT v = 0; v < listed; ++v) {
      const uint8_t* p = call.vertices + size_t(v) * call.stride;
      if (call.indices && v < call.minIndex) {
        // Outside the announced range: never read, written as zeros.
        out_ << "v 0 0 0" << (layout.pretransformed ? " 0" : "") << '\n';
        continue;
      }
      out_ << 'v';
      // Pretransformed vertices carry a fourth position float, so they get one more number than
      // the others.
      for (int k = 0; k < (layout.pretransformed ? 4 : 3); ++k)
        out_ << ' ' << FormatFloat(VertexFloat(p + 4 * k));
      if (layout.normal >= 0) {
        out_ << " n";
        for (int k = 0; k < 3; ++k) out_ << ' ' << FormatFloat(VertexFloat(p + layout.normal + 4 * k));
      }
      if (layout.diffuse >= 0) out_ << " d " << FormatHex(VertexWord(p + layout.diffuse));
      if (layout.specular >= 0) out_ << " s " << FormatHex(VertexWord(p + layout.specular));
      if (layout.texcoord >= 0)
        out_ << " t " << FormatFloat(VertexFloat(p + layout.texcoord)) << ' '
             << FormatFloat(VertexFloat(p + layout.texcoord + 4));
      out_ << '\n';
    }
    if (inner_) inner_->Draw(state, call);
  }

  // Without an inner backend nothing is drawn, so this fails and leaves the outputs untouched.
  bool ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) override {
    return inner_ && inner_->ReadBackBuffer(pixels, width, height);
  }

 private:
  // A texture's definition line, written before the first line that uses it.
  void Describe(Texture& t) {
    // insert reports false for an id already in the set, which keeps the definition to one per id.
    if (!described_.insert(t.Id()).second) return;
    // front() needs at least one level to exist.
    const TextureLevel& top = t.Levels().front();
    out_ << "Texture " << t.Id() << ' ' << top.width << ' ' << top.height << ' '
         << t.Levels().size() << ' ' << (t.Format() == D3DFMT_A8R8G8B8 ? "A8R8G8B8" : "X8R8G8B8");
    // The name stands in for the texels only when the texture has a source and the trace was asked
    // for by file. Otherwise every level follows inline, largest first.
    if (!t.Source().empty() && textures_ == TraceTextures::ByFile) {
      out_ << " file " << t.Source() << '\n';
      return;
    }
    out_ << " inline\n";
    for (const TextureLevel& level : t.Levels()) WriteTexels(level);
  }

  void WriteTexels(const TextureLevel& level) {
    // One line per row: a 4x2 level gives two lines of four values. Rows are packed with no
    // padding, so the width is also the row stride.
    for (UINT y = 0; y < level.height; ++y) {
      out_ << 'x';
      for (UINT x = 0; x < level.width; ++x)
        out_ << ' ' << FormatHex(level.texels[size_t(y) * level.width + x]);
      out_ << '\n';
    }
  }

  std::ostream& out_;
  std::unique_ptr<Backend> inner_;
  // Ids already defined in this trace; TextureUpdated consults it as well as Describe.
  std::set<uint32_t> described_;
  // Signed like D3DRECT's corners, which Clear compares them with.
  LONG width_, height_;
  TraceTextures textures_;
};

}  // namespace

// Takes ownership of `inner`, which may be null, but not of `out`. The config's size decides which
// clears count as full size.
std::unique_ptr<Backend> CreateRecordingBackend(std::ostream& out, std::unique_ptr<Backend> inner,
                                                const BackendConfig& config,
                                                TraceTextures textures) {
  return std::make_unique<RecordingBackend>(out, std::move(inner), config.width, config.height,
                                            textures);
}

}  // namespace platform::d3d8
