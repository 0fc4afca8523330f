/*
 * Reduces a draw's state and vertex layout to a small key and writes the GLSL for that key as
 * text, with no GL calls and no shared state. KeyFor settles the special cases (disabled stage,
 * missing texture, pre-transformed vertices), so the shader writers only follow the key's fields.
 * Bits packs the key into the integer under which GlBackend::ProgramFor caches the linked program.
 * Both shaders of a program must come from the same key, since the flat qualifier of v_diffuse has
 * to agree between them.
 */
#include "platform/gl/gl_programs.h"

#include <algorithm>

namespace platform::d3d8::gl {
namespace {

// The low bits choose the source and the two flags are taken separately: D3DTA_TEXTURE |
// D3DTA_COMPLEMENT gives kTexture with complement set.
StageArg MapArg(DWORD a) {
  StageArg r;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT: r.source = Source::kDiffuse; break;  // CURRENT is DIFFUSE on stage 0
    case D3DTA_TEXTURE: r.source = Source::kTexture; break;
    case D3DTA_TFACTOR: r.source = Source::kFactor; break;
    default: r.source = Source::kZero; break;  // no specular, no temporary register
  }
  r.complement = (a & D3DTA_COMPLEMENT) != 0;
  r.alphaReplicate = (a & D3DTA_ALPHAREPLICATE) != 0;
  return r;
}

StageOp MapOp(DWORD op) {
  switch (op) {
    case D3DTOP_SELECTARG1: return StageOp::kArg1;
    case D3DTOP_SELECTARG2: return StageOp::kArg2;
    case D3DTOP_MODULATE: return StageOp::kModulate;
    case D3DTOP_MODULATE2X: return StageOp::kModulate2x;
    case D3DTOP_MODULATE4X: return StageOp::kModulate4x;
    case D3DTOP_ADD: return StageOp::kAdd;
    case D3DTOP_ADDSIGNED: return StageOp::kAddSigned;
    case 9: return StageOp::kAddSigned2x;  // D3DTOP_ADDSIGNED2X
    case 10: return StageOp::kSubtract;    // D3DTOP_SUBTRACT
    default: return StageOp::kCurrent;     // DISABLE, and operations the devices do not offer
  }
}

// Whether `op` really uses source `s`. An argument the operation ignores does not count: kArg1
// with a texture in the second argument reads no texture.
bool Reads(StageOp op, const StageArg& a1, const StageArg& a2, Source s) {
  switch (op) {
    case StageOp::kCurrent: return false;
    case StageOp::kArg1: return a1.source == s;
    case StageOp::kArg2: return a2.source == s;
    default: return a1.source == s || a2.source == s;
  }
}

// Four bits: source in 0 and 1, complement in 2, alphaReplicate in 3, so a complemented texture is
// 1 | 4 = 5. A fifth Source would run into the complement bit.
uint64_t ArgBits(const StageArg& a) {
  return uint64_t(a.source) | uint64_t(a.complement) << 2 | uint64_t(a.alphaReplicate) << 3;
}

// GLSL for an argument's value as a vec4.
std::string ArgValue(const StageArg& a) {
  // `t` and `d` are locals of the main that FragmentShader writes. Replication comes before the
  // complement, and the parentheses let the caller's .rgb or .a apply to the whole difference:
  // (vec4(1.0) - t.aaaa).rgb.
  std::string v;
  switch (a.source) {
    case Source::kTexture: v = "t"; break;
    case Source::kFactor: v = "u_factor"; break;
    case Source::kZero: v = "vec4(0.0)"; break;
    default: v = "d"; break;
  }
  if (a.alphaReplicate) v = v + ".aaaa";
  if (a.complement) v = "(vec4(1.0) - " + v + ")";
  return v;
}

// GLSL for an operation on two operands `a`, `b` with the diffuse value `cur`.
std::string OpValue(StageOp op, const std::string& a, const std::string& b, const std::string& cur) {
  // The scalar bounds and constants let the same text serve vec3 colour and float alpha. Only
  // results that can leave 0..1 are clamped; a plain product of two values in that range cannot.
  // For kAddSigned2x, 0.75 and 0.5 give (1.25 - 0.5) * 2 = 1.5, clamped to 1.
  auto sat = [](const std::string& x) { return "clamp(" + x + ", 0.0, 1.0)"; };
  switch (op) {
    case StageOp::kArg1: return a;
    case StageOp::kArg2: return b;
    case StageOp::kModulate: return a + " * " + b;
    case StageOp::kModulate2x: return sat(a + " * " + b + " * 2.0");
    case StageOp::kModulate4x: return sat(a + " * " + b + " * 4.0");
    case StageOp::kAdd: return sat(a + " + " + b);
    case StageOp::kAddSigned: return sat(a + " + " + b + " - 0.5");
    case StageOp::kAddSigned2x: return sat("(" + a + " + " + b + " - 0.5) * 2.0");
    case StageOp::kSubtract: return sat(a + " - " + b);
    default: return cur;
  }
}

// GLSL comparisons by D3DCMP_* value (LESS .. GREATEREQUAL).
const char* const kCompare[] = {"", "", "<", "==", "<=", ">", "!=", ">=", ""};

// GLSL ES 3.00 has no default float precision in fragment shaders: 32-bit
// floats and integers everywhere, as desktop GLSL has them.
const char* const kEsHeader = "#version 300 es\nprecision highp float;\nprecision highp int;\n";

}  // namespace

