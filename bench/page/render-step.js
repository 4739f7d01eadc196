// The browser's style and layout pass that follows every frame in the page, for the lab to run
// after each measured frame, so that the next pointer event finds the layout done, as in the page.
// The probe page has none of the page's styles, so its layout is not the page's: the time it takes
// is kept apart and taken out of the frames' (takeUntimed).

let untimedMs = 0;

export function renderStep() {
  const t0 = performance.now();
  document.body.getBoundingClientRect();
  untimedMs += performance.now() - t0;
}

// The time the render steps took since the last call, in ms.
export function takeUntimed() {
  const ms = untimedMs;
  untimedMs = 0;
  return ms;
}
