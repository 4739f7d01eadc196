// Texts and colours that the legend, the script rows and the editor show for script results.

const NO_SWATCH = '#9aa3af';
// A title longer than this is shown cut, with an ellipsis: more characters than fit across a 4K
// screen in the legend's and the pane's fonts. A title made from a series holds every bar's
// value, and drawing or laying out all of it on every frame held the page.
const TITLE_CHARS_SHOWN = 600;

const hasValue = (v) => typeof v === 'number' && !Number.isNaN(v);
const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

// A result's or plot's title as far as a chart can show it.
export function shownTitle(title) {
  const text = String(title ?? '');
  return text.length > TITLE_CHARS_SHOWN ? `${text.slice(0, TITLE_CHARS_SHOWN)}…` : text;
}

// The legend's script values for bar i: each overlay plot with a value there, {text, color}.
export function legendValues(overlay, i) {
  const out = [];
  for (const result of overlay) {
    for (const plot of result.plots) {
      const v = plot.data[i];
      if (hasValue(v)) out.push({ text: `${shownTitle(plot.title)} ${v.toFixed(2)}`, color: plot.color });
    }
  }
  return out;
}

// The editor's report of a successful apply, e.g. "Applied: 1 plot, 2 lines, in its own pane."
export function appliedText(result) {
  const lines = result.hlines.length > 0 ? `, ${plural(result.hlines.length, 'line')}` : '';
  const where = result.overlay ? 'on the price chart' : 'in its own pane';
  return `Applied: ${plural(result.plots.length, 'plot')}${lines}, ${where}.`;
}

// The swatch of a script's row: the colour of its first plot, grey when it fails or has none.
export function swatchColor(outcome) {
  return outcome.result?.plots[0]?.color ?? NO_SWATCH;
}
