// The embedded screens as a keyboard or screen-reader user meets them: an
// accessibility engine (axe-core) run inside the real window on every screen,
// and an install done with the keyboard alone.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { readFileSync, renameSync } from "node:fs";
import { createRequire } from "node:module";
import {
  launch, missingSetup, origin, originPort, tls, tempDir, repoRoot, placeStandInDaemon, stopStandInDaemon,
  screenshot,
} from "./harness.mjs";
import { Keys } from "./webdriver.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();
const screens = path.join(repoRoot, "build/screens");
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Runs axe-core on the page as it is now and answers its violations, each
// with the selectors of the elements at fault.
async function violations(session) {
  await session.execute(`if (!window.axe) { ${axeSource}\n } return typeof window.axe;`);
  return session.run(`async () => {
    const result = await axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => n.target.join(" ")) }));
  }`);
}

// A screen's controls ease into their colours (a button enabled again fades
// back from its disabled opacity): axe judges the screen at rest, as the user
// reads it, once every transition that ends has ended (a spinner never does).
const atRest = (session, screen) =>
  session.waitFor(`() => document.getAnimations().every((a) =>
      a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity)`,
    { timeoutMs: 5000, what: `the ${screen} at rest` });

async function expectAccessible(t, session, screen) {
  await atRest(session, screen);
  const found = await violations(session);
  assert.ok(Array.isArray(found), `axe did not run on the ${screen}: ${JSON.stringify(found)}`);
  const grave = found.filter((v) => v.impact === "serious" || v.impact === "critical");
  for (const v of found.filter((v) => !grave.includes(v)))
    t.diagnostic(`${screen}: ${v.impact} ${v.id} (${v.help}) at ${v.nodes.join(", ")}`);
  assert.deepEqual(grave, [], `serious or critical accessibility faults on the ${screen}`);
}

const focused = (session) =>
  session.execute(`const e = document.activeElement;
    return e && e !== document.body ? e.id || e.textContent.trim() : null;`);

// Waits until the focused element shows the keyboard focus ring: an outline
// for buttons and links, a glow around the fields. The buttons ease into it.
const showsFocusRing = (session) =>
  session
    .waitFor(`() => { const e = document.activeElement;
      if (!e || !e.matches(":focus-visible")) return false;
      const style = getComputedStyle(e);
      return (style.outlineStyle === "solid" && parseFloat(style.outlineWidth) >= 2) || style.boxShadow !== "none"; }`,
      { timeoutMs: 5000, what: "the focus ring" })
    .then(() => true, () => false);

async function tabOrder(session, count, hold = []) {
  const order = [];
  for (let i = 0; i < count; i++) {
    await session.press([Keys.tab], { hold });
    order.push(await focused(session));
  }
  return order;
}

