// The texture table over the generated data, run in a scratch working
// directory on a headless device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "assets/texture_table.h"
#include "platform/d3d8/device.h"

namespace fs = std::filesystem;

namespace {

class TextureTableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    zd3d::DeviceOptions options;
    options.threads = 1;
    ASSERT_EQ(zd3d::CreateHeadlessDevice(options, &device_), D3D_OK);
    old_ = fs::current_path();
    // One folder per test process: CTest runs the cases in parallel.
    dir_ = fs::temp_directory_path() /
           ("zorvi-texture-table-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    for (const char* name : TextureFileNames) {
      const fs::path source = fs::path(ZORVI_DATA_DIR) / fs::path(name).filename();
      if (std::string(name) != "j") fs::copy_file(source, dir_ / "data" / source.filename());
    }
    fs::current_path(dir_);
  }
  void TearDown() override {
    for (IDirect3DTexture8* t : table_.textures)
      if (t) t->Release();
    device_->Release();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  IDirect3DDevice8* device_ = nullptr;
  TextureTable table_{};
  fs::path old_, dir_;
};

TEST_F(TextureTableFiles, RemovedFileEmptiesOnlyItsSlot) {
  fs::remove("data/grid.bmp");
  testing::internal::CaptureStderr();
  table_.Load(device_);
  const std::string err = testing::internal::GetCapturedStderr();
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) {
    const bool expected = s != 3 && s < 20;  // no "j" here either
    EXPECT_EQ(table_[s] != nullptr, expected) << "slot " << s;
  }
  EXPECT_NE(err.find("./data/grid.bmp"), std::string::npos);
}

TEST_F(TextureTableFiles, FileJFillsSlots20To24WithSeparateTextures) {
  fs::copy_file("data/torus2.bmp", "j");
  table_.Load(device_);
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) ASSERT_NE(table_[s], nullptr) << "slot " << s;
  for (TextureSlot a = 20; a < 25; ++a)
    for (TextureSlot b = a + 1; b < 25; ++b) EXPECT_NE(table_[a], table_[b]);
  const zd3d::Texture* first = zd3d::AsTexture(table_[20]);
  for (TextureSlot s = 21; s < 25; ++s) {
    const zd3d::Texture* t = zd3d::AsTexture(table_[s]);
    EXPECT_NE(t->Id(), first->Id());
    EXPECT_EQ(t->Source(), "j");
    ASSERT_EQ(t->Levels().size(), first->Levels().size());
    EXPECT_EQ(t->Levels()[0].texels, first->Levels()[0].texels);
  }
}

TEST_F(TextureTableFiles, NoDataFolderLeavesEverySlotEmpty) {
  fs::remove_all("data");
  testing::internal::CaptureStderr();
  table_.Load(device_);
  testing::internal::GetCapturedStderr();
  for (TextureSlot s = 0; s < TextureSlotCount; ++s) EXPECT_EQ(table_[s], nullptr) << "slot " << s;
}

}  // namespace
