// A dialog shown over the page holds the keyboard as its backdrop holds the pointer: while any
// dialog shows, the page behind it is inert, so Tab never leaves the dialog for a control it
// covers and nothing typed reaches the symbol box beneath it. The notes stay in reach, as they do
// for the pointer.

export function holdKeysInDialogs(doc = globalThis.document) {
  const page = doc.querySelector('.app');
  const dialogs = [...doc.querySelectorAll('.modal')];
  if (!page || !dialogs.length) return;
  const follow = () => {
    page.inert = dialogs.some((d) => !d.hidden);
  };
  const watch = new MutationObserver(follow);
  for (const d of dialogs) watch.observe(d, { attributes: true, attributeFilter: ['hidden'] });
  follow();
}
