// The real application against a fake TWS that refuses historical requests as TWS does when they
// come too fast: a fresh start with four charts, and four charts of one symbol asking at once, load
// their bars without a single pacing violation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './driver.mjs';
import { FakeTws, homeWithBroker } from './fake_tws.mjs';

test('with TWS pacing its historical data, a fresh start and four charts of one symbol load without a violation', { timeout: 5 * 60_000 }, async () => {
  const tws = await FakeTws.start(0, { PEMOLA_FAKE_TWS_PACING: 'enforce' });
  try {
    await withApp({ home: homeWithBroker(tws.port) }, async (app) => {
      await app.loaded('main');
      await app.eval(`document.querySelector('#layout [data-l="4"]').click(); return null;`);
      // Four charts of AAPL: two at one minute (one fetch between them), and three other timeframes.
      const answers = await app.eval(`
        const ask = (tf) => pemola.invoke('history', { symbol: 'AAPL', tf, ext: false })
          .then((bars) => ({ tf, count: bars.length, last: bars.at(-1)?.t ?? null }), (e) => ({ tf, error: String(e) }));
        return await Promise.all(['1', '1', '5', '15', '60'].map(ask));`);
      for (const answer of answers) assert.equal(answer.error, undefined, JSON.stringify(answer));
      // The fake serves one-minute bars only.
      assert.ok(answers[0].count > 0, JSON.stringify(answers));
      assert.deepEqual(answers[1], answers[0]);

      // The page's own charts finish loading: no chart is still loading or shows a failure.
      const messages = `return [...document.querySelectorAll('#charts .chartbox')].slice(0, 4).map((b) => {
        const msg = b.querySelector('.msg'); return msg.hidden ? '' : msg.textContent; });`;
      const shown = await app.until(messages, (texts) => texts.length === 4 && texts.every((t) => !t.startsWith('Loading')),
        { timeoutMs: 120000 });
      for (const text of shown) assert.ok(text === '' || text.startsWith('IBKR sent no candles'), text);

      assert.equal(await tws.refused(), 0);
    });
  } finally {
    tws.proc.stdin.end();
    await tws.kill();
  }
});
