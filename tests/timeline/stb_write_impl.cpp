// The PNG writer behind ZORVI_FRAME_DIR.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
