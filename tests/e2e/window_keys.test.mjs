// The window's own keys, pressed on the real keyboard path: the X server's
// test extension through xdotool, as a person's key presses arrive.

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { launch, missingSetup, startTrayHost, until } from "./harness.mjs";

const skip = missingSetup();

function xdotool(...args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
  } catch (error) {
    if (error.code === "ENOENT") throw new Error("xdotool is missing (scripts/install-deps installs it)");
    throw error;
  }
}

// Gives the program's window the keyboard focus (there is no window manager
// on the test display to do it) and presses the keys there.
function pressInWindow(...keys) {
  const [window] = xdotool("search", "--onlyvisible", "--name", "^Tembrix$").split("\n");
  assert.ok(window, "the window is on the display");
  xdotool("windowfocus", "--sync", window);
  xdotool("key", "--clearmodifiers", ...keys);
}

describe("window keys", { skip: skip ?? false }, () => {
  test("Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page in steps, within bounds", async () => {
    const app = await launch();
    const { session } = app;
    try {
      await session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      // The page's width in CSS pixels shrinks as the zoom grows.
      const width = () => session.execute(`return window.innerWidth;`);
      const full = await width();
      const zoomedTo = async (level, what) => {
        const wanted = Math.round(full / level);
        await session.waitFor(`() => Math.abs(window.innerWidth - ${wanted}) <= 1`, { timeoutMs: 5000, what });
      };

      pressInWindow("ctrl+plus");
      await zoomedTo(1.1, "110%");
      pressInWindow("ctrl+plus");
      await zoomedTo(1.25, "125%");
      pressInWindow("ctrl+minus", "ctrl+minus", "ctrl+minus");
      await zoomedTo(0.9, "90%");
      pressInWindow("ctrl+0");
      await zoomedTo(1, "back to 100%");
      pressInWindow(...Array(15).fill("ctrl+equal"));
      await zoomedTo(3, "at most 300%");
      pressInWindow(...Array(15).fill("ctrl+KP_Subtract"));
      await zoomedTo(0.5, "at least 50%");
      pressInWindow("ctrl+KP_0");
      await zoomedTo(1, "back to 100% from the keypad");

      // Without Ctrl the keys are the page's: typed into the focused field.
      await session.execute(`document.querySelector("#connect-code").focus(); return 1;`);
      pressInWindow("plus", "0", "minus", "w");
      await session.waitFor(`() => document.querySelector("#connect-code").value === "+0-W"`, { what: "the typed code" });
      assert.equal(await width(), full);
    } finally {
      await app.stop();
    }
  });

  test("Ctrl+W closes the window as the close button does: hidden, with the process and the page kept", async () => {
    // Hiding needs a tray to come back from.
    const tray = await startTrayHost();
    const app = await launch();
    try {
      await until(async () => (await tray.ask("items")).length === 1, 15000, "the tray icon to register");
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await app.session.execute(`window.__kept = 7; return 1;`);
      pressInWindow("ctrl+w");
      await app.session.waitFor(`() => document.visibilityState === "hidden"`, { what: "the window to hide" });
      assert.equal(app.program.exitCode, null, "the process lives on");
      await app.session.run(`() => __DESKTOP__.core.invoke("window.show")`);
      await app.session.waitFor(`() => document.visibilityState === "visible"`, { what: "the window to show" });
      assert.equal(await app.session.execute(`return window.__kept;`), 7);
    } finally {
      await app.stop();
      tray.stop();
    }
  });
});
