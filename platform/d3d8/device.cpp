// The device front end: validation, state, forwarding.
#include "platform/d3d8/device.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d8 {

// ---------------------------------------------------------------------------
// Textures.

Texture::Texture(Device* device, uint32_t id, D3DFORMAT format, std::vector<TextureLevel> levels)
    : device_(device), id_(id), format_(format), levels_(std::move(levels)) {}

ULONG Texture::AddRef() { return ++refs_; }

// The count is copied to a local first, because refs_ is gone once the object has deleted itself.
ULONG Texture::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Texture::GetDevice(IDirect3DDevice8** device) {
  if (!device) return D3DERR_INVALIDCALL;
  // The caller receives a counted reference and has to release it, as SetTexture does below.
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  // The pool reported is always D3DPOOL_MANAGED, since the pool given to CreateTexture is checked
  // but not kept. The size is in bytes at four per texel; with sides limited to 4096 it is at most
  // 67108864 and cannot overflow.
  const TextureLevel& l = levels_[level];
  *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, 0,         D3DPOOL_MANAGED,
                          l.width * l.height * 4, D3DMULTISAMPLE_NONE, l.width, l.height};
  return D3D_OK;
}

// Gives out a pointer straight into the level's stored texels, with no copy. The flags are
// ignored, so a read-only lock behaves like any other.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  (void)flags;
  // One lock at a time for the whole texture: while any level is locked, locking another level
  // fails as well.
  if (!locked || level >= levels_.size() || lockedLevel_ >= 0) return D3DERR_INVALIDCALL;
  TextureLevel& l = levels_[level];
  LONG x = 0, y = 0;
  if (rect) {
    // Unlike Clear, which clips, this refuses a rectangle that is empty or reaches outside the
    // level.
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(l.width) ||
        rect->bottom > LONG(l.height) || rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    x = rect->left;
    y = rect->top;
  }
  locked->Pitch = int(l.width * 4);
  // The offset counts texels, not bytes. In a level 64 wide, a rectangle starting at (10, 2)
  // begins at texel 2 * 64 + 10 = 138, while Pitch stays at 64 * 4 = 256.
  locked->pBits = l.texels.data() + size_t(y) * l.width + size_t(x);
  lockedLevel_ = int(level);
  return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  if (lockedLevel_ != int(level)) return D3DERR_INVALIDCALL;
  lockedLevel_ = -1;
  // The version goes up before the device is told, so whoever handles the notice already sees the
  // new number. It goes up even if nothing was written.
  ++version_;
  device_->TextureUnlocked(*this, level);
  return D3D_OK;
}

// Gives null both for a null pointer and for a texture object of some other class, so callers need
// one test for the two cases.
Texture* AsTexture(IDirect3DBaseTexture8* texture) { return dynamic_cast<Texture*>(texture); }

// Labels a texture with where it came from; the capture backend reads that label back for stage 0.
// Returns false, and labels nothing, when the object is not one of this front end's textures.
bool SetTextureSource(IDirect3DBaseTexture8* texture, std::string source) {
  Texture* t = AsTexture(texture);
  if (t) t->SetSource(std::move(source));
  return t != nullptr;
}

// ---------------------------------------------------------------------------
// State.

const D3DMATRIX& IdentityMatrix() {
  // Built once, on first use, and then shared by reference; C++ makes that first initialization
  // thread-safe.
  static const D3DMATRIX identity = [] {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
  }();
  return identity;
}

