// The platform's switches, as the environment sets them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/settings.h"

namespace {

// ReadSettings is called again after each change of the environment, so it has to read the
// variables afresh instead of keeping the first answer.
TEST(Settings, EachSwitchFromTheEnvironment) {
  const char* const names[] = {"ZORVI_DEVICE", "ZORVI_RESOLUTION", "ZORVI_VSYNC",
                               "ZORVI_SOFT_SIMD", "ZORVI_GL_CLIP_CONTROL", "ZORVI_TRACE"};
  // Values left over from the shell that starts the tests would otherwise pass for defaults in the
  // checks below.
  for (const char* n : names) unsetenv(n);
  const platform::Settings unset = platform::ReadSettings();
  EXPECT_EQ(unset.device, "auto");
  EXPECT_FALSE(unset.windowResolution);
  EXPECT_TRUE(unset.vsync);
  EXPECT_EQ(unset.softKernels, "");
  EXPECT_TRUE(unset.glClipControl);
  EXPECT_EQ(unset.trace, "");

  // A row sets one variable, and its captureless lambda, stored as a plain function pointer, looks
  // at the one field that should follow. An empty ZORVI_DEVICE has to give "auto", just as an
  // unset one does.
  struct Case {
    const char* name;
    const char* value;
    bool (*holds)(const platform::Settings&);
  } cases[] = {
      {"ZORVI_DEVICE", "gl", [](const platform::Settings& s) { return s.device == "gl"; }},
      {"ZORVI_DEVICE", "", [](const platform::Settings& s) { return s.device == "auto"; }},
      {"ZORVI_RESOLUTION", "window", [](const platform::Settings& s) { return s.windowResolution; }},
      {"ZORVI_RESOLUTION", "back buffer", [](const platform::Settings& s) { return !s.windowResolution; }},
      {"ZORVI_VSYNC", "0", [](const platform::Settings& s) { return !s.vsync; }},
      {"ZORVI_VSYNC", "1", [](const platform::Settings& s) { return s.vsync; }},
      {"ZORVI_SOFT_SIMD", "sse", [](const platform::Settings& s) { return s.softKernels == "sse"; }},
      {"ZORVI_GL_CLIP_CONTROL", "0", [](const platform::Settings& s) { return !s.glClipControl; }},
      {"ZORVI_GL_CLIP_CONTROL", "1", [](const platform::Settings& s) { return s.glClipControl; }},
      {"ZORVI_TRACE", "/tmp/t.trace", [](const platform::Settings& s) { return s.trace == "/tmp/t.trace"; }},
  };
  // The variable is removed again after its row, so "gl" from the first row cannot reach the later
  // ones.
  for (const Case& c : cases) {
    setenv(c.name, c.value, 1);
    EXPECT_TRUE(c.holds(platform::ReadSettings())) << c.name << "=" << c.value;
    unsetenv(c.name);
  }
}

}  // namespace
