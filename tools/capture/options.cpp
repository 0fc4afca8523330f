#include "tools/capture/options.h"

#include <cctype>
#include <functional>

#include "platform/d3d8/backend.h"
#include "tools/capture/ffmpeg.h"
#include "platform/d3d8/backends.h"

namespace zcapture {
namespace {

bool EndsWithNoCase(const std::string& s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i])
      return false;
  return true;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The options whose value is a file or folder name.
struct TextOption {
  const char* name;
  std::string Options::*field;
  const char* what;
};
constexpr TextOption kTextOptions[] = {
    {"--png", &Options::png, "a file name (with --at) or a folder"},
    {"--wav", &Options::wav, "a file name"},
    {"--video", &Options::video, "a file name"},
    {"--sheet", &Options::sheet, "a file name"},
    {"--trace", &Options::trace, "a file name"},
    {"--data", &Options::data, "a folder"},
};

const TextOption* FindTextOption(const std::string& name) {
  for (const TextOption& t : kTextOptions)
    if (name == t.name) return &t;
  return nullptr;
}

}  // namespace

bool Options::VideoIsMatroska() const { return EndsWithNoCase(video, ".mkv"); }

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
  Options o;
  bool fromGiven = false, toGiven = false;
  auto fail = [&](const std::string& what) {
    *error = what;
    return false;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (name.rfind("--", 0) == 0) {
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inlineValue = true;
      }
    }
    // Flags take no value.
    if (name == "--help" || name == "-h" || name == "--null" || name == "--quiet") {
      if (inlineValue) return fail(name + " takes no value");
      if (name == "--null")
        o.null = true;
      else if (name == "--quiet")
        o.quiet = true;
      else
        o.help = true;
      continue;
    }

    using Setter = std::function<bool(const std::string&)>;
    auto time = [&](Seconds* target) -> Setter {
      return [&, target](const std::string& v) {
        if (!ParseSeconds(v, target))
          return fail(name + ": " + Quoted(v) + " is not a time in seconds (like 94.5)");
        return true;
      };
    };
    auto text = [&](std::string* target, const char* what) -> Setter {
      return [&, target, what](const std::string& v) {
        if (v.empty()) return fail(name + " needs " + what);
        *target = v;
        return true;
      };
    };
    Setter set;
    if (name == "--fps") {
      set = [&](const std::string& v) {
        std::string why;
        if (!ParseFrameRate(v, &o.fps, &why)) return fail("--fps: " + Quoted(v) + ": " + why);
        return true;
      };
    } else if (name == "--from") {
      fromGiven = true;
      set = time(&o.from);
    } else if (name == "--to") {
      toGiven = true;
      set = time(&o.to);
    } else if (name == "--at") {
      set = [&](const std::string& v) {
        Seconds t;
        if (!time(&t)(v)) return false;
        o.at = t;
        return true;
      };
    } else if (name == "--every") {
      set = time(&o.every);
    } else if (const TextOption* t = FindTextOption(name)) {
      set = text(&(o.*(t->field)), t->what);
    } else if (name == "--ffmpeg-args") {
      set = [&](const std::string& v) {
        o.ffmpegArgs = SplitWords(v);
        o.ffmpegArgsGiven = true;
        return true;
      };
    } else if (name == "--device") {
      set = [&](const std::string& v) {
        if (!zd3d::IsBackendName(v))
          return fail("--device: " + Quoted(v) + " is not a device (" + zd3d::BackendNames() + ")");
        o.device = v;
        return true;
      };
    } else if (name == "--threads") {
      set = [&](const std::string& v) {
        bool digits = !v.empty() && v.size() <= 3;
        for (char c : v) digits = digits && c >= '0' && c <= '9';
        if (!digits || std::stoi(v) > 256)
          return fail("--threads: " + Quoted(v) +
                      " is not a thread count (0 for one per core, or 1 to 256)");
        o.threads = std::stoi(v);
        return true;
      };
    } else if (name.rfind("-", 0) == 0) {
      return fail("unknown option " + name + " (see --help)");
    } else {
      return fail("unexpected argument " + Quoted(name) + " (see --help)");
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) return fail(name + " needs a value");
      value = args[++i];
    }
    if (!set(value)) return false;
  }
  if (o.help) {
    *out = o;
    return true;
  }

  // Times against the run, and the range against the frames.
  const std::string run = "outside the run (0 to " + FormatSeconds(kRunEnd) + " s)";
  if (o.at) {
    if (fromGiven || toGiven)
      return fail("--at names one frame: it cannot be combined with --from or --to");
    if (Compare(*o.at, kRunEnd) >= 0) return fail("--at " + FormatSeconds(*o.at) + ": " + run);
    o.from = *o.at;
  } else {
    if (Compare(o.from, kRunEnd) >= 0) return fail("--from " + FormatSeconds(o.from) + ": " + run);
    if (Compare(o.to, kRunEnd) > 0) return fail("--to " + FormatSeconds(o.to) + ": " + run);
    if (Compare(o.from, o.to) >= 0)
      return fail("--from " + FormatSeconds(o.from) + " is not before --to " + FormatSeconds(o.to));
    if (FirstFrameFrom(o.from, o.fps) >= FirstFrameFrom(o.to, o.fps))
      return fail("no frame lies in " + FormatSeconds(o.from) + " to " + FormatSeconds(o.to) +
                  " s at " + FormatFrameRate(o.fps) + " frames per second");
  }
  if (o.every.num == 0) return fail("--every must be more than 0 seconds");

  // Which outputs go together.
  if (!o.trace.empty() && !o.at) return fail("--trace records one frame: it needs --at");
  if (!o.sheet.empty() && o.at)
    return fail("--sheet shows a range: it cannot be combined with --at");
  if (!o.video.empty() && !EndsWithNoCase(o.video, ".mp4") && !EndsWithNoCase(o.video, ".mkv"))
    return fail("--video " + Quoted(o.video) + ": the name must end in .mp4 or .mkv");
  if (o.ffmpegArgsGiven && o.video.empty()) return fail("--ffmpeg-args needs --video");
  const bool anyOutput =
      !o.png.empty() || !o.wav.empty() || !o.video.empty() || !o.sheet.empty() || !o.trace.empty();
  if (o.null && anyOutput) return fail("--null writes nothing: it cannot be combined with outputs");
  if (!o.null && !anyOutput)
    return fail(
        "nothing to capture: name an output (--png, --wav, --video, --sheet, --trace) or --null");
  *out = o;
  return true;
}

