import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ALERT_SOUND, CHIME, playAlertSound, playChime } from '../../src/shell/sounds.js';

// An audio context that records what it is asked (calls) and whose tones end when the test says.
// Its state changes when a suspend or resume settles, as in a browser: until then it reads the old
// state.
class FakeContext {
  static made = [];

  constructor() {
    this.state = 'running';
    this.currentTime = 0;
    this.calls = [];
    this.tones = [];
    this.destination = {};
    FakeContext.made.push(this);
  }

  suspend() {
    this.calls.push('suspend');
    return Promise.resolve().then(() => { this.state = 'suspended'; });
  }

  resume() {
    this.calls.push('resume');
    return Promise.resolve().then(() => { this.state = 'running'; });
  }

  createGain() {
    const param = { setValueAtTime() {}, exponentialRampToValueAtTime() {} };
    return { gain: param, connect() {} };
  }

  createOscillator() {
    const osc = {
      type: '',
      frequency: { value: 0 },
      onended: null,
      connect() {},
      start: (when) => {
        osc.startAt = when;
        this.tones.push(osc);
      },
      stop(when) { osc.stopAt = when; },
      end() { osc.onended?.(); },
    };
    return osc;
  }

  // Ends the oldest tones still sounding.
  endTones(count) {
    for (const osc of this.tones.splice(0, count)) osc.end();
  }
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the audio context rests between sounds and wakes for the next one', async (t) => {
  globalThis.AudioContext = FakeContext;
  t.after(() => { delete globalThis.AudioContext; });

  playChime();
  const [ctx] = FakeContext.made;
  assert.equal(ctx.tones.length, CHIME.tones.length);

  await t.test('it is suspended once its last tone has ended, not before', async () => {
    ctx.endTones(CHIME.tones.length - 1);
    await settle();
    assert.deepEqual(ctx.calls, []);
    ctx.endTones(1);
    await settle();
    assert.deepEqual([ctx.calls, ctx.state], [['suspend'], 'suspended']);
  });

  await t.test('the next sound resumes it and goes to the same context', async () => {
    playAlertSound();
    await settle();
    assert.equal(FakeContext.made.length, 1);
    assert.deepEqual([ctx.calls, ctx.state], [['suspend', 'resume'], 'running']);
    assert.equal(ctx.tones.length, ALERT_SOUND.tones.length);
  });

  await t.test('sounds that overlap keep it running until the last of them ends', async () => {
    playChime();
    ctx.endTones(ALERT_SOUND.tones.length);
    await settle();
    assert.deepEqual(ctx.calls, ['suspend', 'resume']);
    ctx.endTones(CHIME.tones.length);
    await settle();
    assert.deepEqual([ctx.calls, ctx.state], [['suspend', 'resume', 'suspend'], 'suspended']);
  });

  await t.test('a sound while the suspend is still on its way resumes it after all', async () => {
    playChime();
    await settle();
    ctx.endTones(CHIME.tones.length);
    // The suspend has been asked for and has not settled: the state still reads "running".
    assert.equal(ctx.state, 'running');
    playChime();
    await settle();
    assert.deepEqual(ctx.calls.slice(3), ['resume', 'suspend', 'resume']);
    assert.equal(ctx.state, 'running');
  });

  await t.test('a sound asked for again in the same task plays once; another sound or a later task plays', async () => {
    ctx.endTones(ctx.tones.length);
    await settle();
    playChime();
    playChime();
    playAlertSound();
    playChime();
    playAlertSound();
    assert.equal(ctx.tones.length, CHIME.tones.length + ALERT_SOUND.tones.length);
    await settle();
    playChime();
    assert.equal(ctx.tones.length, 2 * CHIME.tones.length + ALERT_SOUND.tones.length);
  });
});

test('each sound\'s tones follow one another and each stops once it has faded', async (t) => {
  globalThis.AudioContext = FakeContext;
  t.after(() => { delete globalThis.AudioContext; });
  const cases = [
    { name: 'the chime', play: playChime, want: [[1046, 0, 0.32], [1318, 0.12, 0.44]] },
    { name: 'the alert sound', play: playAlertSound, want: [[880, 0, 0.15], [1175, 0.16, 0.31], [880, 0.32, 0.47], [1175, 0.48, 0.63]] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await settle();
      const ctx = FakeContext.made.at(-1);
      ctx.endTones(ctx.tones.length);
      ctx.currentTime = 10;
      c.play();
      const round = (x) => Math.round(x * 1000) / 1000;
      assert.deepEqual(ctx.tones.map((o) => [o.frequency.value, round(o.startAt - 10), round(o.stopAt - 10)]), c.want);
    });
  }
});
