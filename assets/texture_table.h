// The built-in manifest of texture files and the table of loaded textures.
#pragma once

#include "platform/d3d8/d3d8.h"

typedef int TextureSlot;  // 0 to 24
constexpr int TextureSlotCount = 25;

// Every slot by the file it is loaded from (TextureFileNames), the one place
// the drawing code takes slot numbers from.
constexpr TextureSlot Torus2Slot = 0;      // the torus's second pass
constexpr TextureSlot Torus1Slot = 1;      // the torus's first pass
constexpr TextureSlot BalphaSlot = 2;
constexpr TextureSlot GridSlot = 3;        // the tunnel's walls
constexpr TextureSlot AlkuSlot = 4;
constexpr TextureSlot ZorvidemoSlot = 5;
constexpr TextureSlot Zorvidemo2Slot = 6;
// The opening's carousel shows slots 7, 8 and 9, chosen by number.
constexpr TextureSlot FirstPhotographSlot = 7;  // apina1, then apina3, apina2
constexpr TextureSlot LuuSlot = 10;
constexpr TextureSlot StarsSlot = 11;
constexpr TextureSlot OlutSlot = 12;
constexpr TextureSlot PirxoSlot = 13;
constexpr TextureSlot KaljaaSlot = 14;
constexpr TextureSlot QuoteSlot = 15;
constexpr TextureSlot ZorviSlot = 16;
constexpr TextureSlot WaterSlot = 17;      // the water layers and the late tunnel
constexpr TextureSlot Zorvi1Slot = 18;
constexpr TextureSlot CreditsSlot = 19;
constexpr TextureSlot FirstSpareSlot = 20;  // 20 to 24: the spare file

extern const char* const TextureFileNames[TextureSlotCount];
// The file of slots 20 to 24, in the working directory itself. It is not
// part of the content: when it does not exist those slots stay empty.
constexpr char SpareTextureFileName[] = "j";

struct TextureTable {
  IDirect3DTexture8* textures[TextureSlotCount];  // null: empty slot

  // Loads every slot from its file, in slot order; a file that does not load
  // leaves its slot empty. Returns 0.
  int Load(IDirect3DDevice8* device);
  IDirect3DTexture8* operator[](TextureSlot slot) const { return textures[slot]; }
};

extern TextureTable textureTable;
