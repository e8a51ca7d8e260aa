// How the real program starts: one copy at a time on a session bus, and in
// the tray with --hidden.

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, readlinkSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { launch, missingSetup, binary, toolsDir, startTrayHost, until, tempDir } from "./harness.mjs";

const skip = missingSetup();

function closeWindowLikeTheWindowManager() {
  execFileSync(path.join(toolsDir, "tembrix-test-close"), ["Tembrix"]);
}

// Top-level X11 windows titled "Tembrix" (GTK gives each window a frame-less
// toplevel under Xvfb, which has no window manager).
function windowsTitledTembrix() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  return tree.split("\n").filter((line) => /"Tembrix": \(/.test(line)).length;
}

function initialStateOfWindow() {
  const hints = execFileSync("xprop", ["-name", "Tembrix", "WM_HINTS"], { encoding: "utf8" });
  return /Initial state is Iconic State/.test(hints) ? "iconic" : "normal";
}

// A later start of the program, as the applications menu does it: its own
// process, no driver, on the same bus. Resolves with its exit status.
function startAgain(home, args = []) {
  const env = { ...process.env, HOME: home };
  delete env.WEBKIT_INSPECTOR_SERVER;
  delete env.TEMBRIX_TEST_NOT_UNIQUE;
  const again = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  again.stdout.on("data", (d) => (output += d));
  again.stderr.on("data", (d) => (output += d));
  return new Promise((resolve) => again.once("exit", (code, signal) => resolve({ code, signal, output })));
}

// Collects the "tembrix://nav" events the page hears.
async function listenForNavigation(app) {
  await app.session.run(`() => { window.__navs = []; return __DESKTOP__.event.listen("tembrix://nav", (e) => window.__navs.push(e.payload)).then(() => 1); }`);
}

