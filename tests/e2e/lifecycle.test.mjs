// Closing, quitting and notifications with the real program.

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import path from "node:path";
import { existsSync, readFileSync } from "node:fs";
import { launch, missingSetup, toolsDir, tempDir, startTrayHost, until, startNotificationService } from "./harness.mjs";

const skip = missingSetup();

function closeWindowLikeTheWindowManager() {
  execFileSync(path.join(toolsDir, "tembrix-test-close"), ["Tembrix"]);
}

const calls = (record) =>
  existsSync(record) ? readFileSync(record, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];

describe("lifecycle", { skip: skip ?? false }, () => {
  test("closing the window hides it and keeps the process and the page", async () => {
    // Hiding needs a tray to come back from.
    const tray = await startTrayHost();
    const app = await launch();
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      await app.session.execute(`window.__kept = 42; return 1;`);
      assert.equal(await app.session.execute(`return document.visibilityState;`), "visible");
      closeWindowLikeTheWindowManager();
      await app.session.waitFor(`() => document.visibilityState === "hidden"`, { what: "the window to hide" });
      assert.equal(app.program.exitCode, null, "the process lives on");
      assert.equal(await app.session.execute(`return window.__kept;`), 42);
      // Shown again, it is the same page.
      await app.session.run(`() => __DESKTOP__.core.invoke("window.show")`);
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the window to show" });
      assert.equal(await app.session.execute(`return window.__kept;`), 42);
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("quit_app ends the process with status 0, also when the window is hidden", async () => {
    const tray = await startTrayHost();
    const app = await launch();
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      closeWindowLikeTheWindowManager();
      await app.session.waitFor(`() => document.visibilityState === "hidden"`);
      // The process may end before the driver hears back.
      await app.session.execute(`__DESKTOP__.core.invoke("quit_app"); return 1;`).catch(() => {});
      const { code, signal } = await app.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output());
    } finally {
      app.session = null; // the driver has nothing to talk to any more
      await app.stop();
      tray.stop();
    }
  });

  test("show_notification reaches the notification service with summary and body", async () => {
    const service = await startNotificationService();
    const app = await launch();
    try {
      const answer = await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "Agent done", body: "3 tasks — finished <b>ok</b>" })`);
      assert.equal(answer, null);
      const got = calls(service.record);
      assert.equal(got.length, 1);
      assert.equal(got[0].summary, "Agent done");
      assert.equal(got[0].body, "3 tasks — finished <b>ok</b>");
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "", body: "" })`), null);
    } finally {
      await app.stop();
      service.stop();
    }
  });

  test("show_notification answers null when there is no notification service", async () => {
    const app = await launch();
    try {
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("show_notification", { title: "t", body: "b" })`), null);
    } finally {
      await app.stop();
    }
  });

  test("a hung notification service does not stall other calls", async () => {
    const service = await startNotificationService(["--hang"]);
    const app = await launch();
    try {
      await app.session.execute(`window.__n = __DESKTOP__.core.invoke("show_notification", { title: "t", body: "b" }); return 1;`);
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("app_bundle_path")`), null);
    } finally {
      await app.stop();
      service.stop();
    }
  });
});
