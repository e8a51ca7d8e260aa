// The real program as a native Wayland client, under weston's headless
// backend (pixman, no input seat) started by tests/with-wayland: it starts,
// paints the boot page, answers the bridge, registers its tray icon, hides on
// close and comes back, and quits. Pictures of weston's output tell what is
// on the screen.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync, spawnSync } from "node:child_process";
import { readdirSync, copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { launch, missingSetup, repoRoot, tempDir, removeDir, startTrayHost, until } from "./harness.mjs";

const westonMissing = spawnSync("sh", ["-c", "command -v weston"]).status === 0 ? null
  : "weston is not installed (scripts/install-deps installs it)";
const skip = missingSetup() ?? westonMissing;
const screens = path.join(repoRoot, "build/screens");

// The boot page's background, #0d0d0e, covers most of the window.
const pageColour = "#0D0D0E";
const pagePixels = 300000;

let socket = null;
let compositor = null;

// Pixels of the page's background on weston's output now.
function pagePixelsOnScreen(keepAs = null) {
  const dir = tempDir("tembrix-shot-");
  try {
    execFileSync("weston-screenshooter", [], { cwd: dir, env: { ...process.env, WAYLAND_DISPLAY: socket }, stdio: "ignore", timeout: 10000 });
    const [shot] = readdirSync(dir).filter((f) => f.endsWith(".png"));
    if (keepAs) {
      mkdirSync(path.dirname(keepAs), { recursive: true });
      copyFileSync(path.join(dir, shot), keepAs);
    }
    const count = execFileSync("convert", [path.join(dir, shot), "-fuzz", "1%", "-fill", "white", "-opaque", pageColour,
      "-fill", "black", "+opaque", "white", "-format", "%[fx:round(mean*w*h)]", "info:"], { encoding: "utf8" });
    return Number(count);
  } finally {
    removeDir(dir);
  }
}

const onScreen = () => until(() => pagePixelsOnScreen() > pagePixels, 20000, "the page to be on the screen");
const offScreen = () => until(() => pagePixelsOnScreen() < 1000, 20000, "the page to leave the screen");

function launchOnWayland(options = {}) {
  return launch({
    unique: true,
    ...options,
    env: { DISPLAY: null, WAYLAND_DISPLAY: socket, GDK_BACKEND: "wayland", G_MESSAGES_DEBUG: "tembrix", ...(options.env ?? {}) },
  });
}

// Asks for a close as the compositor's close button does (this compositor
// has no seat to click with): a test build's action on the bus.
function closeWindow() {
  execFileSync("gdbus", ["call", "--session", "--dest", "com.tembrix.desktop", "--object-path", "/com/tembrix/desktop",
    "--method", "org.gtk.Actions.Activate", "test-close-window", "[]", "{}"], { stdio: "ignore" });
}

function assertNoIndicatorAssertion(app) {
  assert.doesNotMatch(app.output(), /gtk_widget_get_scale_factor|Gtk-CRITICAL/);
}

describe("under Wayland (weston, headless)", { skip: skip ?? false }, () => {
  before(async () => {
    compositor = spawn(path.join(repoRoot, "tests/with-wayland"), ["sh", "-c", 'echo "$WAYLAND_DISPLAY"; exec cat >/dev/null'],
      { stdio: ["pipe", "pipe", "inherit"] });
    socket = await new Promise((resolve, reject) => {
      compositor.stdout.once("data", (d) => resolve(String(d).trim()));
      compositor.once("exit", (code) => reject(new Error(`tests/with-wayland ended (${code})`)));
    });
  });
  after(async () => {
    if (!compositor) return;
    compositor.stdin.end();
    await new Promise((r) => compositor.once("exit", r));
  });

  test("start, boot page painted, a bridge call, tray icon, close hides, back from the tray, quit", async () => {
    const tray = await startTrayHost();
    const app = await launchOnWayland({ env: { WAYLAND_DEBUG: "client" } });
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await onScreen();
      pagePixelsOnScreen(path.join(screens, "wayland-landing.png"));
      // A native Wayland client, named after the desktop entry.
      assert.match(app.output(), /xdg_toplevel@\d+\.set_app_id\("com\.tembrix\.desktop"\)/);
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("app.version")`), "0.1.0");
      assert.equal(await app.session.run(`() => __DESKTOP__.core.invoke("is_installed_check")`), false);
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");

      closeWindow();
      await app.session.waitFor(`() => document.visibilityState === "hidden"`, { what: "the window to hide" });
      await offScreen();
      const dashboard = (await tray.ask("layout")).find((n) => n.label === "Go to dashboard");
      assert.equal(await tray.ask(`click ${dashboard.id}`), true);
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the window to come back" });
      await onScreen();

      await app.session.execute(`__DESKTOP__.core.invoke("quit_app"); return 1;`).catch(() => {});
      const { code, signal } = await app.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      assertNoIndicatorAssertion(app);
    } finally {
      app.session = null;
      await app.stop();
      tray.stop();
    }
  });

  test("without a tray host: close minimises, showing brings the window back, the icon never asserts", async () => {
    const app = await launchOnWayland();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await onScreen();
      // The watcher's first poll changes the icon's image and tooltip.
      await until(() => /the daemon is stopped/.test(app.output()), 20000, "the watcher's first poll");
      closeWindow();
      await offScreen();
      await app.session.run(`() => __DESKTOP__.core.invoke("window.show")`);
      await onScreen();
      assertNoIndicatorAssertion(app);
    } finally {
      await app.stop();
    }
  });

  test("a hidden window comes back minimised when the tray host goes, and showing brings it", async () => {
    const tray = await startTrayHost();
    const app = await launchOnWayland();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      await onScreen();
      closeWindow();
      await app.session.waitFor(`() => document.visibilityState === "hidden"`, { what: "the window to hide" });
      tray.stop();
      // Mapped again, so the task bar has it, but minimised: not on the screen.
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the window to be mapped again" });
      await until(() => /the tray host is gone/.test(app.output()), 10000, "the host to go");
      await offScreen();
      await new Promise((r) => setTimeout(r, 1000));
      assert.ok(pagePixelsOnScreen() < 1000, "still minimised a second later");
      await app.session.run(`() => __DESKTOP__.core.invoke("window.show")`);
      await onScreen();
      assertNoIndicatorAssertion(app);
    } finally {
      await app.stop();
      tray.stop();
    }
  });

  test("--hidden without a tray host starts minimised, and showing brings the window", async () => {
    const app = await launchOnWayland({ args: ["--hidden"] });
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await until(() => /no tray host on this desktop/.test(app.output()), 20000, "the tray host answer");
      await offScreen();
      await app.session.run(`() => __DESKTOP__.core.invoke("window.show")`);
      await onScreen();
      assertNoIndicatorAssertion(app);
    } finally {
      await app.stop();
    }
  });
});
