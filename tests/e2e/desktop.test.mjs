// The desktop presence with the real program: the tray icon and its menu,
// the watcher that restarts a stopped daemon.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { readFileSync, existsSync } from "node:fs";
import {
  launch, missingSetup, origin, originPort, tls, tempDir, stubPrograms, readRecord,
  placeStandInDaemon, startStandInDaemon, stopStandInDaemon, daemonPid, isAlive, until, startTrayHost, toolsDir,
  pixelOf, pagesRoot,
} from "./harness.mjs";
import { execFileSync } from "node:child_process";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();

describe("desktop presence", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("the tray menu brings the window back and quits the daemon and the program", async () => {
    const tray = await startTrayHost();
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    const daemon = daemonPid(home);
    const bin = tempDir("tembrix-bin-");
    const record = path.join(bin, "record.jsonl");
    stubPrograms(bin, record, { pkexec: 'exec "$@"', systemctl: "exit 0" });
    const app = await launch({ home, pathPrefix: [bin] });
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon");
      const props = await tray.ask("props");
      assert.equal(props.Id, "tembrix-tray");
      const layout = await tray.ask("layout");
      assert.deepEqual(
        layout.map((n) => n.type === "separator" ? "—" : n.label),
        ["Go to dashboard", "—", "Inspect daemon (live log)", "—", "Switch provider…", "Uninstall Tembrix…", "—", "Quit Tembrix"]);

      await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`));
      execFileSync(path.join(toolsDir, "tembrix-test-close"), ["Tembrix"]);
      await app.session.waitFor(`() => document.visibilityState === "hidden"`);
      const dashboard = layout.find((n) => n.label === "Go to dashboard");
      assert.equal(await tray.ask(`click ${dashboard.id}`), true);
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the window to come back" });

      const quit = layout.find((n) => n.label === "Quit Tembrix");
      assert.equal(await tray.ask(`click ${quit.id}`), true);
      const { code } = await app.exited;
      assert.equal(code, 0);
      await until(() => !isAlive(daemon), 10000, "the daemon to quit");
      const helper = readRecord(record).find((r) => r.name === "pkexec");
      assert.deepEqual(helper?.argv, ["bash", "-c", "systemctl disable --now tembrix-daemon 2>/dev/null || true"]);
    } finally {
      app.session = null;
      await app.stop();
      tray.stop();
      await stopStandInDaemon(home);
    }
  });

  // Nothing installed stays stopped, so a late look still sees the first image's colour.
  for (const running of [true, false]) {
    test(`the tray icon starts ${running ? "green with the daemon running" : "red with nothing running"}`, async () => {
      const tray = await startTrayHost();
      const home = tempDir("tembrix-home-");
      if (running) {
        placeStandInDaemon(home);
        await startStandInDaemon(home);
      }
      const app = await launch({ home, drive: false });
      try {
        await until(async () => (await tray.ask("items"))?.length === 1, 15000, "the tray icon");
        // The image the panel is told to show; a newer one replaces its file.
        let colour;
        await until(async () => {
          const props = await tray.ask("props");
          try {
            colour = pixelOf(path.join(props.IconThemePath, `${props.IconName}.png`), 32, 32);
            return true;
          } catch {
            return false;
          }
        }, 10000, "the tray image");
        assert.equal(colour, running ? "#34c759" : "#ff453a");
        assert.equal((await tray.ask("props")).Title, "Tembrix", "the tooltip waits for the first poll");
        // The tray came with the setup hook, which the boot page's first screen
        // let run (on its way to the dashboard too), not the 3 s fallback.
        assert.doesNotMatch(app.output(), /has not said its first screen/);
      } finally {
        await app.stop();
        tray.stop();
        await stopStandInDaemon(home);
      }
    });
  }

  test("Uninstall from the tray on the boot page opens its own uninstall screen", async () => {
    const tray = await startTrayHost();
    const app = await launch();
    try {
      await until(async () => (await tray.ask("items"))?.length === 1, 15000, "the tray icon");
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      site.clearRequests();
      const uninstall = (await tray.ask("layout")).find((n) => n.label === "Uninstall Tembrix…");
      assert.equal(await tray.ask(`click ${uninstall.id}`), true);
      await app.session.waitFor(`() => document.querySelector("#u-submit")`, { what: "the uninstall screen" });
      // The tray's page script for product pages runs right after the event;
      // give a navigation it might start the time to show.
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(await app.session.url(), pagesRoot);
      assert.ok(await app.session.execute(`return !!document.querySelector("#u-submit");`));
      assert.deepEqual(site.requests().map((r) => r.path), [], "nothing asked of the origin");
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("a daemon that stops is started again and the window goes back to the boot page", async () => {
    const home = tempDir("tembrix-home-");
    placeStandInDaemon(home);
    await startStandInDaemon(home);
    const app = await launch({ home });
    try {
      const first = await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`));
      // Let the watcher see it running once (its first poll is 5 s after start).
      await app.session.waitFor(`() => Number(document.querySelector("#event-count")?.textContent.match(/\\d+/)?.[0]) >= 1`,
        { timeoutMs: 15000, what: "the first daemon_state event" });
      await stopStandInDaemon(home);
      const log = path.join(home, ".tembrix/.boot-daemon.log");
      // The watcher launches it again and sends the window home; the boot page
      // then waits for the daemon and goes to a fresh dashboard.
      await until(() => existsSync(log) && readFileSync(log, "utf8").includes("boot_url spawn from desktop app"), 20000, "the relaunch");
      const again = await app.session.waitForUrl((u) => u.startsWith(`${origin}/api/connect/`) && u !== first, { timeoutMs: 30000 });
      assert.notEqual(again, first);
      assert.equal(readFileSync(log, "utf8").split("\n").filter((l) => l === "---").length, 1, "launched once");
    } finally {
      await app.stop();
      await stopStandInDaemon(home);
    }
  });
});
