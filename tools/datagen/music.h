// The music module of the demo, composed by the program.
#pragma once

#include <string>

// Writes the XM module to `path`. False, with the reason in *error, on failure.
bool WriteMusic(const std::string& path, std::string* error);
