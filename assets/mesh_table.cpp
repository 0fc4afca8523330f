// Placeholder until the mesh loader lands: both meshes stay empty.
#include "assets/mesh_table.h"

const char* const MeshFileNames[MeshCount] = {"./data/torus.j!", "./data/torus.j!"};

MeshTable meshTable;

int MeshTable::Load() { return 0; }
