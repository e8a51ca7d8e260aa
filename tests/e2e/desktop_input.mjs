// A person at the test display: finds a window by its title, looks at it and
// answers it with key presses (xdotool), the way a user answers a dialog.

import { execFileSync } from "node:child_process";
import path from "node:path";
import { repoRoot, screenshot, until } from "./harness.mjs";

export const screensDir = path.join(repoRoot, "build/screens");

function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8", timeout: 20000 }).trim();
}

// The X window ids whose title is exactly `title`.
export function windowsTitled(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool ends with 1 when nothing matches
  }
}

export async function waitForWindow(title, timeoutMs = 15000) {
  let found = [];
  await until(() => (found = windowsTitled(title)).length > 0, timeoutMs, `a window titled "${title}"`);
  return found[found.length - 1];
}

// The window that `window` is a dialog of, as xprop reports it.
export function transientFor(window) {
  const line = execFileSync("xprop", ["-id", window, "WM_TRANSIENT_FOR"], { encoding: "utf8" });
  const match = line.match(/window id # (0x[0-9a-f]+)/);
  return match ? Number(match[1]) : null;
}

// Focuses the window, saves a picture of the display as `shot` (a name in
// build/screens), then sends the keys ("Return", "Escape", "ctrl+l") and the
// text to type, in order: [{ key }, { type }].
export async function answer(window, steps, shot) {
  xdotool("windowfocus", "--sync", window);
  await new Promise((r) => setTimeout(r, 300)); // let the dialog draw before the picture
  if (shot) screenshot(path.join(screensDir, shot));
  for (const step of steps) {
    if (step.key) xdotool("key", "--clearmodifiers", step.key);
    if (step.type) xdotool("type", "--delay", "20", step.type);
    await new Promise((r) => setTimeout(r, 150));
  }
}
