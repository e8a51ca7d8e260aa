// The bare page's first script: draws a card in the colour the paint probe
// waits for (the boot page's card colour), tells the window it ran, and, when
// asked, times round trips through a bridge-like custom scheme.
"use strict";

const post = (text) => window.webkit.messageHandlers.bare.postMessage(text);

document.getElementById("boot").innerHTML = '<div class="card">Hello from a bare window</div>';
post("script");

// One call: through the program's own bridge script and relay when the
// window was given them (BARE_USER_SCRIPT, BARE_RELAY_SCRIPT), else the way
// the program's bridge once made one: a POST with the call in a header to
// another scheme, answered with a small JSON envelope.
async function call(name) {
  if (window.__DESKTOP__) return window.__DESKTOP__.core.invoke(name);
  const header = encodeURIComponent(JSON.stringify({ cmd: name, args: {} }));
  const response = await fetch("bare-ipc://localhost/" + name, {
    method: "POST",
    headers: { "X-Ipc": header },
    cache: "no-store",
    credentials: "omit",
  });
  const envelope = await response.json();
  if (!envelope.ok) throw new Error(envelope.error);
  return envelope.value;
}

async function timeCalls(count, inFlight) {
  const times = [];
  const started = performance.now();
  for (let done = 0; done < count; done += inFlight) {
    await Promise.all(
      Array.from({ length: inFlight }, async () => {
        const t = performance.now();
        await call("app_bundle_path");
        times.push(performance.now() - t);
      })
    );
  }
  return { times, total_ms: performance.now() - started };
}

const ipc = new URLSearchParams(location.search).get("ipc");
if (ipc) {
  (async () => {
    const count = Number(ipc);
    await timeCalls(50, 1); // warm-up
    const sequential = await timeCalls(count, 1);
    const parallel = await timeCalls(count, 8);
    post("ipc " + JSON.stringify({ sequential, parallel }));
  })().catch((e) => post("ipc " + JSON.stringify({ error: String(e) })));
}

// The endurance run's reference: the same calls with nothing behind them.
const endure = new URLSearchParams(location.search).get("endure");
if (endure) {
  (async () => {
    const [count, quietMs] = endure.split(",").map(Number);
    const pause = () => new Promise((resolve) => setTimeout(resolve, quietMs));
    const calls = async (n) => {
      const desktop = window.__DESKTOP__;
      for (let i = 0; i < n; i++) await (desktop ? desktop.core.invoke("app_bundle_path") : call("app_bundle_path"));
    };
    await calls(Math.max(1, Math.round(count / 10)));
    await pause();
    post("endure start");
    await calls(count);
    post("endure after");
    await pause();
    post("endure settled");
  })().catch((e) => post("endure failed " + String(e)));
}
