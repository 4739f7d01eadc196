// The page side of the application benchmark, the same in the application (sent through its test
// driver) and in the control page (loaded by it). window.__benchMakeProbe(listen) takes a function
// that registers a tick listener and answers a probe with:
//   count(periodMs)  starts counting ticks per symbol, with the phase of their arrivals within the
//                    period (so the control's ticks can come at the same moments);
//   counted()        { seconds, symbols: { S: { count, offsetMs } } };
//   track()          starts timing every tick to the screen: a tick counts as painted when the next
//                    animation frame after its arrival, the one in which the page draws it, has done
//                    its rendering (the first task after that frame); the compositor then puts it
//                    on the screen. The probe asks for that frame itself only when a tick comes, as
//                    the page does, so it adds no frames of its own;
//   seen()           { S: ticks arrived since track() };
//   tracked()        stops and answers { frames, deliveries, symbols: { S: { arrived, painted, sent } } },
//                    times in wall-clock ms (sent: the tick's own "sent" field when it has one;
//                    deliveries: how many tasks brought ticks, each a call into the page).
// Frames and ticks are matched by order of arrival, not by comparing times, so the 1-ms clock of
// the page does not blur which frame drew a tick.
(() => {
  const wallMs = () => performance.timeOrigin + performance.now();

  window.__benchMakeProbe = (listen) => {
    let counting = null;
    let tracking = null;
    let framePending = false;
    // Ticks of one call into the page arrive in one task: a microtask closes the delivery.
    let delivering = false;
    const delivered = () => { delivering = false; };

    listen((tick) => {
      if (counting) {
        const now = wallMs();
        const entry = counting.symbols[tick.symbol] ??= { count: 0, sin: 0, cos: 0 };
        const angle = ((now % counting.periodMs) / counting.periodMs) * 2 * Math.PI;
        entry.count++;
        entry.sin += Math.sin(angle);
        entry.cos += Math.cos(angle);
      }
      if (tracking) {
        if (!delivering) {
          delivering = true;
          tracking.deliveries++;
          queueMicrotask(delivered);
        }
        const entry = tracking.symbols[tick.symbol] ??= { arrived: [], frame: [], sent: [] };
        entry.arrived.push(wallMs());
        entry.frame.push(tracking.starts.length);
        entry.sent.push(typeof tick.sent === 'number' ? tick.sent : null);
        if (!framePending) {
          framePending = true;
          requestAnimationFrame(frame);
        }
      }
    });

    const channel = new MessageChannel();
    channel.port1.onmessage = () => tracking?.ends.push(wallMs());
    function frame() {
      framePending = false;
      if (!tracking) return;
      tracking.starts.push(wallMs());
      channel.port2.postMessage(0);
    }

    return {
      count(periodMs) {
        counting = { periodMs, since: wallMs(), symbols: {} };
      },
      counted() {
        const seconds = (wallMs() - counting.since) / 1000;
        const symbols = {};
        for (const [symbol, e] of Object.entries(counting.symbols)) {
          const turn = Math.atan2(e.sin, e.cos) / (2 * Math.PI);
          symbols[symbol] = { count: e.count, offsetMs: Math.round(((turn + 1) % 1) * counting.periodMs) };
        }
        return { seconds, symbols };
      },
      track() {
        tracking = { starts: [], ends: [], deliveries: 0, symbols: {} };
      },
      seen() {
        return Object.fromEntries(Object.entries(tracking.symbols).map(([s, e]) => [s, e.arrived.length]));
      },
      tracked() {
        const t = tracking;
        tracking = null;
        const symbols = {};
        for (const [symbol, e] of Object.entries(t.symbols)) {
          symbols[symbol] = {
            arrived: e.arrived,
            painted: e.frame.map((k) => (k < t.ends.length ? t.ends[k] : null)),
            sent: e.sent,
          };
        }
        return { frames: { starts: t.starts, ends: t.ends }, deliveries: t.deliveries, symbols };
      },
    };
  };
})();
