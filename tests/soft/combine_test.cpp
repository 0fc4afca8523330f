// Stage 0, the alpha test and blending of the software device against the
// rule in 32-bit floats (clamp to [0, 255], multiply by 1/255, round once at
// the end): every stage operation and argument modifier, every blend factor
// and operation, over a grid of diffuse, texel, alpha and target values,
// drawn by the kernels of each instruction set the processor has, on the
// row path of screen quads and on the general path. The device combines in
// fixed point; each channel must be within one level of the float rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/soft/soft_test_util.h"

namespace {

using softtest::Dev;
using softtest::TL;

// The blend operations past ADD (the program itself uses only ADD).
constexpr DWORD kBlendSubtract = 2, kBlendRevSubtract = 3, kBlendMin = 4, kBlendMax = 5;

// ---------------------------------------------------------------------------
// The rule, in floats, one rounded operation at a time.

struct Inputs {
  float diffuse[4], texel[4];  // r g b a, 0..255
  int dst[3];                  // the target's r g b
};

struct Config {
  std::string name;
  DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_DIFFUSE;
  DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_DIFFUSE;
  DWORD tfactor = 0x80C0402Au;
  bool texture = true;
  bool blend = false;
  DWORD src = D3DBLEND_ONE, dst = D3DBLEND_ZERO, op = D3DBLENDOP_ADD;
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS, alphaRef = 0;
};

float Clamp(float x) { return std::max(0.0f, std::min(x, 255.0f)); }
int Level(float x) { return int(Clamp(x) + 0.5f); }

float ArgOf(DWORD arg, int ch, const Inputs& in, DWORD tfactor) {
  const int c = (arg & D3DTA_ALPHAREPLICATE) ? 3 : ch;
  float v = 0;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT: v = in.diffuse[c]; break;
    case D3DTA_TEXTURE: v = in.texel[c]; break;
    case D3DTA_TFACTOR: v = float((tfactor >> (c == 3 ? 24 : 16 - 8 * c)) & 255); break;
    default: break;
  }
  return (arg & D3DTA_COMPLEMENT) ? 255.0f - v : v;
}

float OpOf(DWORD op, float a, float b, float current) {
  const float k = 1.0f / 255.0f;
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return a * b * k;
    case D3DTOP_MODULATE2X: return Clamp(a * b * k * 2.0f);
    case D3DTOP_MODULATE4X: return Clamp(a * b * k * 4.0f);
    case D3DTOP_ADD: return Clamp(a + b);
    case D3DTOP_ADDSIGNED: return Clamp(a + b - 127.5f);
    case 9: return Clamp((a + b - 127.5f) * 2.0f);  // ADDSIGNED2X
    case 10: return Clamp(a - b);                   // SUBTRACT
    default: return current;                        // DISABLE
  }
}

bool Reads(DWORD op, DWORD a1, DWORD a2, DWORD what) {
  auto is = [&](DWORD a) { return (a & D3DTA_SELECTMASK) == what; };
  if (op == D3DTOP_DISABLE) return false;
  if (op == D3DTOP_SELECTARG1) return is(a1);
  if (op == D3DTOP_SELECTARG2) return is(a2);
  return is(a1) || is(a2);
}

// The stage's colour and alpha (unclamped where the operation leaves them so).
void StageOf(const Config& c, const Inputs& in, float out[4]) {
  DWORD colorOp = c.colorOp, alphaOp = c.alphaOp;
  if (colorOp == D3DTOP_DISABLE) alphaOp = D3DTOP_DISABLE;
  // No texture: an operation that reads it passes the diffuse value.
  if (!c.texture && Reads(colorOp, c.colorArg1, c.colorArg2, D3DTA_TEXTURE)) colorOp = D3DTOP_DISABLE;
  if (!c.texture && Reads(alphaOp, c.alphaArg1, c.alphaArg2, D3DTA_TEXTURE)) alphaOp = D3DTOP_DISABLE;
  for (int ch = 0; ch < 3; ++ch)
    out[ch] = OpOf(colorOp, ArgOf(c.colorArg1, ch, in, c.tfactor), ArgOf(c.colorArg2, ch, in, c.tfactor),
                   in.diffuse[ch]);
  out[3] = OpOf(alphaOp, ArgOf(c.alphaArg1, 3, in, c.tfactor), ArgOf(c.alphaArg2, 3, in, c.tfactor), in.diffuse[3]);
}

