// The page's two sounds, made with Web Audio: the chime of a level bell or a tested break, and the
// alert sound of a fired alert. One audio context for the page, made at the first sound; each tone
// is a sine oscillator through its own gain stage. The context is suspended once its last tone has
// ended and resumed for the next sound: a running context renders silence without end, on a
// thread of its own that takes half a core from the page while a burst of ticks comes in. Any
// failure (no audio device, audio refused) is ignored: the note that goes with a sound shows all
// the same.

// Tones as [frequency in Hz, start after now in s]; the envelope of each: the peak gain, when it
// is reached, when the tone has faded out, and when it stops (s after the tone's start).
export const CHIME = Object.freeze({
  tones: [[1046, 0], [1318, 0.12]], peak: 0.2, rise: 0.02, fall: 0.3, stop: 0.32,
});
export const ALERT_SOUND = Object.freeze({
  tones: [[880, 0], [1175, 0.16], [880, 0.32], [1175, 0.48]], peak: 0.25, rise: 0.02, fall: 0.14, stop: 0.15,
});

const QUIET = 0.0001;

let audio = null;
// Tones started and not ended yet.
let sounding = 0;
// A suspend was asked for after the last tone and no resume since: while it is pending the state
// still reads "running", and the next sound must resume all the same.
let resting = false;

function context() {
  if (audio === null) {
    const Ctx = globalThis.AudioContext ?? globalThis.webkitAudioContext;
    audio = new Ctx();
  }
  // A context made before the user touched the page starts suspended.
  if (audio.state === 'suspended' || resting) {
    resting = false;
    audio.resume().catch(() => {});
  }
  return audio;
}

function toneEnded() {
  sounding--;
  if (sounding > 0) return;
  resting = true;
  audio.suspend().catch(() => {});
}

// The sounds started in this task. The rings of one batch of ticks come in one task, and the same
// sound started again at the same moment only adds an identical copy of it: a louder, clipped
// sound, and in a fast market hundreds of tones for the audio thread to render at once.
const startedThisTask = new Set();

function play(sound) {
  if (startedThisTask.has(sound)) return;
  if (startedThisTask.size === 0) queueMicrotask(() => startedThisTask.clear());
  startedThisTask.add(sound);
  try {
    const ctx = context();
    const now = ctx.currentTime;
    for (const [hz, after] of sound.tones) {
      const start = now + after;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(QUIET, start);
      gain.gain.exponentialRampToValueAtTime(sound.peak, start + sound.rise);
      gain.gain.exponentialRampToValueAtTime(QUIET, start + sound.fall);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.onended = toneEnded;
      osc.start(start);
      osc.stop(start + sound.stop);
      sounding++;
    }
  } catch {
    // no sound here
  }
}

export const playChime = () => play(CHIME);
export const playAlertSound = () => play(ALERT_SOUND);
