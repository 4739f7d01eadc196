import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageZoom } from '../../src/core/pixel-ratio.js';

test('the page zoom the web view applies on top of devicePixelRatio', async (t) => {
  const vv = (width, scale = 1) => ({ width, scale });
  const cases = [
    ['no zoom', { outerWidth: 1410, visualViewport: vv(1410) }, 1],
    ['text scale 1.5 (WebKitGTK reports 940 CSS px in a 1410 px view)', { outerWidth: 1410, visualViewport: vv(940) }, 1.5],
    ['text scale 1.3: the fractional viewport width gives it whole', { outerWidth: 1410, visualViewport: vv(1084.6170654296875) }, 1.3],
    ['a pinch zooms the visual viewport only: no zoom', { outerWidth: 1410, visualViewport: vv(705, 2) }, 1],
    ['display scale 2 with text scale 0.5 (the page is 2820 CSS px wide)', { outerWidth: 1410, visualViewport: vv(2820) }, 0.5],
    ['a float a hair off 1 is 1', { outerWidth: 1410, visualViewport: vv(1409.9999) }, 1],
    ['no visual viewport: the inner width', { outerWidth: 1410, innerWidth: 940 }, 1.5],
    ['a window not laid out yet has no zoom to read', { outerWidth: 0, visualViewport: vv(0) }, null],
    ['a window whose outer width is not known yet: no zoom of 0', { outerWidth: 0, visualViewport: vv(1410) }, null],
    ['no window sizes at all', {}, null],
  ];
  for (const [name, win, want] of cases)
    await t.test(name, () => {
      const got = pageZoom(win);
      if (want === null || want === 1) assert.equal(got, want);
      else assert.ok(Math.abs(got - want) < 1e-5, `${got} ≈ ${want}`);
    });
});
