// The Direct3D 8 device interface, as far as this program uses it.
//
// Names and numeric values are Direct3D 8's documented ones; the declarations
// are our own. The objects are plain C++ classes with virtual methods in the
// COM shape (AddRef/Release, HRESULT results).
//
// How a device is made: Direct3DCreate8(D3D_SDK_VERSION) gives the
// IDirect3D8 object, whose CreateDevice makes a device that presents into a
// window (D3DERR_NOTAVAILABLE when no real display exists); tools and tests
// make devices that render into memory. Either way the backend table
// (platform/d3d8/backends.h) chooses what draws.
//
// What the front end (platform/d3d8/device.cpp) guarantees to every backend:
// arguments are validated, every render state and texture stage state starts
// from Direct3D 8's default, and the state a draw runs with is complete.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

// Fixes the numbers, structures and abstract interfaces through which a caller talks to a device.
// A caller gets an IDirect3D8, has it create an IDirect3DDevice8, sets states, textures,
// transforms and a vertex format on it, then draws between BeginScene and EndScene and calls
// Present. The constants are arguments for those setters, and the state numbers also serve as
// array indices in the device's stored state, so changing a value changes what gets stored where.
// Objects are counted with AddRef and Release, and results come back as HRESULTs whose sign tells
// success from failure.
typedef uint32_t D3DCOLOR;
typedef float FLOAT;

// ---------------------------------------------------------------------------
// Results.
constexpr HRESULT MakeD3DHResult(uint32_t code) { return HRESULT(0x88760000u | code); }
constexpr HRESULT S_OK = 0;
constexpr HRESULT D3D_OK = 0;
// The E_ codes are written out in full because they are general COM results, outside the 0x8876
// group that MakeD3DHResult builds.
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
// The decimal code lands in the low 16 bits: 2072 is 0x818, so this result is 0x88760818, and
// D3DERR_INVALIDCALL with 2156 (0x86C) is 0x8876086C.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeD3DHResult(2072);
constexpr HRESULT D3DERR_NOTFOUND = MakeD3DHResult(2150);
constexpr HRESULT D3DERR_DEVICELOST = MakeD3DHResult(2152);
constexpr HRESULT D3DERR_NOTAVAILABLE = MakeD3DHResult(2154);
constexpr HRESULT D3DERR_INVALIDDEVICE = MakeD3DHResult(2155);
constexpr HRESULT D3DERR_INVALIDCALL = MakeD3DHResult(2156);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeD3DHResult(380);
// Tests the sign bit alone, so HRESULT has to be a signed 32-bit type. 0x88760000 has its top bit
// set and reads as negative, while S_OK is 0 and counts as success, as does any positive code.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr UINT D3D_SDK_VERSION = 120;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// ---------------------------------------------------------------------------
// Enumerations. Plain integer types, so any documented value can be passed.
typedef uint32_t D3DFORMAT;
// These typedefs are all the same uint32_t. The compiler therefore does not notice a texture stage
// state passed where a render state belongs, and functions cannot be overloaded on them; only the
// range checks at run time stand in the way.
typedef uint32_t D3DDEVTYPE;
typedef uint32_t D3DRENDERSTATETYPE;
typedef uint32_t D3DTEXTURESTAGESTATETYPE;
typedef uint32_t D3DTRANSFORMSTATETYPE;
typedef uint32_t D3DPRIMITIVETYPE;
typedef uint32_t D3DPOOL;
typedef uint32_t D3DMULTISAMPLE_TYPE;
typedef uint32_t D3DSWAPEFFECT;
typedef uint32_t D3DRESOURCETYPE;

// Packs four characters with the first in the lowest byte, so 'D','X','T','1' (0x44, 0x58, 0x54,
// 0x31) gives 0x31545844. The casts to uint8_t keep a negative char from sign-extending over the
// bytes above it.
constexpr D3DFORMAT MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// Of the formats listed here, Device::CreateTexture accepts this one and D3DFMT_X8R8G8B8; others,
// the DXT codes among them, get D3DERR_INVALIDCALL.
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
constexpr D3DFORMAT D3DFMT_P8 = 41;
constexpr D3DFORMAT D3DFMT_L8 = 50;
constexpr D3DFORMAT D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr D3DFORMAT D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');
constexpr D3DFORMAT D3DFMT_D16 = 80;
// The two index formats are values for DrawIndexedPrimitiveUP, which refuses any other format.
// They are not texture formats.
constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
constexpr D3DFORMAT D3DFMT_INDEX32 = 102;

constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;