// Copies the bits unchanged, so 1.0f becomes 0x3F800000 and 64.0f becomes 0x42800000. memcpy
// avoids the aliasing trouble of a pointer cast.
static DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Builds the state a new device starts with. The back buffer's size becomes the viewport, and
// whether there is a depth buffer decides if depth testing starts on.
DeviceState DeviceState::Defaults(UINT width, UINT height, bool autoDepth) {
  DeviceState s;
  // Zeroes every slot that is not named below, the numbering gaps and the texture pointers
  // included. This works only while DeviceState holds plain data; a member with a constructor,
  // such as a std::string, would be overwritten.
  std::memset(&s, 0, sizeof s);
  DWORD* rs = s.renderState;
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_ALPHATESTENABLE] = FALSE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAREF] = 0;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_DITHERENABLE] = FALSE;
  rs[D3DRS_ALPHABLENDENABLE] = FALSE;
  rs[D3DRS_FOGENABLE] = FALSE;
  rs[D3DRS_SPECULARENABLE] = FALSE;
  rs[D3DRS_FOGCOLOR] = 0;
  rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILENABLE] = FALSE;
  rs[D3DRS_STENCILFAIL] = 1;   // D3DSTENCILOP_KEEP
  rs[D3DRS_STENCILZFAIL] = 1;
  rs[D3DRS_STENCILPASS] = 1;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_AMBIENT] = 0;
  rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_NORMALIZENORMALS] = FALSE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_VERTEXBLEND] = D3DVBF_DISABLE;
  rs[D3DRS_CLIPPLANEENABLE] = 0;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_PATCHSEGMENTS] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0x0000000F;
  rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONORDER] = 3;  // D3DORDER_CUBIC
  rs[D3DRS_NORMALORDER] = 1;    // D3DORDER_LINEAR

  for (DWORD stage = 0; stage < D3DMAXTEXTURESTAGES; ++stage) {
    DWORD* ts = s.stageState[stage];
    // Only stage 0 starts enabled, multiplying the texture by the current colour, which at the
    // first stage is the diffuse colour. Its alpha comes from the texture alone.
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the coordinate set of its own number.
    ts[D3DTSS_TEXCOORDINDEX] = stage;
    ts[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    ts[D3DTSS_BORDERCOLOR] = 0;
    ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    ts[D3DTSS_MIPMAPLODBIAS] = FloatBits(0.0f);
    ts[D3DTSS_MAXMIPLEVEL] = 0;
    ts[D3DTSS_MAXANISOTROPY] = 1;
    ts[D3DTSS_BUMPENVLSCALE] = FloatBits(0.0f);
    ts[D3DTSS_BUMPENVLOFFSET] = FloatBits(0.0f);
    ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }

  s.world = s.view = s.projection = IdentityMatrix();
  for (auto& m : s.textureMatrix) m = IdentityMatrix();
  s.fvf = 0;
  // Covers the whole back buffer. The interface offers no call to change the viewport, so Clear
  // keeps working with these bounds.
  s.viewport = D3DVIEWPORT8{0, 0, width, height, 0.0f, 1.0f};
  return s;
}

// Turns a vertex format code into byte offsets and a total size. A size of 0 means the format is
// not supported, and that is what SetVertexShader and both draw calls test for. For example, XYZ |
// DIFFUSE | TEX1 (0x142) puts the colour at 12 and the coordinates at 16, 24 bytes in all.
VertexLayout LayoutOf(DWORD fvf) {
  VertexLayout l;
  const DWORD known = D3DFVF_XYZ | D3DFVF_XYZRHW | D3DFVF_NORMAL | D3DFVF_DIFFUSE |
                      D3DFVF_SPECULAR | D3DFVF_TEX1;
  // Refuses rather than skips an unknown bit: an unnoticed field such as a point size would shift
  // the offsets of everything after it.
  if (fvf & ~known) return VertexLayout{};
  DWORD position = fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW);
  if (position == D3DFVF_XYZ) {
    l.size = 12;
  } else if (position == D3DFVF_XYZRHW) {
    l.size = 16;
    l.pretransformed = true;
    // Pretransformed vertices bypass lighting, so a normal together with them is not a valid
    // format.
    if (fvf & D3DFVF_NORMAL) return VertexLayout{};
  } else {
    return VertexLayout{};
  }
  // The order of these four lines is the order of the fields in memory that Direct3D prescribes.
  // Each takes the running size as its offset before adding its own length, so they cannot be
  // rearranged.
  if (fvf & D3DFVF_NORMAL) l.normal = int(l.size), l.size += 12;
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = int(l.size), l.size += 4;
  if (fvf & D3DFVF_SPECULAR) l.specular = int(l.size), l.size += 4;
  if (fvf & D3DFVF_TEX1) l.texcoord = int(l.size), l.size += 8;
  return l;
}

// ---------------------------------------------------------------------------
// The device.

Device::Device(const BackendConfig& config, std::unique_ptr<Backend> backend)
    : config_(config),
      backend_(std::move(backend)),
      state_(DeviceState::Defaults(config.width, config.height, config.depth)) {
  // Without a window or without vsync there is no pacer, and Present returns without waiting.
  if (config.window && config.vsync) pacer_ = FramePacer::ForWindow(config.window);
}