describe("one copy at a time", { skip: skip ?? false }, () => {
  test("a second start brings the first copy's window forward and ends with status 0", async () => {
    const tray = await startTrayHost();
    const app = await launch({ unique: true });
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await listenForNavigation(app);
      closeWindowLikeTheWindowManager();
      await app.session.waitFor(`() => document.visibilityState === "hidden"`, { what: "the window to hide" });

      const second = await startAgain(app.home);
      assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.output);
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the first window to come back" });
      await app.session.waitFor(`() => window.__navs.includes("dashboard")`, { what: "the dashboard navigation" });
      assert.equal(windowsTitledTembrix(), 1, "one window");
      // The desktop entry com.tembrix.desktop.desktop names the window's class.
      assert.match(execFileSync("xprop", ["-name", "Tembrix", "WM_CLASS"], { encoding: "utf8" }), /= "com\.tembrix\.desktop", /);
      assert.equal((await tray.ask("items")).length, 1, "one tray icon");
      assert.equal(app.program.exitCode, null, "the first copy runs on");
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("a second start in the tray (--hidden, as at login) leaves the running copy as it is", async () => {
    const tray = await startTrayHost();
    const app = await launch({ unique: true });
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      closeWindowLikeTheWindowManager();
      await app.session.waitFor(`() => document.visibilityState === "hidden"`, { what: "the window to hide" });
      const second = await startAgain(app.home, ["--hidden"]);
      assert.equal(second.code, 0, second.output);
      // The page is still there to ask, and still hidden.
      assert.equal(await app.session.execute(`return document.visibilityState;`), "hidden");
      assert.equal((await tray.ask("items")).length, 1);
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("quit_app still ends the first copy with status 0", async () => {
    const app = await launch({ unique: true });
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await app.session.execute(`__DESKTOP__.core.invoke("quit_app"); return 1;`).catch(() => {});
      const { code, signal } = await app.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output());
      // The identifier is free again: the next start runs in its own right.
      const next = await launch({ unique: true });
      try {
        await next.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the next copy's landing screen" });
      } finally {
        await next.stop();
      }
    } finally {
      app.session = null;
      await app.stop();
    }
  });
});

// Who owns the application identifier on the test bus: a process id, or null.
// Ends a copy a test left owning the identifier (none: nothing to do).
async function endCopy(pid) {
  if (!pid) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {}
  await until(() => ownerOfIdentifier() === null, 10000, "the new copy to end").catch(() => {});
}

function ownerOfIdentifier() {
  try {
    const owner = execFileSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:com.tembrix.desktop"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    return Number(owner.match(/uint32 (\d+)/)[1]);
  } catch {
    return null;
  }
}

describe("one copy at a time, while the first is ending", { skip: skip ?? false }, () => {
  test("a start that the ending copy never answers owns the identifier once that copy is gone", async () => {
    const first = await launch({ unique: true, drive: false });
    let second = null;
    const monitor = spawn("dbus-monitor", ["--session", "type='method_call',interface='org.gtk.Actions',member='DescribeAll'"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let seen = "";
    monitor.stdout.on("data", (d) => (seen += d));
    try {
      await until(() => ownerOfIdentifier() === first.program.pid, 20000, "the first copy to own the identifier");
      await until(() => seen.length > 0, 10000, "the bus monitor to start");
      // Frozen on its way out: it still owns the identifier, and answers nothing.
      first.program.kill("SIGSTOP");
      const env = { ...process.env, HOME: first.home };
      delete env.WEBKIT_INSPECTOR_SERVER;
      delete env.TEMBRIX_TEST_NOT_UNIQUE;
      second = spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
      let output = "";
      second.stdout.on("data", (d) => (output += d));
      second.stderr.on("data", (d) => (output += d));
      const secondEnded = new Promise((resolve) => second.once("exit", (code, signal) => resolve({ code, signal })));
      // The later start has found the identifier taken and asks its owner.
      await until(() => seen.includes("member=DescribeAll"), 20000, "the later start to ask the first copy");
      first.program.kill("SIGKILL");
      await first.exited;
      const outcome = await Promise.race([
        until(() => ownerOfIdentifier() === second.pid, 20000, "the later start to own the identifier").then(() => "owns it"),
        secondEnded.then(({ code, signal }) => `ended (${code ?? signal})`),
      ]).catch((error) => error.message);
      assert.equal(outcome, "owns it", output);
      // And so a start after it is a later start, not a copy of its own.
      const third = await startAgain(first.home);
      assert.equal(third.code, 0, third.output);
      assert.equal(ownerOfIdentifier(), second.pid);
      assert.equal(second.exitCode, null, "the second copy runs on");
    } finally {
      monitor.kill();
      first.program.kill("SIGKILL");
      await first.stop();
      if (second && second.exitCode === null && second.signalCode === null) {
        second.kill("SIGTERM");
        await new Promise((resolve) => second.once("exit", resolve));
      }
    }
  });
});

describe("one copy at a time, across a restart", { skip: skip ?? false }, () => {
  test("process.restart hands the identifier to the new copy, which runs on", async () => {
    const app = await launch({ unique: true });
    let successor = null;
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      assert.equal(ownerOfIdentifier(), app.program.pid);
      await app.session.execute(`__DESKTOP__.core.invoke("process.restart"); return 1;`).catch(() => {});
      const { code } = await app.exited;
      assert.equal(code, 0, app.output());
      await until(() => { successor = ownerOfIdentifier(); return successor && successor !== app.program.pid; }, 20000,
        "the new copy to own the identifier");
      // It did not hand over and end: it still runs a moment later.
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(ownerOfIdentifier(), successor);
    } finally {
      app.session = null;
      await app.stop();
      await endCopy(successor);
    }
  });
});

describe("after an upgrade replaced the program's file", { skip: skip ?? false }, () => {
  test("process.restart starts the program's file that is there now, when the running one was replaced", async () => {
    const file = path.join(tempDir("tembrix-upgrade-"), "tembrix-desktop");
    copyFileSync(binary, file);
    const app = await launch({ unique: true, program: file });
    let successor = null;
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      // As a package upgrade does: the new file takes the old one's name.
      copyFileSync(binary, `${file}.new`);
      renameSync(`${file}.new`, file);
      await app.session.execute(`__DESKTOP__.core.invoke("process.restart"); return 1;`).catch(() => {});
      await app.exited;
      await until(() => { successor = ownerOfIdentifier(); return successor && successor !== app.program.pid; }, 20000,
        `the new copy to own the identifier (${app.output().trim().split("\n").pop()})`);
      assert.equal(readlinkSync(`/proc/${successor}/exe`), file);
    } finally {
      app.session = null;
      await app.stop();
      await endCopy(successor);
      rmSync(path.dirname(file), { recursive: true, force: true });
    }
  });

  test("app.bundleType still asks the package manager about the program's path once the file was replaced", async () => {
    const dir = tempDir("tembrix-upgrade-");
    const file = path.join(dir, "tembrix-desktop");
    copyFileSync(binary, file);
    // The package manager knows this one path as the package's.
    const bin = path.join(dir, "bin");
    mkdirSync(bin);
    writeFileSync(path.join(bin, "dpkg-query"), `#!/bin/sh\n[ "$2" = "${file}" ] && echo "tembrix: $2" && exit 0\nexit 1\n`);
    chmodSync(path.join(bin, "dpkg-query"), 0o755);
    const app = await launch({ program: file, pathPrefix: [bin] });
    try {
      const bundleType = () => app.session.run(`() => __DESKTOP__.app.bundleType()`);
      assert.equal(await bundleType(), "deb");
      copyFileSync(binary, `${file}.new`);
      renameSync(`${file}.new`, file);
      assert.equal(await bundleType(), "deb");
    } finally {
      await app.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("starting in the tray", { skip: skip ?? false }, () => {
  test("--hidden registers the tray icon and leaves the window unmapped until the tray asks", async () => {
    const tray = await startTrayHost();
    const app = await launch({ args: ["--hidden"] });
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen, loaded unseen" });
      assert.equal(await app.session.execute(`return document.visibilityState;`), "hidden");
      assert.equal(windowsTitledTembrix(), 0, "no window on the screen");
      const dashboard = (await tray.ask("layout")).find((n) => n.label === "Go to dashboard");
      assert.equal(await tray.ask(`click ${dashboard.id}`), true);
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the window to show" });
      assert.equal(windowsTitledTembrix(), 1);
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("--hidden on a desktop without a tray starts the window minimised", async () => {
    const app = await launch({ args: ["--hidden"] });
    try {
      await until(() => windowsTitledTembrix() === 1, 15000, "the window to be mapped");
      assert.equal(initialStateOfWindow(), "iconic");
    } finally {
      await app.stop();
    }
  });
});
