// What the start-up says about content that is not where the program reads
// it, before anything loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/demo_app.h"

namespace fs = std::filesystem;

namespace {

std::string ReportIn(const fs::path& dir, const char* buildDataDir) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  testing::internal::CaptureStderr();
  ReportMissingContent(buildDataDir);
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(old);
  return err;
}

TEST(ContentCheck, OneLineWithoutADataFolderOneLinePerMissingFileNothingWhenComplete) {
  const fs::path dir = fs::temp_directory_path() / ("zorvi-content-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string canonicalDir = fs::canonical(dir).string();

  // Started from the wrong folder: where it is, and where the data is.
  EXPECT_EQ(ReportIn(dir, "/some/build/./data"),
            "zorvi: no data folder in " + canonicalDir +
                ": the program reads its content from ./data, which the build wrote to "
                "/some/build/data; start it from /some/build. Without it the run is black and "
                "silent, on the wall clock\n");

  fs::copy(ZORVI_DATA_DIR, dir / "data");
  EXPECT_EQ(ReportIn(dir, ZORVI_DATA_DIR), "") << "nothing missing, and no \"j\" is not news";

  // Each missing file once, though two mesh entries name the torus.
  for (const char* name : {"grid.bmp", "torus.j!", "zorvi.xm"}) fs::remove(dir / "data" / name);
  EXPECT_EQ(ReportIn(dir, ZORVI_DATA_DIR),
            "zorvi: missing ./data/grid.bmp: the layers that show it are drawn untextured\n"
            "zorvi: missing ./data/torus.j!: the torus is not drawn\n"
            "zorvi: missing ./data/zorvi.xm: no music; the clock runs on wall time, silently\n");
  fs::remove_all(dir);
}

}  // namespace