Device::~Device() {
  // Drops the references SetTexture took. This body runs before the members are destroyed, so
  // backend_ still exists if a release here deletes a texture.
  for (Texture*& t : state_.texture) {
    if (t) t->Release();
    t = nullptr;
  }
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture) {
  (void)usage;
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  UINT full = 1;
  // Counts the levels by halving both sides until each is 1, a side that is already 1 staying
  // there. 64 by 16 takes six halvings and so has seven levels, the last four being 4x1, 2x1 and
  // 1x1 after 8x2.
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
    ++full;
  if (levels == 0 || levels > full) levels = full;
  std::vector<TextureLevel> chain(levels);
  UINT w = width, h = height;
  for (UINT i = 0; i < levels; ++i) {
    chain[i].width = w;
    chain[i].height = h;
    // X8 textures read back opaque; start both kinds opaque black.
    chain[i].texels.assign(size_t(w) * h, 0xFF000000u);
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
  auto* t = new Texture(this, nextTextureId_++, format, std::move(chain));
  // The backend hears of the texture before the caller does, with its levels already allocated and
  // filled.
  backend_->TextureCreated(*t);
  *texture = t;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && !config_.depth) return D3DERR_INVALIDCALL;
  if (flags & D3DCLEAR_STENCIL) return D3DERR_INVALIDCALL;  // D16 has no stencil
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
  const D3DVIEWPORT8& vp = state_.viewport;
  D3DRECT whole{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
  // A count with no list (or a list with no count) clears the whole
  // viewport, as the runtime does. That is every frame's clear, and it
  // allocates nothing.
  if (count == 0 || rects == nullptr) {
    backend_->Clear(std::span<const D3DRECT>(&whole, 1), flags, color, z, stencil);
    return D3D_OK;
  }
  std::vector<D3DRECT> clipped;
  for (DWORD i = 0; i < count; ++i) {
    D3DRECT r{std::max(rects[i].x1, whole.x1), std::max(rects[i].y1, whole.y1),
              std::min(rects[i].x2, whole.x2), std::min(rects[i].y2, whole.y2)};
    // Drops rectangles that are empty after clipping. In a 640 by 480 viewport, {-10, -10, 700,
    // 100} becomes {0, 0, 640, 100}, while {700, 0, 800, 100} ends up with x1 700 beyond x2 640
    // and goes.
    if (r.x1 < r.x2 && r.y1 < r.y2) clipped.push_back(r);
  }
  // If nothing is left the call still succeeds, but the backend is not called, so it does not get
  // an empty list from here.
  if (!clipped.empty()) backend_->Clear(clipped, flags, color, z, stencil);
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  backend_->BeginScene();
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  backend_->EndScene();
  return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion) {
  (void)dirtyRegion;
  // Only the whole back buffer to the device window is offered.
  if (sourceRect || destRect || destWindowOverride) return D3DERR_INVALIDCALL;
  backend_->Present();
  // The wait comes after the backend has presented, so it delays the caller's next frame and not
  // the picture just finished.
  if (pacer_) pacer_->PresentedWait();
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state == 0 || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  // Kept here as well as forwarded: GetRenderState answers from this copy, and each draw hands the
  // whole of it to the backend.
  state_.renderState[state] = value;
  backend_->SetRenderState(state, value);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state == 0 || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  *value = state_.renderState[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= D3DMAXTEXTURESTAGES || type == 0 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  state_.stageState[stage][type] = value;
  backend_->SetTextureStageState(stage, type, value);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= D3DMAXTEXTURESTAGES || type == 0 || type >= D3DTSS_COUNT)
    return D3DERR_INVALIDCALL;
  *value = state_.stageState[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  if (stage >= D3DMAXTEXTURESTAGES) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  if (texture) {
    t = AsTexture(texture);
    if (!t) return D3DERR_INVALIDCALL;
    IDirect3DDevice8* owner = nullptr;
    t->GetDevice(&owner);
    // Gives back the reference GetDevice just added. Afterwards owner is only compared, never
    // followed.
    owner->Release();
    if (owner != this) return D3DERR_INVALIDCALL;
    // Taken before the old texture is released. When the same texture is set again and the stage
    // holds its last reference, the count goes 1, 2, 1; the other order would delete it in
    // between.
    t->AddRef();
  }
  if (state_.texture[stage]) state_.texture[stage]->Release();
  state_.texture[stage] = t;
  backend_->SetTexture(stage, t);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
  if (!texture || stage >= D3DMAXTEXTURESTAGES) return D3DERR_INVALIDCALL;
  *texture = state_.texture[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

static D3DMATRIX* TransformSlot(DeviceState& s, D3DTRANSFORMSTATETYPE state) {
  if (state == D3DTS_VIEW) return &s.view;
  if (state == D3DTS_PROJECTION) return &s.projection;
  if (state == D3DTS_WORLD) return &s.world;
  // Texture matrices are found by distance from the first: state 19 is 19 - 16 = 3. A null result
  // means the transform is not stored here, and SetTransform and GetTransform both turn it into
  // D3DERR_INVALIDCALL.
  if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return &s.textureMatrix[state - D3DTS_TEXTURE0];
  return nullptr;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  D3DMATRIX* slot = TransformSlot(state_, state);
  if (!matrix || !slot) return D3DERR_INVALIDCALL;
  *slot = *matrix;
  backend_->SetTransform(state, *matrix);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  D3DMATRIX* slot = TransformSlot(state_, state);
  if (!matrix || !slot) return D3DERR_INVALIDCALL;
  *matrix = *slot;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
  // Refuses an unsupported format at once and leaves the previous one in force. Zero is refused
  // too, so a format once set cannot be unset.
  if (LayoutOf(handle).size == 0) return D3DERR_INVALIDCALL;
  state_.fvf = handle;
  backend_->SetVertexShader(handle);
  return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = state_.fvf;
  return D3D_OK;
}

// Gives the number of vertices, or of indices in an indexed draw, that the primitives use up: four
// triangles take 12 as a list but 6 as a strip or fan, where each one after the first adds a
// single vertex.
static bool VerticesFor(D3DPRIMITIVETYPE type, UINT primitives, UINT* count) {
  switch (type) {
    case D3DPT_TRIANGLELIST: *count = primitives * 3; return true;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: *count = primitives + 2; return true;
    default: return false;  // points and lines are not drawn by this device
  }
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
  VertexLayout layout = LayoutOf(state_.fvf);
  UINT count = 0;
  // Until SetVertexShader has succeeded the stored format is 0 and its layout size 0, so drawing
  // fails here. The stride may exceed the layout's size, which leaves room for padding. The cap on
  // primitives keeps the count usable: 0x1000000 * 3 is 0x3000000, well inside 32 bits.
  if (!inScene_ || !vertexData || layout.size == 0 || vertexStride < layout.size ||
      !VerticesFor(type, primitiveCount, &count) || primitiveCount > 0x1000000)
    return D3DERR_INVALIDCALL;
  // Comes after the checks, so an empty draw with bad arguments still fails, and one with good
  // arguments does not reach the backend.
  if (primitiveCount == 0) return D3D_OK;
  DrawCall call;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.vertices = static_cast<const uint8_t*>(vertexData);
  call.stride = vertexStride;
  call.vertexCount = count;
  backend_->Draw(state_, call);
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                       UINT numVertexIndices, UINT primitiveCount,
                                       const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
  VertexLayout layout = LayoutOf(state_.fvf);
  UINT count = 0;
  if (!inScene_ || !vertexData || !indexData || layout.size == 0 || vertexStride < layout.size ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) ||
      !VerticesFor(type, primitiveCount, &count) || primitiveCount > 0x1000000)
    return D3DERR_INVALIDCALL;
  if (primitiveCount == 0 || numVertexIndices == 0) return D3D_OK;
  DrawCall call;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.vertices = static_cast<const uint8_t*>(vertexData);
  call.stride = vertexStride;
  // Counts from minIndex and not from vertex 0, so the capture backend has to copy minIndex +
  // vertexCount vertices to cover the draw.
  call.vertexCount = numVertexIndices;
  call.minIndex = minVertexIndex;
  call.indices = indexData;
  call.index32 = indexFormat == D3DFMT_INDEX32;
  call.indexCount = count;
  // An index outside the announced range would read memory the caller did
  // not hand over: refuse the draw instead.
  for (UINT i = 0; i < count; ++i) {
    uint32_t index = call.Index(i);
    // With a minimum of 4 and 10 vertices, indices 4 to 13 pass. The first test keeps the
    // subtraction from wrapping below zero, and subtracting avoids the sum of minimum and count,
    // which could overflow.
    if (index < minVertexIndex || index - minVertexIndex >= numVertexIndices)
      return D3DERR_INVALIDCALL;
  }
  backend_->Draw(state_, call);
  return D3D_OK;
}

bool Device::ReadBackBuffer(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  // Whether there are pixels to read is up to the backend; the capture backend, which draws
  // nothing, answers false.
  return backend_->ReadBackBuffer(pixels, width, height);
}

bool ReadBackBuffer(IDirect3DDevice8* device, std::vector<uint32_t>& pixels, UINT& width,
                    UINT& height) {
  // The cast yields null for a null device or one of another class, and the result is then false
  // with the outputs untouched.
  auto* d = dynamic_cast<Device*>(device);
  return d && d->ReadBackBuffer(pixels, width, height);
}

}  // namespace platform::d3d8
