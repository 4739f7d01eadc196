// What a process and everything it started cost, read from /proc: processor time and memory.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

const TICKS_PER_S = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

// { pid, ppid, name, cpuS } of one process, or null when it is gone.
function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const fields = text.slice(close + 2).split(' ');
    // After the name: state, ppid, ... utime is the 12th field and stime the 13th.
    return { pid, ppid: Number(fields[1]), name, cpuS: (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S };
  } catch {
    return null;
  }
}

// The process `root` and all its descendants.
export function processTree(root) {
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((d) => stat(Number(d))).filter(Boolean);
  const children = new Map();
  for (const p of all) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p);
  }
  const tree = [];
  const walk = (p) => {
    tree.push(p);
    for (const c of children.get(p.pid) ?? []) walk(c);
  };
  const top = all.find((p) => p.pid === root);
  if (top) walk(top);
  return tree;
}

// Processor seconds of the tree, by process id.
export function cpuByPid(root) {
  return new Map(processTree(root).map((p) => [p.pid, p]));
}

// Processor seconds the tree used between two readings of cpuByPid; a process that started in
// between counts from zero.
export function cpuBetween(before, after) {
  let seconds = 0;
  const byName = {};
  for (const [pid, p] of after) {
    const used = p.cpuS - (before.get(pid)?.cpuS ?? 0);
    seconds += used;
    byName[p.name] = (byName[p.name] ?? 0) + used;
  }
  return { seconds, byName };
}

function kilobytes(text, key) {
  const match = text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : 0;
}

// Resident and proportional set sizes of the tree in MB, in all and by process name.
export function memory(root) {
  const total = { rssMb: 0, pssMb: 0, byName: {} };
  for (const p of processTree(root)) {
    let text;
    try {
      text = readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    const rssMb = kilobytes(text, 'Rss') / 1024;
    const pssMb = kilobytes(text, 'Pss') / 1024;
    total.rssMb += rssMb;
    total.pssMb += pssMb;
    const entry = (total.byName[p.name] ??= { rssMb: 0, pssMb: 0 });
    entry.rssMb += rssMb;
    entry.pssMb += pssMb;
  }
  return total;
}

// Processor seconds by thread name of one process while watched: the threads are read every
// `everyMs`, so a thread that starts and ends in between readings (an audio thread lives about a
// second after its last sound) is counted up to its last reading. stop() answers { name: seconds }.
export function watchThreads(pid, everyMs = 200) {
  const first = new Map(), last = new Map();
  // Threads there at the start count from their time then, later ones from zero.
  const read = (atStart = false) => {
    let threads;
    try {
      threads = readdirSync(`/proc/${pid}/task`);
    } catch {
      return;
    }
    for (const tid of threads) {
      const s = stat(`${pid}/task/${tid}`);
      if (!s) continue;
      if (!first.has(tid)) first.set(tid, atStart ? s.cpuS : 0);
      last.set(tid, s);
    }
  };
  read(true);
  const timer = setInterval(() => read(), everyMs);
  return {
    stop() {
      clearInterval(timer);
      read();
      const byName = {};
      for (const [tid, s] of last) byName[s.name] = (byName[s.name] ?? 0) + s.cpuS - first.get(tid);
      return byName;
    },
  };
}

// Context switches of every thread of one process so far (voluntary and forced), or 0 when it is gone.
export function contextSwitches(pid) {
  let count = 0;
  try {
    for (const thread of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${thread}/status`, 'utf8');
      for (const match of text.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)) count += Number(match[1]);
    }
  } catch { /* gone */ }
  return count;
}
