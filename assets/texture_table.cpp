/*
 * Fills the shared texture table by walking a fixed list of paths, relative to the working
 * directory, with the device it is handed. A slot number is simply a position in that list.
 */
#include "assets/texture_table.h"

#include "platform/d3dx/d3dx8.h"

// Order matters: grid.bmp is slot 3, and inserting a name before it would shift it to 4.
const char* const TextureFileNames[TextureSlotCount] = {
    "./data/torus2.bmp",    "./data/torus1.bmp", "./data/balpha.dds",    "./data/grid.bmp",
    "./data/alku.bmp",      "./data/zorvidemo.bmp", "./data/zorvidemo2.bmp", "./data/apina1.bmp",
    "./data/apina3.bmp",    "./data/apina2.bmp", "./data/luu.dds",       "./data/stars.bmp",
    "./data/olut.dds",      "./data/pirxo.dds",  "./data/kaljaa.bmp",    "./data/quote.dds",
    "./data/zorvi.bmp",     "./data/water.bmp",  "./data/zorvi1.bmp",    "./data/credits.bmp",
    SpareTextureFileName,   SpareTextureFileName, SpareTextureFileName, SpareTextureFileName,
    SpareTextureFileName,
};

TextureTable textureTable;

int TextureTable::Load(IDirect3DDevice8* device) {
  // One slot's failure leaves that slot empty and the others loading.
  for (TextureSlot slot = 0; slot < TextureSlotCount; ++slot)
    D3DXCreateTextureFromFileA(device, TextureFileNames[slot], &textures[slot]);
  return 0;
}
