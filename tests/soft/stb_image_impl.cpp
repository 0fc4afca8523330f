// The PNG reader the replay tests use to look at the tool's output.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
