// The texture table over the generated data, run in a scratch working
// directory on a headless device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "assets/texture_table.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/backends.h"

namespace fs = std::filesystem;

namespace {

// The manifest: which file fills which slot.
const char* const kSlotFiles[TextureSlotCount] = {
    "./data/torus2.bmp",     // 0
    "./data/torus1.bmp",     // 1
    "./data/balpha.dds",     // 2
    "./data/grid.bmp",       // 3
    "./data/alku.bmp",       // 4
    "./data/zorvidemo.bmp",  // 5
    "./data/zorvidemo2.bmp", // 6
    "./data/apina1.bmp",     // 7
    "./data/apina3.bmp",     // 8
    "./data/apina2.bmp",     // 9
    "./data/luu.dds",        // 10
    "./data/stars.bmp",      // 11
    "./data/olut.dds",       // 12
    "./data/pirxo.dds",      // 13
    "./data/kaljaa.bmp",     // 14
    "./data/quote.dds",      // 15
    "./data/zorvi.bmp",      // 16
    "./data/water.bmp",      // 17
    "./data/zorvi1.bmp",     // 18
    "./data/credits.bmp",    // 19
    "j", "j", "j", "j", "j", // 20 to 24
};

// The table's file names are relative ("./data/...", "j"), so each test works inside its own copy
// of the data; files it removes or adds never touch the build's data folder.
class TextureTableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::d3d8::DeviceOptions options;
    options.threads = 1;
    ASSERT_EQ(platform::d3d8::CreateHeadlessDevice(options, &device_), D3D_OK);
    old_ = fs::current_path();
    // One folder per test process: CTest runs the cases in parallel.
    dir_ = fs::temp_directory_path() /
           ("zorvi-texture-table-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + std::to_string(getpid()));
    // A leftover folder under the same name has to go first: fs::copy without options throws when
    // a target file already exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // All the generated data, whatever the program's own list says.
    fs::copy(ZORVI_DATA_DIR, dir_ / "data");
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Textures are released before the device that made them, and slots that stayed empty hold
    // null.
    for (IDirect3DTexture8* t : table_.textures)
      if (t) t->Release();
    device_->Release();
    // The working directory belongs to the whole process, so it is put back before the folder
    // under it is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Fills table_ and returns what was written to stderr meanwhile; an empty string means a silent
  // load.
  std::string Load() {
    testing::internal::CaptureStderr();
    table_.Load(device_);
    return testing::internal::GetCapturedStderr();
  }
  IDirect3DDevice8* device_ = nullptr;
  TextureTable table_{};
  fs::path old_, dir_;
};

TEST_F(TextureTableFiles, EachSlotHoldsItsOwnFileAndTheSpareSlotsStayQuietlyEmpty) {
  EXPECT_EQ(Load(), "") << "a missing \"j\" says nothing";
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) {
    EXPECT_STREQ(TextureFileNames[s], kSlotFiles[s]) << "slot " << s;
    if (s >= 20) {
      EXPECT_EQ(table_[s], nullptr) << "slot " << s;
      continue;
    }
    ASSERT_NE(table_[s], nullptr) << "slot " << s;
    // Comparing the source name catches two slots with exchanged files, which a null check alone
    // would miss.
    EXPECT_EQ(platform::d3d8::AsTexture(table_[s])->Source(), kSlotFiles[s]) << "slot " << s;
  }
}

TEST_F(TextureTableFiles, RemovedFileEmptiesOnlyItsSlot) {
  fs::remove("data/grid.bmp");
  Load();
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) {
    const bool expected = s != 3 && s < 20;  // no "j" here either
    EXPECT_EQ(table_[s] != nullptr, expected) << "slot " << s;
  }
}

TEST_F(TextureTableFiles, ABadFileIsReportedOnceHoweverManySlotsNameIt) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // Load reads it.
  std::ofstream("j") << "not a picture";
  const std::string err = Load();
  // Five slots name "j", yet one line is expected. Exact equality also shows that the good files
  // of the other twenty slots add no message.
  EXPECT_EQ(err, "texture: j: not a BMP or DDS file; no texture is made from it\n");
  for (TextureSlot s = 20; s < 25; ++s) EXPECT_EQ(table_[s], nullptr) << "slot " << s;
}

TEST_F(TextureTableFiles, FileJFillsSlots20To24WithSeparateTextures) {
  // A valid BMP under a name without an extension: loading has to go by the content, not by the
  // name.
  fs::copy_file("data/torus2.bmp", "j");
  table_.Load(device_);
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) ASSERT_NE(table_[s], nullptr) << "slot " << s;
  // Checks all ten pairs of the five slots, so no two share one texture object.
  for (TextureSlot a = 20; a < 25; ++a)
    for (TextureSlot b = a + 1; b < 25; ++b) EXPECT_NE(table_[a], table_[b]);
  const platform::d3d8::Texture* first = platform::d3d8::AsTexture(table_[20]);
  for (TextureSlot s = 21; s < 25; ++s) {
    const platform::d3d8::Texture* t = platform::d3d8::AsTexture(table_[s]);
    // Different ids with equal texels: the file's picture is held five times over, not shared.
    EXPECT_NE(t->Id(), first->Id());
    EXPECT_EQ(t->Source(), "j");
    ASSERT_EQ(t->Levels().size(), first->Levels().size());
    EXPECT_EQ(t->Levels()[0].texels, first->Levels()[0].texels);
  }
}

TEST_F(TextureTableFiles, NoDataFolderLeavesEverySlotEmpty) {
  // With neither the data folder nor "j" present, Load still has to return normally and leave null
  // in all slots.
  fs::remove_all("data");
  Load();
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) EXPECT_EQ(table_[s], nullptr) << "slot " << s;
}

}  // namespace