// Single bits, meant to be ORed together into CreateDevice's behaviorFlags.
constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x00000002;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x00000004;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x00000010;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;

constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY_VSYNC = 4;
constexpr UINT D3DPRESENT_RATE_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;

constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
// The highest pool number. CreateTexture checks its pool argument with pool > D3DPOOL_SCRATCH, so
// a pool numbered above this one needs that check changed too.
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;

// Bits that can be combined in one Clear call. Device::Clear needs at least one of them and
// refuses any bit outside these three.
constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

// Render states (D3D8 numbering).
constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
// Render state numbers index DeviceState::renderState directly. The numbering has gaps, 11 to 13
// for example, and SetRenderState accepts and stores those as well, since it checks only for 0 and
// for D3DRS_COUNT.
constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
constexpr D3DRENDERSTATETYPE D3DRS_LINEPATTERN = 10;
constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
constexpr D3DRENDERSTATETYPE D3DRS_ZVISIBLE = 30;
constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
constexpr D3DRENDERSTATETYPE D3DRS_EDGEANTIALIAS = 40;
constexpr D3DRENDERSTATETYPE D3DRS_ZBIAS = 47;
constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
// The colour that a texture stage reads when one of its arguments is D3DTA_TFACTOR.
constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
// The wrap states are consecutive, one for each texture coordinate set, so set n is D3DRS_WRAP0 +
// n: set 3 is 131, and set 7 is the 135 below.
constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
constexpr D3DRENDERSTATETYPE D3DRS_WRAP7 = 135;
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
// The four material source states take D3DMCS_ values, choosing between the material and one of
// the two vertex colours.
constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
constexpr D3DRENDERSTATETYPE D3DRS_SOFTWAREVERTEXPROCESSING = 153;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MIN = 155;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = 156;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALEENABLE = 157;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_A = 158;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_B = 159;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALE_C = 160;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
constexpr D3DRENDERSTATETYPE D3DRS_PATCHEDGESTYLE = 163;
constexpr D3DRENDERSTATETYPE D3DRS_PATCHSEGMENTS = 164;
constexpr D3DRENDERSTATETYPE D3DRS_DEBUGMONITORTOKEN = 165;
constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MAX = 166;
constexpr D3DRENDERSTATETYPE D3DRS_INDEXEDVERTEXBLENDENABLE = 167;
// A mask with one bit per channel: red 1, green 2, blue 4, alpha 8. The default 0xF writes all
// four.
constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
constexpr D3DRENDERSTATETYPE D3DRS_TWEENFACTOR = 170;
constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
constexpr D3DRENDERSTATETYPE D3DRS_POSITIONORDER = 172;
constexpr D3DRENDERSTATETYPE D3DRS_NORMALORDER = 173;
// One past the highest render state number.
constexpr uint32_t D3DRS_COUNT = 174;

constexpr DWORD D3DZB_FALSE = 0;
constexpr DWORD D3DZB_TRUE = 1;
constexpr DWORD D3DZB_USEW = 2;
constexpr DWORD D3DFILL_POINT = 1;
constexpr DWORD D3DFILL_WIREFRAME = 2;
constexpr DWORD D3DFILL_SOLID = 3;
constexpr DWORD D3DSHADE_FLAT = 1;
constexpr DWORD D3DSHADE_GOURAUD = 2;
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;
// Shared by the depth, alpha and stencil tests. Each value is 1 plus a mask of less (1), equal (2)
// and greater (4): LESSEQUAL is 1 + 1 + 2 = 4 and ALWAYS is 1 + 7 = 8. Zero is not a comparison,
// so a zero-filled state needs its functions written explicitly.
constexpr DWORD D3DCMP_NEVER = 1;
constexpr DWORD D3DCMP_LESS = 2;
constexpr DWORD D3DCMP_EQUAL = 3;
constexpr DWORD D3DCMP_LESSEQUAL = 4;
constexpr DWORD D3DCMP_GREATER = 5;
constexpr DWORD D3DCMP_NOTEQUAL = 6;
constexpr DWORD D3DCMP_GREATEREQUAL = 7;
constexpr DWORD D3DCMP_ALWAYS = 8;
// The factors start at 1, so D3DBLEND_ZERO is not 0. A cleared blend state would hold no valid
// factor, which is why the defaults set both source and destination.
constexpr DWORD D3DBLEND_ZERO = 1;
constexpr DWORD D3DBLEND_ONE = 2;
constexpr DWORD D3DBLEND_SRCCOLOR = 3;
constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
constexpr DWORD D3DBLEND_SRCALPHA = 5;
constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
constexpr DWORD D3DBLEND_DESTALPHA = 7;
constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
constexpr DWORD D3DBLEND_DESTCOLOR = 9;
constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;
constexpr DWORD D3DBLEND_SRCALPHASAT = 11;
constexpr DWORD D3DBLEND_BOTHSRCALPHA = 12;
constexpr DWORD D3DBLEND_BOTHINVSRCALPHA = 13;
constexpr DWORD D3DBLENDOP_ADD = 1;
constexpr DWORD D3DMCS_MATERIAL = 0;
constexpr DWORD D3DMCS_COLOR1 = 1;
constexpr DWORD D3DMCS_COLOR2 = 2;
constexpr DWORD D3DFOG_NONE = 0;
constexpr DWORD D3DVBF_DISABLE = 0;

