// Page start-up. Until the chart page lands this shows the product name and the version the
// desktop shell reports, and logs the back end's events.
const app = document.getElementById('app');

function show(text) {
  const line = document.createElement('div');
  line.textContent = text;
  app.appendChild(line);
}

async function start() {
  show('Pemola Chart');
  const host = window.pemola;
  if (!host) {
    show('preview');
    return;
  }
  for (const name of ['tick', 'status', 'feed']) {
    host.listen(name, (e) => show(`${name}: ${JSON.stringify(e.payload)}`));
  }
  try {
    show(`version ${await host.invoke('plugin:app|version')}`);
  } catch (err) {
    show(`version unavailable: ${err.message}`);
  }
}

start();