std::string HelpText() {
  std::string defaults;
  for (const std::string& w : DefaultEncoderArgs(false))
    defaults += (defaults.empty() ? "" : " ") + w;
  return R"(usage: zorvi-capture [options]

Runs the demo on a headless device (no window, no sound device) with its
music clock driven by a frame counter, and writes what it shows: one frame,
numbered frames, the music, a video or a contact sheet. The same command
writes the same bytes on every run and at any thread count. Like the demo it
reads ./data (or --data DIR).

Which frames (times are seconds of music, decimals read exactly: 94.5):
  --fps N | N/D     frame rate, default 60; 60000/1001 is exact. Frame k is
                    at music time k*D/N s; the program reads its clock there
                    as floor(k*D*1000/N) ms.
  --at T            the one frame that a run at --fps shows at T: the last
                    frame at or before T (0 <= T < 261.5).
  --from T --to T   the frames whose times lie in [from, to); default 0 and
                    261.5.

Outputs (several at once are fine):
  --png FILE        with --at: that frame.
  --png DIR         with a range: DIR/frame_NNNNNN.png for every frame, NNNNNN
                    the frame number k (counted from 0 at the start of the
                    music, whatever --from is). DIR is made if missing.
  --wav FILE        the music of those frames, 16-bit stereo at 44100 Hz,
                    rendered offline: exactly the samples of the frames, frame
                    k owning [floor(k*44100*D/N), floor((k+1)*44100*D/N)).
  --video FILE      .mp4 or .mkv: the frames and their music, muxed by the
                    ffmpeg program found on PATH.
  --ffmpeg-args S   ffmpeg's encoder settings instead of the defaults, split
                    at spaces with nothing interpreted (no quotes, no
                    variables). Default (for .mkv with FLAC audio):
                    ")" +
         defaults + R"("
                    Lossless, for instance:
                    "-c:v libx264rgb -crf 0 -c:a flac" or "-c:v ffv1 -c:a flac".
  --sheet FILE      a contact sheet PNG: a small frame every --every seconds
                    of the range, its time written under it.
  --every S         the contact sheet's step, default 10.
  --trace FILE      with --at: the device calls of that frame, preceded by the
                    device state and the textures it starts from, in the
                    trace format that zorvi-replay plays on either device.
  --null            run the frames, write nothing (for timing).

Running:
  --device NAME     the device: soft (the default), gl (OpenGL, headless
                    through EGL) or auto (gl on a graphics processor, else soft).
  --threads N       threads for the device and for PNG encoding; 0, the
                    default, is one per processor it may use.
  --data DIR        the folder of the program's data files (default ./data).
  --quiet           no progress line. Progress (frames, frames per second,
                    time left) is shown only when stderr is a terminal.
  --help            this text.

Cost: every frame from 0 up to the last one written is rendered, also those
before --from or --at, which run without being written: the state the demo
carries from frame to frame (device state, the torus's scrolled texture
coordinates) is then exactly that of a run at this frame rate. So a capture
from T costs the rendering of every frame before T (as --null --to T) plus
that of the frames it writes.

Exit status: 0 done; 2 the command cannot run as given (a bad option, a time
outside the run, no data folder, an output that cannot be written, no ffmpeg,
no font, the device not available); 1 something failed while capturing.
)";
}

}  // namespace zcapture
