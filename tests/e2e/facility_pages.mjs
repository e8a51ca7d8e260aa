// Pages for the facility tests: a page of the origin that frames a foreign
// page, and the probe a framed or foreign page runs: it forges bridge calls
// the way a hostile page would and reports what it could read.

import { sendOnChannelSource } from "./bridge_channel.mjs";

// One call of every facility, none of which may reach a body from a page
// without rights.
export const facilitySample = [
  ["app.bundle_type", {}],
  ["app.add_listener", { event: "theme" }],
  ["window.inner_size", {}],
  ["window.theme", {}],
  ["webview.open_devtools", {}],
  ["path.directory", { kind: "home" }],
  ["image.from_bytes", { bytes: "iVBORw0KGgo=" }],
  ["resources.close", { rid: 1 }],
  ["menu.new", { items: [{ id: "a", text: "A" }] }],
  ["tray.new", { id: "probe" }],
  ["notification.notify", { title: "forged", body: "forged" }],
  ["dialog.message", { message: "forged" }],
  ["process.exit", { code: 3 }],
  ["shell.open", { path: "https://example.org/forged" }],
];

export const probeScript = `
window.__facilityProbe = (async () => {
  const sample = ${JSON.stringify(facilitySample)};
  const out = { hasBridge: typeof window.__DESKTOP__, readable: [] };
  // Straight on the relay's channel of the top document, as the bridge itself
  // sends calls: a frame of another origin cannot reach it, and a refused page
  // is told only that it was refused.
  let channel = null;
  try {
    channel = window.top.document;
  } catch (e) {}
  for (const [cmd, args] of sample) {
    if (!channel) break;
    const answer = await (${sendOnChannelSource})(channel, encodeURIComponent(JSON.stringify({ cmd, args })));
    if (answer.startsWith("A")) out.readable.push(cmd + ": " + answer.slice(1));
  }
  if (window.__DESKTOP__) {
    out.invoked = [];
    for (const [cmd, args] of sample) {
      out.invoked.push(await __DESKTOP__.core.invoke(cmd, args).then((v) => "resolved " + JSON.stringify(v), (e) => String(e)));
    }
  }
  return out;
})();
`;

export function probePage(title) {
  return `<!doctype html><title>${title}</title><script>${probeScript}
window.__facilityProbe.then((r) => parent !== window && parent.postMessage({ frame: "${title}", result: r }, "*"));</script>`;
}

// A page of the origin that frames `frameUrl` and collects what the frame reports.
export function framingPage(frameUrl) {
  return `<!doctype html><title>facilities</title>
<script>window.__frames = []; addEventListener("message", (e) => window.__frames.push(e.data));</script>
<iframe src="${frameUrl}"></iframe>`;
}