// Packs 36 bits: flags and texgen in 0 to 7, the operations in 8 to 15, the arguments in 16 to 31,
// alphaFunc in 32 to 35. Whatever changes the generated text must be in here, or two different
// keys would share one program. `put` does not mask, so a value wider than its field would spill
// into the next.
uint64_t ProgramKey::Bits() const {
  uint64_t b = 0;
  int at = 0;
  auto put = [&](uint64_t v, int bits) {
    b |= v << at;
    at += bits;
  };
  put(pretransformed, 1);
  put(flat, 1);
  put(uint64_t(texgen), 2);
  put(normalize, 1);
  put(zeroTexcoords, 1);
  put(transformTexcoords, 1);
  put(textured, 1);
  put(uint64_t(colorOp), 4);
  put(uint64_t(alphaOp), 4);
  put(ArgBits(colorArg1), 4);
  put(ArgBits(colorArg2), 4);
  put(ArgBits(alphaArg1), 4);
  put(ArgBits(alphaArg2), 4);
  put(alphaFunc, 4);
  return b;
}

ProgramKey KeyFor(const DeviceState& state, const VertexLayout& layout) {
  const DWORD* rs = state.renderState;
  const DWORD* ts = state.stageState[0];
  ProgramKey k;
  k.pretransformed = layout.pretransformed;
  k.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  if (layout.pretransformed) {
    // Texture-coordinate generation and texture transforms do not apply to
    // pre-transformed vertices: their own coordinates are used.
    k.zeroTexcoords = layout.texcoord < 0;
  } else {
    const DWORD tci = ts[D3DTSS_TEXCOORDINDEX];
    // The high word selects generation, the low word a coordinate set. With generation on, the set
    // number has no effect.
    switch (tci & 0xFFFF0000u) {
      case D3DTSS_TCI_CAMERASPACENORMAL: k.texgen = Texgen::kNormal; break;
      case D3DTSS_TCI_CAMERASPACEPOSITION: k.texgen = Texgen::kPosition; break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: k.texgen = Texgen::kReflection; break;
      default: break;
    }
    k.normalize = (k.texgen == Texgen::kNormal || k.texgen == Texgen::kReflection) &&
                  rs[D3DRS_NORMALIZENORMALS] != FALSE && layout.normal >= 0;
    // Only set 0 exists in the formats drawn.
    k.zeroTexcoords = k.texgen == Texgen::kNone && !(layout.texcoord >= 0 && (tci & 0xFFFF) == 0);
    // The mask drops flags above the count, such as D3DTTFF_PROJECTED. The counts 1 to 4 all lead
    // to the same shader code, which keeps x and y.
    const DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
    k.transformTexcoords = ttff >= 1 && ttff <= 4;
  }

  const DWORD colorOp = ts[D3DTSS_COLOROP], alphaOp = ts[D3DTSS_ALPHAOP];
  k.colorArg1 = MapArg(ts[D3DTSS_COLORARG1]);
  k.colorArg2 = MapArg(ts[D3DTSS_COLORARG2]);
  k.alphaArg1 = MapArg(ts[D3DTSS_ALPHAARG1]);
  k.alphaArg2 = MapArg(ts[D3DTSS_ALPHAARG2]);
  if (colorOp == D3DTOP_DISABLE) {
    // A disabled stage 0 ends the cascade: the diffuse colour and alpha.
    k.colorOp = k.alphaOp = StageOp::kCurrent;
  } else {
    k.colorOp = MapOp(colorOp);
    // ALPHAOP DISABLE while colour is on leaves the diffuse alpha.
    k.alphaOp = alphaOp == D3DTOP_DISABLE ? StageOp::kCurrent : MapOp(alphaOp);
  }
  // An operation that reads a texture on a stage without one passes the
  // diffuse value through instead (colour and alpha separately).
  if (!state.texture[0]) {
    // Colour and alpha are replaced independently: a colour operation that reads the missing
    // texture falls back while an alpha operation on TFACTOR alone stays as it is.
    if (Reads(k.colorOp, k.colorArg1, k.colorArg2, Source::kTexture)) k.colorOp = StageOp::kCurrent;
    if (Reads(k.alphaOp, k.alphaArg1, k.alphaArg2, Source::kTexture)) k.alphaOp = StageOp::kCurrent;
  }
  // Must follow the replacement above: kCurrent reads nothing, so `textured` implies a bound
  // texture, and SetPipeline dereferences state.texture[0] on the strength of it.
  k.textured = Reads(k.colorOp, k.colorArg1, k.colorArg2, Source::kTexture) ||
               Reads(k.alphaOp, k.alphaArg1, k.alphaArg2, Source::kTexture);
  // The clamp keeps 0 free to mean that the test is off, and keeps the value a valid index into
  // kCompare: a state of 0 becomes 1, and 9 becomes 8.
  if (rs[D3DRS_ALPHATESTENABLE] != FALSE)
    k.alphaFunc = uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8));
  return k;
}