float FactorOf(DWORD f, float src, float dst, float as, bool dest) {
  const float k = 1.0f / 255.0f;
  switch (f) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCCOLOR: return src * k;
    case D3DBLEND_INVSRCCOLOR: return 1.0f - src * k;
    case D3DBLEND_SRCALPHA: return as * k;
    case D3DBLEND_INVSRCALPHA: return 1.0f - as * k;
    case D3DBLEND_DESTALPHA: return 1.0f;      // the X8R8G8B8 target's alpha reads as 1
    case D3DBLEND_INVDESTALPHA: return 0.0f;
    case D3DBLEND_DESTCOLOR: return dst * k;
    case D3DBLEND_INVDESTCOLOR: return 1.0f - dst * k;
    case D3DBLEND_SRCALPHASAT: return 0.0f;    // min(As, 1 - Ad)
    case D3DBLEND_BOTHSRCALPHA: return dest ? 1.0f - as * k : as * k;
    case D3DBLEND_BOTHINVSRCALPHA: return dest ? as * k : 1.0f - as * k;
    default: return 1.0f;
  }
}

// The pixel's r g b levels, and the stage's alpha as the alpha test rounds
// it.
struct Exact {
  int rgb[3];
  int alphaLevel;
};

Exact ExactOf(const Config& c, const Inputs& in) {
  float s[4];
  StageOf(c, in, s);
  Exact e{};
  e.alphaLevel = Level(s[3]);
  for (int ch = 0; ch < 3; ++ch) {
    if (!c.blend) {
      e.rgb[ch] = Level(s[ch]);
      continue;
    }
    const float src = Clamp(s[ch]), dst = float(in.dst[ch]), as = s[3];
    DWORD df = c.dst;
    if (c.src == D3DBLEND_BOTHSRCALPHA || c.src == D3DBLEND_BOTHINVSRCALPHA) df = c.src;
    const float fs = FactorOf(c.src, src, dst, as, false), fd = FactorOf(df, src, dst, as, true);
    float r;
    switch (c.op) {
      case kBlendSubtract: r = src * fs - dst * fd; break;
      case kBlendRevSubtract: r = dst * fd - src * fs; break;
      case kBlendMin: r = std::min(src, dst); break;
      case kBlendMax: r = std::max(src, dst); break;
      default: r = src * fs + dst * fd; break;
    }
    e.rgb[ch] = Level(r);
  }
  return e;
}

bool Passes(DWORD func, int a, int ref) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < ref;
    case D3DCMP_EQUAL: return a == ref;
    case D3DCMP_LESSEQUAL: return a <= ref;
    case D3DCMP_GREATER: return a > ref;
    case D3DCMP_NOTEQUAL: return a != ref;
    case D3DCMP_GREATEREQUAL: return a >= ref;
    default: return true;
  }
}

// ---------------------------------------------------------------------------
// The grid: cell (i, j, k) of 16 x 16 x 16 takes its inputs from kValues so
// that, channel by channel, every pair of diffuse and texel values meets
// (red: i and j; green: j and k; alpha: i + k and i), and every triple of
// source colour, source alpha and target value meets in blending (red:
// texel j, alpha i, target k; untextured, green: diffuse j, alpha i + k,
// target i).

constexpr int kN = 16;
constexpr int kValues[kN] = {0, 1, 2, 3, 64, 100, 126, 127, 128, 129, 130, 191, 200, 253, 254, 255};
constexpr int kCellsX = 64, kCellsY = kN * kN * kN / kCellsX, kCell = 4;
// Two copies of the grid side by side: screen quads on the left (the row
// path), the same cells with the texture's axes swapped on the right (the
// general path, and packed pixels for triangles this small).
constexpr int kWidth = 2 * kCellsX * kCell, kHeight = kCellsY * kCell;

