// The steps of scripts/desktop-tour, inside the desktop session it brought up:
// a person's first minutes with the program, clicked with xdotool and
// photographed at each step. WebKitWebDriver only finds where the page's
// buttons are and what the window shows.
//
//   node scripts/desktop-tour.mjs BINARY SCREENS_DIR ORIGIN

import { spawn, execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { Session } from "../tests/e2e/webdriver.mjs";
import { freePort, until } from "../tests/e2e/harness.mjs";

const [binary, screens, origin] = process.argv.slice(2);
const home = process.env.HOME;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Its complaints about windows that went away while it searched are noise.
const xdotool = (...args) =>
  execFileSync("xdotool", args.map(String), { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();

function shot(name, what) {
  execFileSync("import", ["-window", "root", path.join(screens, `${name}.png`)]);
  console.log(`  ${name}.png: ${what}`);
}

async function reachable(port) {
  try {
    await fetch(`http://127.0.0.1:${port}/status`);
    return true;
  } catch {
    return false;
  }
}

// The program's window, by its title; null while it is hidden.
function programWindow() {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Tembrix$").split("\n")[0] || null;
  } catch {
    return null;
  }
}

// Where the web view's top left corner is on the screen (xdotool's own
// geometry counts the window manager's frame twice).
function viewOrigin() {
  const info = execFileSync("xwininfo", ["-id", programWindow()], { encoding: "utf8" });
  const value = (label) => Number(info.match(new RegExp(`Absolute upper-left ${label}:\\s+(-?\\d+)`))[1]);
  return { x: value("X"), y: value("Y") };
}

// The status tray is the panel's first plugin, at the top left.
const trayIcon = { x: 16, y: 16 };

function trayRegistered() {
  try {
    return execFileSync("dbus-send", ["--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
      "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
      "string:RegisteredStatusNotifierItems"], { encoding: "utf8" }).includes("/");
  } catch {
    return false;
  }
}

async function openTrayMenu() {
  xdotool("mousemove", trayIcon.x, trayIcon.y, "click", 1);
  await pause(700);
}

// Menu items by keyboard, as the menu is laid out: dashboard, inspect,
// switch, uninstall, quit (separators are skipped).
async function chooseTrayItem(position) {
  await openTrayMenu();
  for (let i = 0; i <= position; i++) xdotool("key", "Down");
  xdotool("key", "Return");
}

async function main() {
  const inspectorPort = await freePort();
  const program = spawn(binary, [], {
    env: { ...process.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const exited = new Promise((resolve) => program.once("exit", (code) => resolve(code)));
  const driverPort = await freePort();
  await until(() => programWindow(), 20000, "the window");
  const driver = spawn("WebKitWebDriver", [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], { stdio: "ignore" });
  try {
    await until(() => reachable(driverPort), 10000, "the driver");
    const page = await Session.create(`http://127.0.0.1:${driverPort}`);
    const click = async (css) => {
      const [x, y] = await page.execute(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
        return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
      const at = viewOrigin();
      xdotool("mousemove", at.x + x, at.y + y, "click", 1);
    };
    const onDashboard = (u) => u.startsWith(`${origin}/api/connect/`);

    console.log("Start");
    await page.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
    await until(trayRegistered, 20000, "the tray icon");
    await pause(1000);
    shot("landing", "a new user's first screen; the tray icon is red: nothing runs");

    console.log("Tray menu");
    await openTrayMenu();
    shot("tray-menu-landing", "the tray menu");
    xdotool("key", "Escape");

    console.log("Install");
    await click("#install-cta");
    await page.waitFor(`() => document.querySelector("#f-provider")`, { what: "the setup picker" });
    await pause(500);
    shot("setup", "the setup picker");
    await click("#f-submit");
    await pause(300);
    shot("installing", "the install runs");
    await page.waitForUrl(onDashboard, { timeoutMs: 90000 });
    await page.waitFor(`() => document.querySelector("#bridge-state")?.textContent === "ready"`);
    // The watcher's next look turns the tray icon green.
    await pause(6000);
    shot("dashboard", "the dashboard; the tray icon is green");

    console.log("Tray menu on the dashboard");
    await openTrayMenu();
    shot("tray-menu", "the tray menu over the dashboard");
    xdotool("key", "Escape");

    console.log("Notification");
    await click("#btn-notify");
    await pause(1500);
    shot("dashboard-notification", "a notification from the dashboard");

    console.log("Close and restore");
    xdotool("windowactivate", "--sync", programWindow());
    xdotool("key", "--clearmodifiers", "alt+F4");
    await until(() => !programWindow(), 10000, "the window to hide");
    await pause(500);
    shot("closed", "closed: the program lives on in the tray");
    await chooseTrayItem(0);
    await until(() => programWindow(), 10000, "the window to come back");
    await pause(800);
    shot("restored", "back through \"Go to dashboard\"");

    console.log("Daemon restart");
    const daemon = Number(readFileSync(path.join(home, ".tembrix/daemon.pid"), "utf8"));
    process.kill(daemon, "SIGTERM");
    // The screen lasts only until the new daemon answers, and reaches the
    // display a moment after the page has it: a picture counts when the
    // screen was there a while before and still is after.
    const reconnecting = () => page.execute(`return !!document.querySelector("#reconnect-msg");`).catch(() => false);
    await until(async () => {
      if (!(await reconnecting())) return false;
      await pause(400);
      if (!(await reconnecting())) return false;
      shot("reconnecting", "the daemon stopped: the watcher starts it again, the window waits");
      return reconnecting();
    }, 30000, "the reconnecting screen");
    await page.waitForUrl(onDashboard, { timeoutMs: 30000 });
    await pause(1000);
    shot("dashboard-again", "the daemon is back");

    console.log("Uninstall");
    await chooseTrayItem(3);
    await page.waitFor(`() => location.pathname === "/uninstall" && document.querySelector("#u-submit")`, { what: "the uninstall page" });
    await pause(500);
    shot("uninstall", "\"Uninstall Tembrix…\" from the tray, on the dashboard");
    await click("#u-submit");
    const code = await Promise.race([exited, pause(30000).then(() => "still running")]);
    await pause(1000);
    shot("uninstalled", `the program ended (${code}) and left the tray`);
  } finally {
    driver.kill();
    program.kill();
  }
}

main().catch((error) => {
  console.error(`desktop tour: ${error.message}`);
  try {
    execFileSync("import", ["-window", "root", path.join(screens, "failed.png")]);
    console.error(`  the screen at that moment: ${path.join(screens, "failed.png")}`);
  } catch {}
  process.exit(1);
});
