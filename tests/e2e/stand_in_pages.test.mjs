// The stand-in origin's own pages in the real window, as a person uses them
// in the sandbox: install from /setup, switch from /setup?mode=switch,
// uninstall from /uninstall, and every page following the tray.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import {
  launch, missingSetup, origin, originPort, tls, tempDir, repoRoot, placeStandInDaemon, startStandInDaemon,
  stopStandInDaemon, startTrayHost, until, screenshot,
} from "./harness.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();
const screens = path.join(repoRoot, "build/screens");
const onDashboard = (u) => u.startsWith(`${origin}/api/connect/`);

function settings(home) {
  return JSON.parse(readFileSync(path.join(home, ".tembrix/daemon.json"), "utf8"));
}

// What the tray's menu sends, as the page itself receives it.
function emitNav(app, payload) {
  return app.session.execute(`__DESKTOP__.event.emit("tembrix://nav", ${JSON.stringify(payload)}); return 1;`);
}

async function choose(app, id, value) {
  await app.session.execute(`const s = document.getElementById(${JSON.stringify(id)});
    s.value = ${JSON.stringify(value)}; s.dispatchEvent(new Event("change")); return s.value;`);
}

describe("stand-in pages", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("install from /setup lands on the dashboard; /setup?mode=switch switches the provider", async () => {
    site.setMode({ reset: true });
    const app = await launch();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await app.session.navigate(`${origin}/setup`);
      await app.session.waitFor(`() => document.querySelector("#f-provider")?.options.length > 0`, { what: "the setup page" });
      await app.session.type("#f-name", "  sandbox_bot ");
      screenshot(path.join(screens, "sandbox-setup.png"));
      await app.session.click("#f-submit");
      const first = await app.session.waitForUrl(onDashboard, { timeoutMs: 60000 });
      assert.equal(settings(app.home).provider, "sandbox-echo");
      assert.equal(settings(app.home).agent_name, "sandbox_bot");

      await emitNav(app, "setup?mode=switch");
      await app.session.waitForUrl((u) => u === `${origin}/setup?mode=switch`);
      await app.session.waitFor(`() => document.querySelector("#f-provider")?.options.length > 0`, { what: "the switch page" });
      await choose(app, "f-provider", "ollama");
      await app.session.click("#f-submit");
      await app.session.waitForUrl((u) => onDashboard(u) && u !== first, { timeoutMs: 60000 });
      assert.equal(settings(app.home).provider, "ollama");
    } finally {
      await app.stop();
      await stopStandInDaemon(app.home);
    }
  });

  test("every stand-in page follows the tray: dashboard, setup?mode=switch and uninstall", async () => {
    const tray = await startTrayHost();
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    const app = await launch({ home });
    try {
      await until(async () => (await tray.ask("items"))?.length === 1, 15000, "the tray icon");
      const layout = await tray.ask("layout");
      const click = async (label) => assert.equal(await tray.ask(`click ${layout.find((n) => n.label === label).id}`), true);
      // A page hears the tray's events once its own script has run.
      const arrive = async (test) => {
        const address = await app.session.waitForUrl(test);
        await app.session.waitFor(`() => window.standIn && document.readyState === "complete"`, { what: address });
        return address;
      };
      let dashboard = await arrive(onDashboard);

      // From the tray: the page's own handling and the tray's page script agree.
      await click("Uninstall Tembrix…");
      await arrive((u) => u === `${origin}/uninstall`);
      await click("Go to dashboard");
      dashboard = await arrive((u) => onDashboard(u) && u !== dashboard);
      await click("Switch provider…");
      await arrive((u) => u === `${origin}/setup?mode=switch`);
      await click("Go to dashboard");
      dashboard = await arrive((u) => onDashboard(u) && u !== dashboard);

      // Each page on its own, by the event alone.
      const rows = [
        [`${origin}/setup`, "uninstall", (u) => u === `${origin}/uninstall`],
        [`${origin}/uninstall`, "setup?mode=switch", (u) => u === `${origin}/setup?mode=switch`],
        [`${origin}/docs`, "dashboard", onDashboard],
        [`${origin}/setup?mode=switch`, "dashboard", onDashboard],
      ];
      for (const [page, word, arrived] of rows) {
        await app.session.navigate(page);
        await app.session.waitFor(`() => window.standIn && document.readyState === "complete"`, { what: page });
        await emitNav(app, word);
        await app.session.waitForUrl(arrived);
      }
    } finally {
      await app.stop();
      tray.stop();
      await stopStandInDaemon(home);
    }
  });

  test("uninstall from /uninstall keeps the wallet when asked and ends the program with status 0", async () => {
    site.setMode({ reset: true });
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    writeFileSync(path.join(home, ".tembrix/wallet.json"), "{}");
    // The program ends by the page's own quit, not by the script's clean-up.
    const app = await launch({ home, env: { TEMBRIX_SANDBOX_NO_KILL: "1" } });
    try {
      await app.session.waitForUrl(onDashboard);
      await emitNav(app, "uninstall");
      await app.session.waitFor(`() => location.pathname === "/uninstall" && document.querySelector("#u-submit")`, { what: "the uninstall page" });
      screenshot(path.join(screens, "sandbox-uninstall.png"));
      await app.session.click("#keep-wallet");
      await app.session.click("#u-submit");
      const { code, signal } = await app.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      assert.equal(existsSync(path.join(home, ".local/bin/tembrix")), false, "the launcher is gone");
      assert.equal(existsSync(path.join(home, ".tembrix/daemon.js")), false, "the daemon is gone");
      assert.equal(existsSync(path.join(home, ".tembrix/wallet.json")), true, "the wallet is kept");
    } finally {
      app.session = null;
      await app.stop();
      await stopStandInDaemon(home);
    }
  });
});
