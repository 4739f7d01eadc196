// The page's own keyboard shortcuts: which key does what on the active chart. Pure: the listener
// hands in the key event's fields and the active chart's state, and carries out the answer.

import { toolOfAltKey } from '../drawings/tools.js';

// Keys typed into these elements belong to the element, never to the page.
const TYPING_TAGS = ['INPUT', 'TEXTAREA', 'SELECT'];

// Whether a key event's target is a field being typed in, from its tag name.
export function typingIn(tagName) {
  return typeof tagName === 'string' && TYPING_TAGS.includes(tagName.toUpperCase());
}

// In the order they are tried; the first that matches acts and nothing after it runs.
//   keys      e.key values
//   when      (event, chart) → whether it applies
//   action    what the page does; prevent: whether the key's default is prevented
//     replay-toggle   play or pause the bar replay
//     held            nothing: the auto-repeat of a held Space, which would flip play and pause
//                     many times a second and leave either one by chance
//     replay-step     one replay bar forward
//     delete-drawing  remove the selected drawing, then refresh the side panel
//     escape          every chart drops its measurement and selection; a maximized chart is
//                     restored; the cursor tool is chosen
//     tool            choose the drawing tool `tool` (the tools' own Alt letters, either case, by
//                     `altLetter`)
export const SHORTCUTS = Object.freeze([
  { keys: [' '], when: (e, c) => !e.ctrlKey && !e.altKey && c.replaying && e.repeat, action: 'held', prevent: true },
  { keys: [' '], when: (e, c) => !e.ctrlKey && !e.altKey && c.replaying, action: 'replay-toggle', prevent: true },
  { keys: ['ArrowRight'], when: (e, c) => !e.ctrlKey && !e.altKey && c.replaying, action: 'replay-step', prevent: true },
  { keys: ['Delete', 'Backspace'], when: (e, c) => c.hasSelection, action: 'delete-drawing', prevent: true },
  { keys: ['Escape'], when: () => true, action: 'escape', prevent: false },
  { keys: null, when: (e) => e.altKey && toolOfAltKey(altLetter(e)) !== null, action: 'tool', prevent: true },
]);

// The letter of an Alt key: the one typed, or, where the layout's key types no Latin letter (a
// Russian or Greek layout), the one at the key's place on a US keyboard, as browsers read their own
// shortcuts. Dvorak and AZERTY type Latin letters, so theirs count wherever their keys lie.
function altLetter(event) {
  if (typeof event.key === 'string' && /^[a-z]$/i.test(event.key)) return event.key;
  return /^Key([A-Z])$/.exec(event.code ?? '')?.[1] ?? event.key;
}

// event: {key, code, ctrlKey, altKey, repeat, targetTag}; chart: {replaying, hasSelection} of the active chart.
// → {action, prevent, tool?} or null when the page leaves the key alone.
export function pageShortcut(event, chart) {
  if (typingIn(event.targetTag)) return null;
  for (const s of SHORTCUTS) {
    if (s.keys && !s.keys.includes(event.key)) continue;
    if (!s.when(event, chart)) continue;
    if (s.action === 'tool') return { action: 'tool', prevent: true, tool: toolOfAltKey(altLetter(event)) };
    return { action: s.action, prevent: s.prevent };
  }
  return null;
}
