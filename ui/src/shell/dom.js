// Small helpers for the page's markup.

export const byId = (id) => globalThis.document?.getElementById(id) ?? null;

// An element with a class and, optionally, a text (never markup).
export function el(tag, className, text) {
  const node = globalThis.document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Writes a text into an element only when it differs from what the element shows, so a refresh
// that finds nothing new changes nothing on the page.
export function setText(node, text) {
  if (node && node.textContent !== text) node.textContent = text;
}

export function setTitle(node, title) {
  if (node && node.title !== title) node.title = title;
}
