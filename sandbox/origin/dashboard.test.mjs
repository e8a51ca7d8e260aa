// The sandbox dashboard page in jsdom, with and without a bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { JSDOM } from "jsdom";
import { dashboardPage } from "./server.mjs";

const settle = () => new Promise((resolve) => setImmediate(resolve));

function load(bridge) {
  const dom = new JSDOM(dashboardPage("TBX-AB12"), {
    url: "https://localhost:8443/api/connect/TBX-AB12",
    runScripts: "dangerously",
    beforeParse(window) {
      if (bridge) window.__DESKTOP__ = bridge;
    },
  });
  return dom.window;
}

function fakeBridge(answers) {
  const calls = [];
  const listeners = [];
  return {
    calls,
    listeners,
    core: {
      invoke(command, args) {
        calls.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
        const answer = answers[command];
        return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
      },
    },
    event: {
      listen(name, handler) {
        listeners.push({ name, handler });
        return Promise.resolve(() => {});
      },
    },
  };
}

test("without a bridge the page says so and offers no actions", async () => {
  const window = load(null);
  await settle();
  const $ = (id) => window.document.getElementById(id);
  assert.equal($("bridge-state").textContent, "no bridge");
  assert.equal($("connect-code").textContent, "TBX-AB12");
  for (const id of ["btn-status", "btn-activity", "btn-notify"]) assert.equal($(id).disabled, true, id);
  window.close();
});

test("with a bridge it follows the daemon state and shows command results", async () => {
  const bridge = fakeBridge({
    daemon_status: { alive: true, pid: 7, connect_url: null, version_hash: null },
    local_activity: new Error("daemon control socket not found (is Tembrix running?)"),
    show_notification: null,
  });
  const window = load(bridge);
  await settle();
  const $ = (id) => window.document.getElementById(id);
  assert.equal($("bridge-state").textContent, "ready");
  assert.deepEqual(bridge.listeners.map((l) => l.name), ["tembrix://nav", "tembrix://daemon_state"]);
  const daemonState = bridge.listeners.find((l) => l.name === "tembrix://daemon_state");

  daemonState.handler({ payload: { alive: false, state: "stopped" } });
  assert.equal($("daemon-state").textContent, "stopped");
  assert.equal($("daemon-state").dataset.alive, "false");
  daemonState.handler({ payload: { alive: true, state: "running" } });
  assert.equal($("daemon-state").textContent, "running");
  assert.equal($("daemon-state").dataset.alive, "true");
  assert.equal($("event-count").textContent, "2");

  $("btn-status").click();
  await settle();
  assert.deepEqual(JSON.parse($("last-result").textContent), { alive: true, pid: 7, connect_url: null, version_hash: null });
  assert.equal($("last-command").textContent, "(daemon_status)");

  $("btn-activity").click();
  await settle();
  assert.equal($("last-result").textContent, "error: daemon control socket not found (is Tembrix running?)");
  assert.equal($("last-result").dataset.ok, "false");

  $("btn-notify").click();
  await settle();
  assert.equal($("last-result").textContent, "null");
  assert.deepEqual(
    bridge.calls.map((c) => c.command),
    ["daemon_status", "local_activity", "show_notification"]
  );
  assert.deepEqual(bridge.calls[1].args, { limit: 5 });
  assert.equal(typeof bridge.calls[2].args.title, "string");
  window.close();
});
