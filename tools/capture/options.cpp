/*
 * Turns the command line into a checked Options, and holds the picture geometry, the word
 * splitting and the help text that go with it. ParseOptions hands each argument to TakeArgument,
 * which looks up a setter by name and runs it on the value. The setters write into one shared
 * Parsed, through pointers that are good only while that call runs. Checks between options wait
 * until the last argument has been read, so the options may come in any order. A failure leaves
 * its message in *error, and *out is written only on success.
 */
#include "tools/capture/options.h"

#include <cctype>
#include <cstdint>
#include <functional>

#include "platform/d3d8/backends.h"
#include "tools/capture/ffmpeg.h"

namespace tools::capture {
namespace {

// Only `s` is lowered before comparing, so `suffix` has to be given in lower case: "A.MKV" matches
// ".mkv", but nothing would match ".MKV".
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
// SetterFor finds these rows by name, so a new row is accepted without further parsing code.
// `what` completes the message "--wav needs a file name". CheckOutputs lists the output fields by
// hand and has to learn of a new output separately.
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

// Returns false in every case, so a caller can set the message and leave in one statement.
bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

// What the arguments say so far, and whether they named the range's ends.
struct Parsed {
  Options o;
  // These record that an option was typed, which its value cannot show: "--from 0" leaves the same
  // value as no --from at all, yet CheckTimes must refuse it next to --at.
  bool fromGiven = false, toGiven = false, aspectGiven = false;
};

// The largest side --size takes.
constexpr unsigned kMaxSide = 8192;

// "WIDTHxHEIGHT", each side 1 to kMaxSide pixels.
bool ParseSize(const std::string& v, unsigned* width, unsigned* height, std::string* error) {
  const size_t x = v.find('x');
  auto side = [](const std::string& digits, unsigned* out) {
    // Five digits keep std::stoul far from overflow. A side such as 99999 passes here, so that the
    // kMaxSide test below can refuse it with a more exact message.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    *out = unsigned(std::stoul(digits));
    return true;
  };
  // The missing 'x' is tested first, because both substr calls rely on a real position. A second
  // 'x', as in "1x2x3", ends up among the height's characters and fails the digit test.
  if (x == std::string::npos || !side(v.substr(0, x), width) || !side(v.substr(x + 1), height))
    return Fail(error, "--size: " + Quoted(v) + " is not a size in pixels (like 1920x1080)");
  // Zero cannot be let through as a size: Options::Sized reads a width of 0 as no --size given.
  if (*width == 0 || *height == 0)
    return Fail(error, "--size " + v + ": a side of 0 pixels");
  if (*width > kMaxSide || *height > kMaxSide)
    return Fail(error, "--size " + v + ": at most " + std::to_string(kMaxSide) + " pixels a side");
  return true;
}

// One argument: "--name=value" carries its value, other options take the
// next argument.
struct Argument {
  std::string name, value;
  bool inlineValue = false;
};

Argument SplitArgument(const std::string& arg) {
  Argument a{arg, "", false};
  // Only names with two dashes are split, so "-h=1" stays whole and ends as an unknown option. The
  // cut is at the first '=', which leaves later ones in the value: "--data=a=b" gives the value
  // "a=b".
  if (a.name.rfind("--", 0) == 0) {
    if (size_t eq = a.name.find('='); eq != std::string::npos) {
      a.value = a.name.substr(eq + 1);
      a.name.resize(eq);
      a.inlineValue = true;
    }
  }
  return a;
}

// Flags take no value.
bool IsFlag(const std::string& name) {
  // Keep this list in step with SetFlag, whose last branch treats any name it does not test for as
  // a request for help.
  return name == "--help" || name == "-h" || name == "--null" || name == "--quiet";
}

void SetFlag(const std::string& name, Options* o) {
  if (name == "--null")
    o->null = true;
  else if (name == "--quiet")
    o->quiet = true;
  else
    o->help = true;
}

// Sets an option from its value; false with *error when the value is wrong.
using Setter = std::function<bool(const std::string&)>;

// The name is captured by copy, while `target` and `error` stay pointers, so both must still exist
// when the setter is called.
Setter TimeSetter(const std::string& name, Seconds* target, std::string* error) {
  return [name, target, error](const std::string& v) {
    if (!ParseSeconds(v, target))
      return Fail(error, name + ": " + Quoted(v) + " is not a time in seconds (like 94.5)");
    return true;
  };
}

// The setters of --fps and of the options that are times; empty for others.
Setter FrameSetter(const std::string& name, Parsed* p, std::string* error) {
  Options& o = p->o;
  if (name == "--fps") {
    return [&o, error](const std::string& v) {
      std::string why;
      if (!ParseFrameRate(v, &o.fps, &why)) return Fail(error, "--fps: " + Quoted(v) + ": " + why);
      return true;
    };
  }
  if (name == "--from") {
    // Set as soon as the setter is looked up, before the value is read. That is harmless, as a
    // missing or wrong value ends the whole parse.
    p->fromGiven = true;
    return TimeSetter(name, &o.from, error);
  }
  if (name == "--to") {
    p->toGiven = true;
    return TimeSetter(name, &o.to, error);
  }
  if (name == "--at") {
    return [&o, name, error](const std::string& v) {
      // The time goes into a local first, so `o.at` holds a value only after a good parse. Its
      // mere presence switches the later checks from a range to one frame.
      Seconds t;
      if (!TimeSetter(name, &t, error)(v)) return false;
      o.at = t;
      return true;
    };
  }
  if (name == "--every") return TimeSetter(name, &o.every, error);
  return {};
}

// The setter of option `name`; empty, with *error, when there is no such
// option.
Setter SetterFor(const std::string& name, Parsed* p, std::string* error) {
  Options& o = p->o;
  // FrameSetter leaves *error alone when it does not know the name, so the search can go on below;
  // only the end of this function reports an unknown name.
  if (Setter set = FrameSetter(name, p, error)) return set;
  if (const TextOption* t = FindTextOption(name)) {
    // The member pointer is resolved here into the address of one string: for "--wav", `target` is
    // the address of p->o.wav.
    return [name, target = &(o.*(t->field)), what = t->what, error](const std::string& v) {
      // An empty string in Options means that the output was not asked for, so "--png=" would
      // otherwise pass without any effect.
      if (v.empty()) return Fail(error, name + " needs " + what);
      *target = v;
      return true;
    };
  }
  if (name == "--ffmpeg-args") {
    // An empty value is accepted here. It gives no words but still sets ffmpegArgsGiven, so
    // CheckSize looks at that empty list and not at the default encoder settings.
    return [&o](const std::string& v) {
      o.ffmpegArgs = SplitWords(v);
      o.ffmpegArgsGiven = true;
      return true;
    };
  }
  if (name == "--device") {
    return [&o, error](const std::string& v) {
      if (!platform::d3d8::IsBackendName(v))
        return Fail(error, "--device: " + Quoted(v) + " is not a device (" +
                               platform::d3d8::BackendNames() + ")");
      o.device = v;
      return true;
    };
  }
  if (name == "--size") {
    return [&o, error](const std::string& v) { return ParseSize(v, &o.width, &o.height, error); };
  }
  if (name == "--aspect") {
    return [p, error](const std::string& v) {
      if (v != "fill" && v != "keep")
        return Fail(error, "--aspect: " + Quoted(v) + " is not fill or keep");
      p->o.keepAspect = v == "keep";
      // Lets CheckSize refuse --aspect without --size even for "fill", which leaves keepAspect at
      // its default.
      p->aspectGiven = true;
      return true;
    };
  }
  if (name == "--threads") {
    return [&o, error](const std::string& v) {
      // The limit of three digits is checked before std::stoi runs, so the conversion can neither
      // throw nor overflow; 257 to 999 are then refused by value.
      bool digits = !v.empty() && v.size() <= 3;
      for (char c : v) digits = digits && c >= '0' && c <= '9';
      if (!digits || std::stoi(v) > 256)
        return Fail(error, "--threads: " + Quoted(v) +
                               " is not a thread count (0 for one per core, or 1 to 256)");
      o.threads = std::stoi(v);
      return true;
    };
  }
  *error = name.rfind("-", 0) == 0 ? "unknown option " + name + " (see --help)"
                                   : "unexpected argument " + Quoted(name) + " (see --help)";
  return {};
}

// Takes args[*i] and, for an option that wants one, its value (moving *i on
// past it).
bool TakeArgument(const std::vector<std::string>& args, size_t* i, Parsed* p,
                  std::string* error) {
  Argument a = SplitArgument(args[*i]);
  if (IsFlag(a.name)) {
    if (a.inlineValue) return Fail(error, a.name + " takes no value");
    SetFlag(a.name, &p->o);
    return true;
  }
  // The name is looked up before a value is asked for, so a misspelt option at the end of the line
  // is reported as unknown and not as lacking a value.
  const Setter set = SetterFor(a.name, p, error);
  if (!set) return false;
  if (!a.inlineValue) {
    if (*i + 1 >= args.size()) return Fail(error, a.name + " needs a value");
    // Advances the loop index of ParseOptions, which would otherwise read the value again as an
    // option. The next argument is taken whatever it looks like: after "--png", even "--null" is a
    // file name.
    a.value = args[++*i];
  }
  return set(a.value);
}

// Times against the run, and the range against the frames. With --at,
// `from` becomes that moment.
bool CheckTimes(Parsed* p, std::string* error) {
  Options& o = p->o;
  const std::string run = "outside the run (0 to " + FormatSeconds(kRunEnd) + " s)";
  if (o.at) {
    if (p->fromGiven || p->toGiven)
      return Fail(error, "--at names one frame: it cannot be combined with --from or --to");
    // The end of the run is exclusive for a single frame but allowed as the end of a range: --at
    // 261.5 is refused here, while --to 261.5, the default, passes the test with > below.
    if (Compare(*o.at, kRunEnd) >= 0)
      return Fail(error, "--at " + FormatSeconds(*o.at) + ": " + run);
    o.from = *o.at;
  } else {
    if (Compare(o.from, kRunEnd) >= 0)
      return Fail(error, "--from " + FormatSeconds(o.from) + ": " + run);
    if (Compare(o.to, kRunEnd) > 0) return Fail(error, "--to " + FormatSeconds(o.to) + ": " + run);
    if (Compare(o.from, o.to) >= 0)
      return Fail(error, "--from " + FormatSeconds(o.from) + " is not before --to " +
                             FormatSeconds(o.to));
    // A range can be in order and still fall between two frames. At 60 frames per second, 0.001 to
    // 0.01 s gives frame 1 for both ends, since frame 1 lies at about 0.0167 s, so the half-open
    // range [1, 1) is empty.
    if (FirstFrameFrom(o.from, o.fps) >= FirstFrameFrom(o.to, o.fps))
      return Fail(error, "no frame lies in " + FormatSeconds(o.from) + " to " +
                             FormatSeconds(o.to) + " s at " + FormatFrameRate(o.fps) +
                             " frames per second");
  }
  // ParseSeconds accepts no sign, so zero is the one value left to refuse; FramesAtSteps requires
  // a step above 0.
  if (o.every.num == 0) return Fail(error, "--every must be more than 0 seconds");
  return true;
}

// --size: only on the gl device, and even sides for a video in yuv420p.
bool CheckSize(const Parsed& p, std::string* error) {
  const Options& o = p.o;
  if (!o.Sized()) {
    if (p.aspectGiven) return Fail(error, "--aspect needs --size");
    return true;
  }
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  if (o.device != "gl")
    return Fail(error, "--size " + size +
                           " needs --device gl: the reference device draws the 640x480 back "
                           "buffer exactly, at no other size");
  // yuv420p stores colour at half the width and half the height, so odd sides do not fit it. The
  // words examined are the user's if given, else the defaults for the container, and only a word
  // that is exactly "yuv420p" counts. Other pixel formats may have odd sides.
  if (!o.video.empty() && (o.width % 2 || o.height % 2)) {
    const std::vector<std::string> args =
        o.ffmpegArgsGiven ? o.ffmpegArgs : DefaultEncoderArgs(o.VideoIsMatroska());
    for (const std::string& a : args)
      if (a == "yuv420p")
        return Fail(error, "--size " + size +
                               ": the video's pixel format, yuv420p, needs an even width and "
                               "height");
  }
  return true;
}

// Which outputs go together.
bool CheckOutputs(const Options& o, std::string* error) {
  if (!o.trace.empty() && !o.at) return Fail(error, "--trace records one frame: it needs --at");
  if (!o.sheet.empty() && o.at)
    return Fail(error, "--sheet shows a range: it cannot be combined with --at");
  if (!o.video.empty() && !EndsWithNoCase(o.video, ".mp4") && !EndsWithNoCase(o.video, ".mkv"))
    return Fail(error, "--video " + Quoted(o.video) + ": the name must end in .mp4 or .mkv");
  if (o.ffmpegArgsGiven && o.video.empty()) return Fail(error, "--ffmpeg-args needs --video");
  const bool anyOutput =
      !o.png.empty() || !o.wav.empty() || !o.video.empty() || !o.sheet.empty() || !o.trace.empty();
  // Together with the next test this demands exactly one of the two: --null, or at least one
  // output.
  if (o.null && anyOutput)
    return Fail(error, "--null writes nothing: it cannot be combined with outputs");
  if (!o.null && !anyOutput)
    return Fail(error,
                "nothing to capture: name an output (--png, --wav, --video, --sheet, --trace) or "
                "--null");
  return true;
}

}  // namespace

bool Options::VideoIsMatroska() const { return EndsWithNoCase(video, ".mkv"); }

PictureArea PictureAreaOf(const Options& o) {
  // Without --size the area is the whole 640x480 back buffer, and keepAspect has no effect.
  PictureArea a{0, 0, o.Sized() ? o.width : 640, o.Sized() ? o.height : 480};
  if (!o.Sized() || !o.keepAspect) return a;
  // 4:3, rounded to the nearest pixel.
  if (uint64_t(a.width) * 3 > uint64_t(a.height) * 4) {
    // This is height * 4 / 3 plus one half, rounded down, in integers. For 1920x1080 it is 8643 /
    // 6 = 1440, and the left bar is (1920 - 1440) / 2 = 240 pixels. When the difference is odd,
    // the right bar gets the extra pixel.
    a.width = unsigned((uint64_t(a.height) * 8 + 3) / 6);
    a.x = (o.width - a.width) / 2;
  } else {
    // The same rounding for width * 3 / 4: 1000x1000 gives 6004 / 8 = 750 and a top bar of 125. A
    // frame that is already 4:3 also comes here and keeps its height: 640x480 gives 3844 / 8 =
    // 480, with y = 0.
    a.height = unsigned((uint64_t(a.width) * 6 + 4) / 8);
    a.y = (o.height - a.height) / 2;
  }
  return a;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // Empty words are skipped, so leading blanks and runs of blanks produce nothing: "-crf  0"
      // gives two words.
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built in it.
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to end it, so it is added here.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
  Parsed p;
  // TakeArgument gets the address of `i` because an option may use up two arguments. The first bad
  // argument stops the parse.
  for (size_t i = 0; i < args.size(); ++i)
    if (!TakeArgument(args, &i, &p, error)) return false;
  // Help skips the checks between options, so "--help" alone does not fail for want of an output.
  // A bad argument anywhere on the line is still an error, since all of them have been read by
  // now.
  if (p.o.help) {
    *out = p.o;
    return true;
  }
  // CheckOutputs comes before CheckSize, which picks default encoder settings by the video's
  // ending and so relies on that ending being .mp4 or .mkv. CheckTimes also changes `p`, setting
  // `from` to the --at time.
  if (!CheckTimes(&p, error) || !CheckOutputs(p.o, error) || !CheckSize(p, error)) return false;
  *out = p.o;
  return true;
}

std::string HelpText() {
  // The encoder defaults are spliced into the text from DefaultEncoderArgs, so they follow any
  // change there. The other defaults, such as 60, 261.5 and 10, are typed into the text and must
  // be edited along with options.h.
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
  --size WxH        with --device gl: every output at W x H pixels (like
                    1920x1080), each frame drawn at that size, the 640x480
                    screen stretched over it as over a maximised window. The
                    reference device draws only the 640x480 back buffer.
  --aspect MODE     with --size: fill (the default) stretches the picture over
                    the frame; keep draws it at 4:3, centred between black bars.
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

}  // namespace tools::capture