// Texture stage states (D3D8 numbering).
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
// Stage state numbers index the inner array of DeviceState::stageState. Number 12 has no name
// here, yet SetTextureStageState accepts it, because it checks only for 0 and for D3DTSS_COUNT.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT00 = 7;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT01 = 8;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT10 = 9;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT11 = 10;
// The low 16 bits pick a coordinate set of the vertex. The high bits may hold a D3DTSS_TCI_ value,
// which generates the coordinates from camera-space data instead.
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ADDRESSU = 13;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ADDRESSV = 14;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BORDERCOLOR = 15;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MAGFILTER = 16;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MINFILTER = 17;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MIPFILTER = 18;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MIPMAPLODBIAS = 19;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MAXMIPLEVEL = 20;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_MAXANISOTROPY = 21;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLSCALE = 22;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLOFFSET = 23;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ADDRESSW = 25;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
// One past the highest texture stage state number.
constexpr uint32_t D3DTSS_COUNT = 29;
constexpr uint32_t D3DMAXTEXTURESTAGES = 8;

// Disabling a stage's colour operation ends the chain: that stage and the ones after it do not
// contribute. The value is 1, so 0 is not a way to switch a stage off.
constexpr DWORD D3DTOP_DISABLE = 1;
constexpr DWORD D3DTOP_SELECTARG1 = 2;
constexpr DWORD D3DTOP_SELECTARG2 = 3;
constexpr DWORD D3DTOP_MODULATE = 4;
// Multiplies and then doubles, so two halves give 0.5 * 0.5 * 2 = 0.5 rather than 0.25. MODULATE4X
// quadruples the product.
constexpr DWORD D3DTOP_MODULATE2X = 5;
constexpr DWORD D3DTOP_MODULATE4X = 6;
constexpr DWORD D3DTOP_ADD = 7;
constexpr DWORD D3DTOP_ADDSIGNED = 8;

// The low four bits name the source, and the two modifier bits above may be ORed on. 0x12 is the
// texture inverted (D3DTA_TEXTURE with D3DTA_COMPLEMENT), so mask with this before comparing an
// argument with a source.
constexpr DWORD D3DTA_SELECTMASK = 0x0000000F;
constexpr DWORD D3DTA_DIFFUSE = 0x00000000;
constexpr DWORD D3DTA_CURRENT = 0x00000001;
constexpr DWORD D3DTA_TEXTURE = 0x00000002;
constexpr DWORD D3DTA_TFACTOR = 0x00000003;
constexpr DWORD D3DTA_SPECULAR = 0x00000004;
constexpr DWORD D3DTA_TEMP = 0x00000005;
constexpr DWORD D3DTA_COMPLEMENT = 0x00000010;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x00000020;

// As the mip filter, NONE means the largest level alone is sampled; the defaults use it there and
// POINT for the other two filters.
constexpr DWORD D3DTEXF_NONE = 0;
constexpr DWORD D3DTEXF_POINT = 1;
constexpr DWORD D3DTEXF_LINEAR = 2;
constexpr DWORD D3DTEXF_ANISOTROPIC = 3;
constexpr DWORD D3DTEXF_FLATCUBIC = 4;
constexpr DWORD D3DTEXF_GAUSSIANCUBIC = 5;

constexpr DWORD D3DTADDRESS_WRAP = 1;
constexpr DWORD D3DTADDRESS_MIRROR = 2;
constexpr DWORD D3DTADDRESS_CLAMP = 3;
constexpr DWORD D3DTADDRESS_BORDER = 4;
constexpr DWORD D3DTADDRESS_MIRRORONCE = 5;

constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000000;
constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x00010000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x00020000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x00030000;