std::string VertexShader(const ProgramKey& k, bool clipControl, bool es) {
  std::string s = es ? kEsHeader : "#version 330 core\n";
  s += R"(layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec2 a_uv;
uniform mat4 u_wvp, u_wv, u_normal, u_texm;
uniform vec4 u_vp, u_gl, u_raw;
uniform vec2 u_offset;
uniform float u_snap;
)";
  s += k.flat ? "flat out vec4 v_diffuse;\n" : "out vec4 v_diffuse;\n";
  // `invariant` lets variants that compute the position by the same expressions agree exactly, as
  // a second pass over the same geometry needs. Snap rounds to the nearest step: 10.3 at 256 steps
  // is floor(2637.3) / 256 = 10.3008. AtScreen multiplies by w because GL will divide by it; w
  // itself still drives perspective-correct interpolation.
  s += R"(out vec2 v_uv;
invariant gl_Position;

float Snap(float v) { return u_snap > 0.0 ? floor(v * u_snap + 0.5) / u_snap : v; }

// Screen position (pixel centres at integers, y down, depth 0..1) with 1/w.
vec4 AtScreen(vec3 p, float w) {
  vec2 ndc = (vec2(Snap(p.x), Snap(p.y)) + u_offset - u_gl.xy) * 2.0 / u_gl.zw - 1.0;
)";
  s += clipControl ? "  float z = p.z;\n" : "  float z = 2.0 * p.z - 1.0;\n";
  s += R"(  return vec4(ndc * w, z * w, w);
}

