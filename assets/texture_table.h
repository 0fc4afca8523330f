// The built-in manifest of texture files and the table of loaded textures.
#pragma once

#include "platform/d3d8/d3d8.h"

typedef int TextureSlot;  // 0 to 24
constexpr int TextureSlotCount = 25;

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