constexpr DWORD D3DTTFF_DISABLE = 0;
constexpr DWORD D3DTTFF_COUNT1 = 1;
constexpr DWORD D3DTTFF_COUNT2 = 2;
constexpr DWORD D3DTTFF_COUNT3 = 3;
constexpr DWORD D3DTTFF_COUNT4 = 4;
// A flag on top of the count, not a count itself: projected three-component coordinates are 256 |
// 3 = 259.
constexpr DWORD D3DTTFF_PROJECTED = 256;

// Transforms.
constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE7 = 23;
// Index 0 gives 256, the same as D3DTS_WORLD. The front end stores just that one world matrix, so
// SetTransform refuses index 1 (257) and above.
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(uint32_t index) { return index + 256; }
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;

// Primitives.
constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
// The point and line types exist as values, but the front end's draw calls accept triangle lists,
// strips and fans only.
constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

// Flexible vertex format bits.
constexpr DWORD D3DFVF_XYZ = 0x002;
// The position is already in screen space, with the reciprocal of w as a fourth float. It replaces
// D3DFVF_XYZ; LayoutOf refuses a format with both bits or neither.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_PSIZE = 0x020;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
// Bits 8 to 11 of a vertex format hold the number of coordinate sets, so this is a count of 1, not
// an independent flag. LayoutOf understands no more than one set, of two floats.
constexpr DWORD D3DFVF_TEX1 = 0x100;

constexpr DWORD D3DLOCK_READONLY = 0x00000010;

// ---------------------------------------------------------------------------
// Structures.
struct D3DMATRIX {
  // Both views name the same 16 floats, row by row: _43 is m[3][2]. Direct3D multiplies row
  // vectors from the left, so a translation sits in _41, _42 and _43.
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT FullScreen_PresentationInterval;
};

// The right and bottom edges are exclusive: {0, 0, 640, 480} covers 640 by 480 pixels, and a
// rectangle with x1 equal to x2 is empty. Signed, so a rectangle may begin left of or above the
// target and be clipped.
struct D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
};

struct D3DVIEWPORT8 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};

struct D3DLOCKED_RECT {
  // Bytes from one row to the next, not pixels. For a locked part of a level it is still the pitch
  // of the whole level, so step rows by Pitch and not by the width of the part.
  int Pitch;
  void* pBits;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  UINT Width;
  UINT Height;
};

// ---------------------------------------------------------------------------
// Interfaces.
typedef unsigned long ULONG;

// Declared ahead because the texture interface hands out its device before the device interface is
// defined.
class IDirect3DDevice8;

// Textures. Every level's texels stay in memory for the life of the object;
// both backends read them from here. Formats a texture can be created in:
// D3DFMT_A8R8G8B8 and D3DFMT_X8R8G8B8 (32-bit pixels 0xAARRGGBB, rows top
// down). D3DX decodes every file format into one of these.
class IDirect3DBaseTexture8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
  virtual DWORD GetLevelCount() = 0;

 protected:
  // Protected, so a caller cannot delete through the interface and has to give objects up with
  // Release. The device and IDirect3D8 interfaces do the same.
  virtual ~IDirect3DBaseTexture8() = default;
};

class IDirect3DTexture8 : public IDirect3DBaseTexture8 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DDevice8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // Zero levels asks for the full chain down to 1 by 1, and a count larger than that chain is cut
  // to it. On success the caller owns one reference.
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture) = 0;

  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                          const RGNDATA* dirtyRegion) = 0;

  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                       DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                       DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
  // The returned texture carries a reference of its own, which the caller must release; an empty
  // stage gives null and D3D_OK.
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
  // A fixed-function vertex format (FVF code); programmable shaders are not offered.
  virtual HRESULT SetVertexShader(DWORD handle) = 0;
  virtual HRESULT GetVertexShader(DWORD* handle) = 0;

  // The vertices stay in the caller's memory and are passed on by pointer, so they need to remain
  // valid only for the duration of the call.
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                  const void* vertexData, UINT vertexStride) = 0;
  // vertexData points at vertex 0, not at minVertexIndex. The indices used must lie in the range
  // of numVertexIndices vertices starting at minVertexIndex.
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                         UINT numVertexIndices, UINT primitiveCount,
                                         const void* indexData, D3DFORMAT indexFormat,
                                         const void* vertexData, UINT vertexStride) = 0;

 protected:
  virtual ~IDirect3DDevice8() = default;
};

class IDirect3D8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                               IDirect3DDevice8** returnedDevice) = 0;

 protected:
  virtual ~IDirect3D8() = default;
};

// Null when sdkVersion is not D3D_SDK_VERSION.
IDirect3D8* Direct3DCreate8(UINT sdkVersion);