Inputs CellInputs(int cell) {
  const int i = cell / (kN * kN), j = cell / kN % kN, k = cell % kN;
  auto v = [](int n) { return kValues[n % kN]; };
  Inputs in{};
  const int diffuse[4] = {v(i), v(j), v(k), v(i + k)};
  const int texel[4] = {v(j), v(k), v(i + j), v(i)};
  for (int c = 0; c < 4; ++c) in.diffuse[c] = float(diffuse[c]), in.texel[c] = float(texel[c]);
  in.dst[0] = v(k), in.dst[1] = v(i), in.dst[2] = v(j);
  return in;
}

uint32_t Argb(int a, int r, int g, int b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// One cell's two triangles in both copies of the grid, coloured `color`.
void CellQuads(std::vector<TL>& v, int cell, uint32_t color) {
  const int cx = cell % kCellsX, cy = cell / kCellsX;
  // Texture coordinates stay inside texel (cx, cy) of the 64 x 64 texture.
  auto tc = [](int t, float f) { return (float(t) + 0.2f + 0.6f * f) / 64.0f; };
  for (int half = 0; half < 2; ++half) {
    const float x0 = float(half * kCellsX * kCell + cx * kCell) - 0.5f, y0 = float(cy * kCell) - 0.5f;
    const float x1 = x0 + kCell, y1 = y0 + kCell;
    auto corner = [&](float fx, float fy) {
      const float u = half ? tc(cx, fy) : tc(cx, fx), w = half ? tc(cy, fx) : tc(cy, fy);
      return TL{x0 + fx * (x1 - x0), y0 + fy * (y1 - y0), 0.5f, 1.0f, color, u, w};
    };
    const TL a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
    v.insert(v.end(), {a, b, c, c, b, d});
  }
}

void SetStates(Dev& dev, const Config& c) {
  dev.Ts(D3DTSS_COLOROP, c.colorOp);
  dev.Ts(D3DTSS_COLORARG1, c.colorArg1);
  dev.Ts(D3DTSS_COLORARG2, c.colorArg2);
  dev.Ts(D3DTSS_ALPHAOP, c.alphaOp);
  dev.Ts(D3DTSS_ALPHAARG1, c.alphaArg1);
  dev.Ts(D3DTSS_ALPHAARG2, c.alphaArg2);
  dev.Rs(D3DRS_TEXTUREFACTOR, c.tfactor);
  dev.Rs(D3DRS_ALPHABLENDENABLE, c.blend);
  dev.Rs(D3DRS_SRCBLEND, c.src);
  dev.Rs(D3DRS_DESTBLEND, c.dst);
  dev.Rs(D3DRS_BLENDOP, c.op);
  dev.Rs(D3DRS_ALPHATESTENABLE, c.alphaTest);
  dev.Rs(D3DRS_ALPHAFUNC, c.alphaFunc);
  dev.Rs(D3DRS_ALPHAREF, c.alphaRef);
}

// The configurations swept: each stage operation on several argument
// pairings (colour, and alpha seen through SRCALPHA blending of white), on
// colour and alpha at once, the alpha test, every blend factor with ADD, each factor with SUBTRACT and
// REVSUBTRACT, MIN, MAX, and the program's presets with and without a
// texture.
std::vector<Config> Configs() {
  const DWORD ops[] = {D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_MODULATE2X,
                       D3DTOP_MODULATE4X, D3DTOP_ADD,        D3DTOP_ADDSIGNED, 9 /* ADDSIGNED2X */,
                       10 /* SUBTRACT */, D3DTOP_DISABLE};
  const char* opNames[] = {"SELECTARG1", "SELECTARG2", "MODULATE", "MODULATE2X", "MODULATE4X",
                           "ADD",        "ADDSIGNED",  "ADDSIGNED2X", "SUBTRACT", "DISABLE"};
  struct Args {
    const char* name;
    DWORD a1, a2;
  } args[] = {
      {"texture, diffuse", D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {"diffuse, texture", D3DTA_DIFFUSE, D3DTA_TEXTURE},
      {"complemented texture, current", D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_CURRENT},
      {"texture alpha, complemented diffuse", D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE | D3DTA_COMPLEMENT},
      {"factor, texture", D3DTA_TFACTOR, D3DTA_TEXTURE},
  };
  std::vector<Config> out;
  for (int o = 0; o < 10; ++o)
    for (const Args& a : args) {
      // Colour: the operation on r g b, with another operation on alpha.
      Config c;
      c.name = std::string("colour ") + opNames[o] + " of " + a.name;
      c.colorOp = ops[o], c.colorArg1 = a.a1, c.colorArg2 = a.a2;
      c.alphaOp = ops[(o + 3) % 10], c.alphaArg1 = D3DTA_DIFFUSE, c.alphaArg2 = D3DTA_TEXTURE;
      out.push_back(c);
      // Alpha: white (the factor) scaled by the stage's alpha.
      Config al;
      al.name = std::string("alpha ") + opNames[o] + " of " + a.name;
      al.colorOp = D3DTOP_SELECTARG1, al.colorArg1 = D3DTA_TFACTOR;
      al.tfactor = 0x5AFFFFFFu;
      al.alphaOp = ops[o], al.alphaArg1 = a.a1, al.alphaArg2 = a.a2;
      al.blend = true, al.src = D3DBLEND_SRCALPHA, al.dst = D3DBLEND_ZERO;
      out.push_back(al);
    }
  // Colour and alpha by the same operation on the same modified arguments
  // (the stage may share the work), and on the same sources with the
  // complement on one side only (it may not), blended by that alpha.
  for (int o = 0; o < 10; ++o)
    for (bool apart : {false, true}) {
      Config c;
      c.name = std::string("colour and alpha ") + opNames[o] + " of complemented texture, replicated diffuse alpha" +
               (apart ? ", alpha without the complement" : "");
      c.colorOp = c.alphaOp = ops[o];
      c.colorArg1 = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
      c.alphaArg1 = apart ? D3DTA_TEXTURE : c.colorArg1;
      c.colorArg2 = c.alphaArg2 = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE;
      c.blend = true, c.src = D3DBLEND_SRCALPHA, c.dst = D3DBLEND_INVSRCALPHA;
      out.push_back(c);
    }
  // The alpha test on the texture's alpha times the diffuse alpha.
  const DWORD funcs[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                         D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
  for (DWORD f : funcs)
    for (DWORD ref : {0u, 1u, 64u, 127u, 128u, 254u, 255u, 0x1FFu}) {
      Config c;
      c.name = "alpha test " + std::to_string(f) + " against " + std::to_string(ref);
      c.alphaOp = D3DTOP_MODULATE;
      c.alphaTest = true, c.alphaFunc = f, c.alphaRef = ref;
      out.push_back(c);
    }
  // Blending the texel (colour and alpha) over the target.
  auto blend = [&](DWORD s, DWORD d, DWORD op) {
    Config c;
    c.name = "blend " + std::to_string(s) + ", " + std::to_string(d) + ", op " + std::to_string(op);
    c.colorOp = D3DTOP_SELECTARG1, c.alphaOp = D3DTOP_SELECTARG1;
    c.blend = true, c.src = s, c.dst = d, c.op = op;
    out.push_back(c);
  };
  for (DWORD s = 1; s <= 13; ++s)
    for (DWORD d = 1; d <= 13; ++d) blend(s, d, D3DBLENDOP_ADD);
  for (DWORD s = 1; s <= 13; ++s) {
    blend(s, s % 13 + 1, kBlendSubtract);
    blend(s, (s + 5) % 13 + 1, kBlendRevSubtract);
  }
  blend(D3DBLEND_ZERO, D3DBLEND_ZERO, kBlendMin);
  blend(D3DBLEND_ZERO, D3DBLEND_ZERO, kBlendMax);
  // The presets, which have kernels of their own: opaque and additive
  // (MODULATE, diffuse alpha), alpha (the texel's colour and alpha), with
  // and without a texture.
  for (bool texture : {true, false}) {
    const std::string t = texture ? "" : " without texture";
    for (bool add : {false, true}) {
      Config c;
      c.name = (add ? "additive preset" : "opaque preset") + t;
      c.texture = texture;
      c.alphaOp = D3DTOP_DISABLE;
      c.blend = add, c.src = D3DBLEND_ONE, c.dst = D3DBLEND_ONE;
      out.push_back(c);
    }
    Config c;
    c.name = "alpha preset" + t;
    c.texture = texture;
    c.colorOp = D3DTOP_SELECTARG1, c.alphaOp = D3DTOP_SELECTARG1;
    c.blend = true, c.src = D3DBLEND_SRCALPHA, c.dst = D3DBLEND_INVSRCALPHA;
    out.push_back(c);
  }
  return out;
}

struct Observed {
  int maxDiff = 0;
  long pixels = 0, offByOne = 0;
};

// Draws `tris` with configuration c (point-sampled `tex`) over what the
// frame holds, and ends the frame.
std::vector<uint32_t> DrawWith(Dev& dev, const Config& c, IDirect3DTexture8* tex, const std::vector<TL>& tris) {
  SetStates(dev, c);
  dev.d->SetTexture(0, c.texture ? tex : nullptr);
  dev.Filter(D3DTEXF_POINT);
  dev.Tris(tris);
  return dev.End();
}

// What the rule allows for one pixel: each channel's level in lo..hi (one
// value, or the range that the rule's inputs may take), the stage's alpha
// level in alo..ahi.
struct Allowed {
  int lo[3], hi[3], alo, ahi;
};

// Whether pixel `got` over target `dst` is within one level of `a`: with
// the alpha test on, at an alpha within one level of the rule's the test may
// also go either way where the rule's level is next to the reference.
bool Within(const Config& c, const Allowed& a, uint32_t got, const int dst[3], Observed& seen) {
  bool canPass = !c.alphaTest, canFail = false;
  if (c.alphaTest)
    for (int al = std::max(0, a.alo - 1); al <= std::min(255, a.ahi + 1); ++al)
      (Passes(c.alphaFunc, al, int(c.alphaRef & 0xFF)) ? canPass : canFail) = true;
  const int g[3] = {int(got >> 16 & 255), int(got >> 8 & 255), int(got & 255)};
  const bool asTarget = g[0] == dst[0] && g[1] == dst[1] && g[2] == dst[2];
  int diff = 0;
  for (int ch = 0; ch < 3; ++ch) diff = std::max(diff, std::max(a.lo[ch] - g[ch], g[ch] - a.hi[ch]));
  ++seen.pixels;
  if (!canPass) return asTarget;
  if (diff <= 1) seen.maxDiff = std::max(seen.maxDiff, diff), seen.offByOne += diff == 1;
  return diff <= 1 || (canFail && asTarget);
}

std::string Channels(uint32_t px) {
  std::ostringstream s;
  s << (px >> 16 & 255) << " " << (px >> 8 & 255) << " " << (px & 255);
  return s.str();
}
std::string Range(const Allowed& a) {
  std::ostringstream s;
  for (int ch = 0; ch < 3; ++ch) {
    s << (ch ? " " : "") << a.lo[ch];
    if (a.hi[ch] != a.lo[ch]) s << ".." << a.hi[ch];
  }
  return s.str();
}

// Draws every configuration with the kernels in use and checks every pixel.
void Sweep(const char* isa, Observed& seen) {
  Dev dev(1, kWidth, kHeight);
  auto* tex = dev.Texture(kCellsX, kCellsY, 1, [](UINT, UINT x, UINT y) {
    const Inputs in = CellInputs(int(y) * kCellsX + int(x));
    return Argb(int(in.texel[3]), int(in.texel[0]), int(in.texel[1]), int(in.texel[2]));
  });
  std::vector<TL> targets, cells;
  std::vector<Inputs> inputs;
  for (int cell = 0; cell < kN * kN * kN; ++cell) {
    const Inputs in = CellInputs(cell);
    inputs.push_back(in);
    CellQuads(targets, cell, Argb(0, in.dst[0], in.dst[1], in.dst[2]));
    CellQuads(cells, cell,
              Argb(int(in.diffuse[3]), int(in.diffuse[0]), int(in.diffuse[1]), int(in.diffuse[2])));
  }
  for (const Config& c : Configs()) {
    SCOPED_TRACE(c.name + ", " + isa);
    dev.Begin();
    dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
    dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
    // The target's values: the diffuse colour drawn as it is.
    dev.d->SetTexture(0, nullptr);
    dev.Additive(false);
    dev.Rs(D3DRS_ALPHATESTENABLE, FALSE);
    dev.Tris(targets);
    const std::vector<uint32_t> px = DrawWith(dev, c, tex, cells);
    int failures = 0;
    for (int cell = 0; cell < kN * kN * kN && failures < 5; ++cell) {
      const Inputs& in = inputs[size_t(cell)];
      const Exact e = ExactOf(c, in);
      const Allowed allowed{{e.rgb[0], e.rgb[1], e.rgb[2]}, {e.rgb[0], e.rgb[1], e.rgb[2]}, e.alphaLevel, e.alphaLevel};
      const int cx = cell % kCellsX, cy = cell / kCellsX;
      for (int half = 0; half < 2; ++half)
        for (int y = cy * kCell; y < cy * kCell + kCell; ++y)
          for (int x = cx * kCell; x < cx * kCell + kCell; ++x) {
            const UINT sx = UINT(half * kCellsX * kCell + x);
            const uint32_t got = dev.At(px, sx, UINT(y));
            if (!Within(c, allowed, got, in.dst, seen) && failures++ < 5)
              ADD_FAILURE() << "pixel (" << sx << ", " << y << "): diffuse " << in.diffuse[0] << " "
                            << in.diffuse[1] << " " << in.diffuse[2] << " " << in.diffuse[3] << ", texel "
                            << in.texel[0] << " " << in.texel[1] << " " << in.texel[2] << " " << in.texel[3]
                            << ", target " << in.dst[0] << " " << in.dst[1] << " " << in.dst[2] << ": got "
                            << Channels(got) << ", the rule gives " << Range(allowed)
                            << (c.alphaTest ? " if drawn" : "");
          }
    }
  }
}

// The instruction sets the processor runs, widest first ("" is the default
// choice, the widest).
std::vector<std::pair<const char*, const char*>> InstructionSets() {
  std::vector<std::pair<const char*, const char*>> sets;
#if !defined(__x86_64__)
  // One build of the kernels, the baseline's.
  sets.push_back({"base", ""});
#else
  const bool bits = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) sets.push_back({"avx512", ""});
  if (bits && __builtin_cpu_supports("avx2")) sets.push_back({"avx2", "avx2"});
  if (__builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt")) sets.push_back({"sse4", "sse4"});
  sets.push_back({"sse", "sse"});
#endif
  sets.push_back({"plain", "plain"});
  return sets;
}

TEST(SoftCombine, EveryOperationAndBlendWithinOneLevelOfTheFloatRule) {
  for (const auto& [name, limit] : InstructionSets()) {
    if (*limit) setenv("ZORVI_SOFT_SIMD", limit, 1);
    Observed seen;
    Sweep(name, seen);
    unsetenv("ZORVI_SOFT_SIMD");
    std::printf("[ combine ] %s: %ld pixels, max channel difference %d, %ld pixels one level off\n", name,
                seen.pixels, seen.maxDiff, seen.offByOne);
    EXPECT_GT(seen.pixels, 0);
  }
}

// Diffuse colours between the integers: horizontal gradients of colour and
// alpha, one band of rows each, over a point-sampled texel per band and a
// cleared target. The rule is evaluated at the gradient's value in double
// (within 1e-5 of the kernels' float planes) moved by 1e-3 either way, in
// colour and in alpha: the pixel must lie within one level of what the rule
// gives somewhere in that range.
TEST(SoftCombine, DiffuseBetweenLevelsWithinOneLevelOfTheFloatRule) {
  constexpr int kBands = 8, kRows = 4, kW = 512;
  const uint32_t left[kBands] = {0x00000000, 0xFFFFFFFF, 0x80FF0010, 0x20406080,
                                 0xFF7F8081, 0x01FEFD02, 0x7F808180, 0xC0000000};
  const uint32_t right[kBands] = {0xFFFFFFFF, 0x00000000, 0x7F00FF20, 0xE0C0A0FF,
                                  0x00817F7E, 0xFE0102FD, 0x80807F81, 0x3FFFFFFF};
  const uint32_t texels[kBands] = {0xFFFFFFFF, 0x80808080, 0x00000000, 0xC0406080,
                                   0x7F7F7F7F, 0xFF01FE80, 0x40C0E010, 0xFFFFFF00};
  const int target[3] = {0x20, 0x80, 0xC0};
  auto channel = [](uint32_t c, int ch) { return float((c >> (ch == 3 ? 24 : 16 - 8 * ch)) & 255); };
  std::vector<Config> configs;
  for (const Config& c : Configs())
    if (!c.blend || c.name.rfind("alpha ", 0) == 0 || c.name.rfind("colour and alpha", 0) == 0 ||
        c.name.find("preset") != std::string::npos ||
        (c.name.rfind("blend ", 0) == 0 && c.src % 4 == c.dst % 3))
      configs.push_back(c);
  for (const auto& [name, limit] : InstructionSets()) {
    if (*limit) setenv("ZORVI_SOFT_SIMD", limit, 1);
    Dev dev(1, kW, kBands * kRows);
    auto* tex = dev.Texture(kBands, 1, 1, [&](UINT, UINT x, UINT) { return texels[x]; });
    std::vector<TL> v;
    for (int b = 0; b < kBands; ++b) {
      const float y0 = float(b * kRows) - 0.5f, y1 = y0 + kRows;
      const float u0 = (float(b) + 0.2f) / kBands, u1 = (float(b) + 0.8f) / kBands;
      const TL tl{-0.5f, y0, 0.5f, 1, left[b], u0, 0.5f}, tr{kW - 0.5f, y0, 0.5f, 1, right[b], u1, 0.5f};
      const TL bl{-0.5f, y1, 0.5f, 1, left[b], u0, 0.5f}, br{kW - 0.5f, y1, 0.5f, 1, right[b], u1, 0.5f};
      v.insert(v.end(), {tl, tr, bl, bl, tr, br});
    }
    Observed seen;
    for (const Config& c : configs) {
      SCOPED_TRACE(c.name + ", " + name);
      dev.Begin(Argb(0, target[0], target[1], target[2]));
      dev.Rs(D3DRS_ZENABLE, D3DZB_FALSE);
      dev.Rs(D3DRS_CULLMODE, D3DCULL_NONE);
      const std::vector<uint32_t> px = DrawWith(dev, c, tex, v);
      int failures = 0;
      for (int b = 0; b < kBands; ++b)
        for (int x = 0; x < kW; ++x) {
          Inputs in{};
          for (int ch = 0; ch < 4; ++ch) in.texel[ch] = channel(texels[b], ch);
          for (int ch = 0; ch < 3; ++ch) in.dst[ch] = target[ch];
          // Lowest and highest level per channel over the range.
          Allowed allowed{{255, 255, 255}, {0, 0, 0}, 255, 0};
          for (double dc : {-1e-3, 0.0, 1e-3})
            for (double da : {-1e-3, 0.0, 1e-3}) {
              for (int ch = 0; ch < 4; ++ch) {
                const double l = channel(left[b], ch), r = channel(right[b], ch);
                const double at = l + (r - l) * (double(x) + 0.5) / kW + (ch == 3 ? da : dc);
                in.diffuse[ch] = float(std::max(0.0, std::min(at, 255.0)));
              }
              const Exact e = ExactOf(c, in);
              for (int ch = 0; ch < 3; ++ch)
                allowed.lo[ch] = std::min(allowed.lo[ch], e.rgb[ch]), allowed.hi[ch] = std::max(allowed.hi[ch], e.rgb[ch]);
              allowed.alo = std::min(allowed.alo, e.alphaLevel), allowed.ahi = std::max(allowed.ahi, e.alphaLevel);
            }
          for (int y = b * kRows; y < b * kRows + kRows; ++y) {
            const uint32_t got = dev.At(px, UINT(x), UINT(y));
            if (!Within(c, allowed, got, target, seen) && failures++ < 5)
              ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << Channels(got) << ", the rule gives "
                            << Range(allowed) << (c.alphaTest ? " if drawn" : "");
          }
        }
    }
    unsetenv("ZORVI_SOFT_SIMD");
    std::printf("[ combine ] %s, diffuse between levels: %zu configurations, %ld pixels, max channel difference %d\n",
                name, configs.size(), seen.pixels, seen.maxDiff);
  }
}

}  // namespace
