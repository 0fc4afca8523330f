// The PNG reader the tests use to look at the tools' output, and the PNG
// writer behind ZORVI_FRAME_DIR: compiled once, in zorvi_test_stb, for
// every test program that needs them.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