describe("accessibility of the embedded screens", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("landing screen: axe finds no serious fault", async (t) => {
    site.setMode({ reset: true });
    const app = await launch();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await expectAccessible(t, app.session, "landing screen");
      // With the copied mark and a typed code showing too.
      await app.session.click("#byoa-url");
      await app.session.type("#connect-code", "tbx-ab12");
      await expectAccessible(t, app.session, "landing screen with a code");
    } finally {
      await app.stop();
    }
  });

  test("reconnecting screen: axe finds no serious fault", async (t) => {
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    // Installed, but the program cannot start the daemon without its launcher.
    renameSync(path.join(home, ".local/bin/tembrix"), path.join(tempDir("tembrix-launcher-"), "tembrix"));
    const app = await launch({ home });
    try {
      await app.session.waitFor(`() => document.querySelector("#reconnect-msg")`, { what: "the reconnecting screen" });
      await expectAccessible(t, app.session, "reconnecting screen");
    } finally {
      await app.stop();
    }
  });

  test("setup picker and failed install: axe finds no serious fault", async (t) => {
    site.setMode({ reset: true });
    const app = await launch();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await app.session.click("#install-cta");
      await app.session.waitFor(`() => document.querySelector("#f-provider")`, { what: "the picker" });
      await expectAccessible(t, app.session, "setup picker");
      // A provider with a key: every row of the form shows.
      await app.session.execute(`const s = document.querySelector("#f-provider"); s.value = "anthropic";
        s.dispatchEvent(new Event("change")); return 1;`);
      assert.equal(await app.session.execute(`return document.querySelector("#key-row").hidden;`), false);
      await expectAccessible(t, app.session, "setup picker with the key row");

      await app.session.type("#f-key", "sk-test");
      site.setMode({ install: "fail" });
      await app.session.click("#f-submit");
      await app.session.waitFor(`() => { const b = document.querySelector("#setup-error"); return b && !b.hidden && b.textContent; }`,
        { timeoutMs: 30000, what: "the error box" });
      await expectAccessible(t, app.session, "failed install");
    } finally {
      site.setMode({ reset: true });
      await app.stop();
    }
  });

  test("uninstall screen and failed uninstall: axe finds no serious fault", async (t) => {
    site.setMode({ reset: true, uninstall: "fail" });
    const app = await launch();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await app.session.execute(`__DESKTOP__.event.emit("tembrix://nav", "uninstall"); return 1;`);
      await app.session.waitFor(`() => document.querySelector("#u-submit")`, { what: "the uninstall screen" });
      await expectAccessible(t, app.session, "uninstall screen");
      await app.session.click("#u-submit");
      await app.session.waitFor(`() => { const b = document.querySelector("#setup-error"); return b && !b.hidden && b.textContent; }`,
        { timeoutMs: 30000, what: "the error box" });
      await expectAccessible(t, app.session, "failed uninstall");
    } finally {
      site.setMode({ reset: true });
      await app.stop();
    }
  });

  test("keyboard only: landing, setup picker, back, and an install that reaches the dashboard", async () => {
    site.setMode({ reset: true });
    const app = await launch();
    const { session } = app;
    try {
      await session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });

      // Every action of the landing screen is on the Tab path, in reading
      // order, and back again with Shift+Tab. Go stays out while disabled.
      const landing = ["install-cta", "byoa-url", "connect-code", "Docs", "Terms", "Privacy", "Contact"];
      assert.deepEqual(await tabOrder(session, landing.length), landing);
      assert.deepEqual(await tabOrder(session, landing.length - 1, [Keys.shift]), landing.slice(0, -1).reverse());
      assert.equal(await focused(session), "install-cta");
      assert.equal(await showsFocusRing(session), true, "the install action shows the focus ring");
      screenshot(path.join(screens, "focus-ring.png"));

      // Enter opens the picker; its Tab path has every field, Install and Back.
      await session.press([Keys.enter]);
      await session.waitFor(`() => document.querySelector("#f-provider")`, { what: "the picker" });
      const picker = ["f-provider", "f-name", "f-model", "f-submit", "setup-back", "Docs", "Terms", "Privacy"];
      assert.deepEqual(await tabOrder(session, picker.length), picker);
      await tabOrder(session, 3, [Keys.shift]);
      assert.equal(await focused(session), "setup-back");
      assert.equal(await showsFocusRing(session), true, "Back shows the focus ring");
      screenshot(path.join(screens, "setup-back.png"));

      // Escape goes back to the landing screen; Space on the install action
      // opens the picker again.
      await session.press([Keys.escape]);
      await session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen again" });
      assert.deepEqual(await tabOrder(session, 1), ["install-cta"]);
      await session.press([Keys.space]);
      await session.waitFor(`() => document.querySelector("#f-provider")`, { what: "the picker again" });

      // Arrow keys pick the provider and the model; the name is typed.
      assert.deepEqual(await tabOrder(session, 1), ["f-provider"]);
      assert.equal(await showsFocusRing(session), true, "the provider field shows the focus ring");
      const provider = () => session.execute(`return document.querySelector("#f-provider").value;`);
      assert.equal(await provider(), "sandbox-echo");
      await session.press([Keys.down]);
      assert.equal(await provider(), "claude-code");
      await session.press([Keys.up]);
      assert.equal(await provider(), "sandbox-echo");
      await session.press([Keys.tab, ..."kb_agent"]);
      assert.equal(await session.execute(`return document.querySelector("#f-name").value;`), "kb_agent");
      await session.press([Keys.tab, Keys.down]);
      assert.equal(await session.execute(`return document.querySelector("#f-model").value;`), "echo-1");

      // Space on Install runs the install, which ends on the dashboard.
      assert.deepEqual(await tabOrder(session, 1), ["f-submit"]);
      await session.press([Keys.space]);
      await session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`), { timeoutMs: 60000 });
      const settings = JSON.parse(readFileSync(path.join(app.home, ".tembrix/daemon.json"), "utf8"));
      assert.equal(settings.agent_name, "kb_agent");
      assert.equal(settings.model, "echo-1");
    } finally {
      await app.stop();
      await stopStandInDaemon(app.home);
    }
  });
});
