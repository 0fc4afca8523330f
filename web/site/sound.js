// The page's side of the program's sound driver (platform/sound/web_audio.cpp):
// the module played by the AudioWorklet build of the same module player the
// native build uses (npm's chiptune3), with the native build's settings
// (played once, stereo separation 100 %, the player's default interpolation),
// and the audible position read from the audio context: its time since the
// module started, less the output's latency.
import { ChiptuneJsPlayer } from './chiptune3/chiptune3.js';

export function makeSound(context) {
  let player = null, startedAt = null, rate = 44100, analyser = null;
  const latency = () => (context ? context.outputLatency || context.baseLatency || 0 : 0);
  // Seconds of music heard.
  const heard = () => (startedAt === null ? 0 : Math.max(0, context.currentTime - startedAt - latency()));
  return {
    open(mixRate) {
      if (!context || context.state === 'closed') return false;
      rate = mixRate;
      return true;
    },
    play(bytes) {
      player = new ChiptuneJsPlayer({ context, repeatCount: 0, stereoSeparation: 100, interpolationFilter: 0 });
      player.gain.connect(context.destination);
      analyser = context.createAnalyser();
      player.gain.connect(analyser);
      player.onInitialized(() => {
        player.play(bytes.buffer);
        startedAt = context.currentTime;
      });
    },
    stop() {
      if (player) player.stop();
    },
    close() {
      if (player) player.stop();
      startedAt = null;
    },
    audibleFrames: () => heard() * rate,
    // For the page: how loud the output is now (root mean square, 0 to 1).
    level() {
      if (!analyser) return 0;
      const samples = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(samples);
      return Math.sqrt(samples.reduce((sum, v) => sum + v * v, 0) / samples.length);
    },
    // For the page: where the module player is in the song, in seconds, as
    // it last said (it says so as it renders, ahead of what is heard by the
    // output's latency), and that latency.
    playerPosition() {
      return player && typeof player.currentTime === 'number' ? player.currentTime : 0;
    },
    latency,
    // For the page: seconds of music heard.
    position: heard,
    context,
  };
}
