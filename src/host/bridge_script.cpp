#include "host_internal.h"

#include "common/json_writer.h"

namespace pemola::host::detail {

namespace {

// window.pemola: the page's one door to the back end. Replies arrive as text tagged "1" (a JSON
// value follows) or "0" (an error text follows), so every reply is parsed in the page whatever its
// size. Events arrive in batches through __pemolaEvents, a bounded number of calls on their way
// however many events come. The script runs in the top frame only, and every call carries the
// window's token, which no other frame knows: the message handler itself is reachable from every
// frame.
constexpr const char* script_body = R"JS(
((LABEL, TOKEN) => {
  if (window.pemola) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pemola;
  if (!handler) return;
  const post = (command, args) =>
    handler.postMessage([String(command), args === undefined ? null : JSON.stringify(args), TOKEN]);
  async function invoke(command, args) {
    const reply = String(await post(command, args));
    const body = reply.slice(1);
    if (reply[0] === '1') return body.length ? JSON.parse(body) : null;
    throw new Error(body);
  }
  const listeners = new Map();
  let nextId = 1;
  function listen(event, handlerFn) {
    const id = nextId++;
    listeners.set(id, { event: String(event), fn: handlerFn });
    return Promise.resolve(id);
  }
  function unlisten(id) { listeners.delete(id); }
  function deliver(batch) {
    for (const [event, payload] of batch) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.fn({ event, payload }); } catch (err) { console.error(err); }
      }
    }
  }
  Object.defineProperty(window, '__pemolaEvents', { value: deliver });
  const win = Object.freeze({
    label: LABEL,
    create: (label, options) => invoke('plugin:window|create', Object.assign({}, options, { label })),
    setTitle: (title) => invoke('plugin:window|set_title', { title }),
    close: () => invoke('plugin:window|close'),
    requestAttention: () => invoke('plugin:window|request_attention'),
    labels: () => invoke('plugin:window|labels'),
  });
  Object.defineProperty(window, 'pemola', {
    value: Object.freeze({ invoke, listen, unlisten, window: win }),
  });
}))JS";

} // namespace

std::string bridge_script(const std::string& label, const std::string& token)
{
    return std::string(script_body) + "(" + common::json_string(label) + "," + common::json_string(token) + ");\n";
}

} // namespace pemola::host::detail