void main() {
)";
  if (k.pretransformed) {
    // Here a_pos.w holds 1/w, so 0.5 gives w = 2. The negated comparison also catches NaN; zero,
    // negative and infinite values likewise fall back to 1.
    s += R"(  float rhw = a_pos.w;
  if (!(rhw > 0.0) || isinf(rhw)) rhw = 1.0;
  gl_Position = AtScreen(a_pos.xyz, 1.0 / rhw);
  v_uv = a_uv;
)";
  } else {
    // Dividing by w is only sound where w is positive, so other vertices stay in clip space,
    // unsnapped, for GL to clip. The factor 32 bounds x and y: with w = 2, an x of 70 exceeds 64
    // and takes the second branch.
    s += R"(  // In the reference device's order: x * row 1 + y * row 2 + z * row 3 + row 4.
  vec4 c = a_pos.x * u_wvp[0] + a_pos.y * u_wvp[1] + a_pos.z * u_wvp[2] + u_wvp[3];
  if (c.w > 0.0 && c.z >= 0.0 && c.z <= c.w && abs(c.x) <= 32.0 * c.w && abs(c.y) <= 32.0 * c.w) {
    // Inside the near and far planes and near the screen: the reference
    // device's screen position, snapped.
    vec3 n = vec3(c.x / c.w, c.y / c.w, c.z / c.w);
    gl_Position = AtScreen(vec3(u_vp.x + (1.0 + n.x) * (u_vp.z * 0.5),
                                u_vp.y + (1.0 - n.y) * (u_vp.w * 0.5), n.z), c.w);
  } else {
    // GL clips it: the same mapping in clip space.
    gl_Position = vec4(u_raw.x * c.x + u_raw.y * c.w, -u_raw.z * c.y + u_raw.w * c.w,
)";
    // The same depth mapping as in AtScreen, already multiplied by w: z = 0 gives -w and z = w
    // gives w. The two must agree, since one triangle can have vertices from both branches.
    s += clipControl ? "                       c.z, c.w);\n  }\n" : "                       2.0 * c.z - c.w, c.w);\n  }\n";
    if (k.texgen == Texgen::kNormal || k.texgen == Texgen::kReflection) {
      s += "  vec3 nc = a_normal.x * u_normal[0].xyz + a_normal.y * u_normal[1].xyz + a_normal.z * u_normal[2].xyz;\n";
      if (k.normalize)
        s += "  float len = sqrt(nc.x * nc.x + nc.y * nc.y + nc.z * nc.z);\n"
             "  if (len > 0.0) nc = nc / len;\n";
    }
    if (k.texgen == Texgen::kPosition || k.texgen == Texgen::kReflection)
      s += "  vec3 pc = (a_pos.x * u_wv[0] + a_pos.y * u_wv[1] + a_pos.z * u_wv[2] + u_wv[3]).xyz;\n";
    // Needs both nc and pc from above and overwrites nc with R, which `t` then picks up. For a
    // normal (0, 0, -1) and a vertex at (0, 0, 5), E is (0, 0, -1), E.N is 1 and R is (0, 0, -1).
    // A vertex at the eye has no direction, so E is zero there.
    if (k.texgen == Texgen::kReflection)
      s += R"(  // R = 2 (E.N) N - E, E the unit vector from the vertex to the eye.
  float plen = sqrt(pc.x * pc.x + pc.y * pc.y + pc.z * pc.z);
  vec3 e = plen > 0.0 ? -pc / plen : vec3(0.0);
  nc = 2.0 * (e.x * nc.x + e.y * nc.y + e.z * nc.z) * nc - e;
)";
    // Generated coordinates carry w = 1, so the matrix's fourth row translates them; the vertex's
    // own carry w = 0 and ignore that row. With 0.25 in the third row's x and an otherwise
    // identity matrix, u = 0.5 becomes 0.75.
    switch (k.texgen) {
      case Texgen::kNormal:
      case Texgen::kReflection: s += "  vec4 t = vec4(nc, 1.0);\n"; break;
      case Texgen::kPosition: s += "  vec4 t = vec4(pc, 1.0);\n"; break;
      default:
        // Two coordinates given: the missing ones are (1, 0), so a 2-D
        // texture matrix keeps its translation in its third row.
        s += k.zeroTexcoords ? "  vec4 t = vec4(0.0, 0.0, 1.0, 0.0);\n" : "  vec4 t = vec4(a_uv, 1.0, 0.0);\n";
    }
    s += k.transformTexcoords
             ? "  v_uv = (t.x * u_texm[0] + t.y * u_texm[1] + t.z * u_texm[2] + t.w * u_texm[3]).xy;\n"
             : "  v_uv = t.xy;\n";
  }
  // OpenGL ES hands over a D3DCOLOR's bytes in memory order, B, G, R, A.
  s += es ? "  v_diffuse = a_diffuse.bgra;\n}\n" : "  v_diffuse = a_diffuse;\n}\n";
  return s;
}

std::string FragmentShader(const ProgramKey& k, bool es) {
  std::string s = es ? std::string(kEsHeader) + "precision highp sampler2D;\nuniform float u_bias;\n"
                     : "#version 330 core\n";
  s += k.flat ? "flat in vec4 v_diffuse;\n" : "in vec4 v_diffuse;\n";
  // Clamping `d` first keeps the operations' unclamped results in range.
  s += R"(in vec2 v_uv;
uniform sampler2D u_sampler;
uniform vec4 u_factor;
uniform float u_alphaRef;
out vec4 o_color;
void main() {
  vec4 d = clamp(v_diffuse, 0.0, 1.0);
)";
  if (!k.textured)
    s += "  vec4 t = d;\n";
  else
    s += es ? "  vec4 t = texture(u_sampler, v_uv, u_bias);\n" : "  vec4 t = texture(u_sampler, v_uv);\n";
  // MODULATE of TEXTURE and DIFFUSE, for example, becomes "vec3 rgb = t.rgb * d.rgb;".
  s += "  vec3 rgb = " + OpValue(k.colorOp, ArgValue(k.colorArg1) + ".rgb", ArgValue(k.colorArg2) + ".rgb", "d.rgb") + ";\n";
  s += "  float a = " + OpValue(k.alphaOp, ArgValue(k.alphaArg1) + ".a", ArgValue(k.alphaArg2) + ".a", "d.a") + ";\n";
  // Alpha is rounded to a whole number 0..255 before the comparison, so that == and != against
  // u_alphaRef are exact: 0.5 becomes floor(128.0) = 128 and passes GREATER 127. NEVER and ALWAYS
  // are handled without kCompare, whose entries for them are empty.
  if (k.alphaFunc == D3DCMP_NEVER)
    s += "  discard;\n";
  else if (k.alphaFunc && k.alphaFunc != D3DCMP_ALWAYS)
    s += std::string("  if (!(floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5) ") + kCompare[k.alphaFunc] +
         " u_alphaRef)) discard;\n";
  // Alpha is output for the blend factors, although SetPipeline masks its write to the target.
  s += "  o_color = vec4(rgb, a);\n}\n";
  return s;
}

}  // namespace platform::d3d8::gl
