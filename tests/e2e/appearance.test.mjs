// What a person sees while the program starts and in the toolkit's own
// popups: the page's dark background from the window's first frame, and a
// dark list under the setup picker's drop-down.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { spawn, execFileSync } from "node:child_process";
import { readFileSync, mkdirSync } from "node:fs";
import {
  launch, missingSetup, originPort, tls, tempDir, toolsDir, repoRoot, until, screenshot, pixelOf,
} from "./harness.mjs";
import { startOrigin } from "../../sandbox/origin/server.mjs";

const skip = missingSetup();
const screens = path.join(repoRoot, "build/screens");

// The boot page's own background, as its style sheet gives it.
function pageBackground() {
  const html = readFileSync(path.join(repoRoot, "src/index.html"), "utf8");
  const colour = html.match(/html,\s*body\s*\{[^}]*background:\s*(#[0-9a-fA-F]{6})/)?.[1];
  assert.ok(colour, "src/index.html gives html, body a background");
  return colour.toLowerCase();
}

function channels(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

// Watches the window's frames from the moment it maps (see
// native/tools/x11_first_frames.cpp); resolves with its summary.
async function watchFirstFrames(dir) {
  const watcher = spawn(path.join(toolsDir, "tembrix-test-first-frames"), ["Tembrix", dir], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let output = "";
  watcher.stdout.on("data", (d) => (output += d));
  const ended = new Promise((resolve) => watcher.once("exit", (code) => resolve(code)));
  await until(() => output.startsWith("ready\n"), 10000, "the frame watcher");
  return {
    summary: ended.then((code) => {
      assert.equal(code, 0, `the frame watcher failed: ${output}`);
      return JSON.parse(output.trim().split("\n").pop());
    }),
    stop: () => watcher.kill(),
  };
}

describe("appearance", { skip: skip ?? false }, () => {
  let site;
  before(async () => {
    site = await startOrigin({ port: originPort, cert: tls.cert, key: tls.key });
  });
  after(async () => site?.close());

  test("from the first frame the window shows the page's background, never the toolkit's", async () => {
    const background = pageBackground();
    const dir = tempDir("tembrix-frames-");
    const watcher = await watchFirstFrames(dir);
    const app = await launch({ drive: false });
    try {
      const { frames } = await watcher.summary;
      const drawn = frames.filter((f) => f.points.some((p) => p !== "undrawn"));
      assert.ok(drawn.length > 0, "the window was drawn");
      mkdirSync(screens, { recursive: true });
      execFileSync("convert", [drawn[0].file, path.join(screens, "first-frame.png")]);
      for (const frame of drawn) {
        const other = frame.points.filter((p) => p !== "undrawn" && p !== background);
        assert.deepEqual(other, [], `${frame.ms} ms after mapping (${frame.file})`);
      }
    } finally {
      watcher.stop();
      await app.stop();
    }
  });

  test("the provider drop-down of the setup picker opens as a dark list", async () => {
    const app = await launch();
    try {
      await app.session.waitFor(`() => document.querySelector("#install-cta")`, { what: "the landing screen" });
      await app.session.click("#install-cta");
      await app.session.waitFor(`() => document.querySelector("#f-provider")`, { what: "the picker" });
      const [x, y, width, height, left, top] = await app.session.execute(
        `const r = document.querySelector("#f-provider").getBoundingClientRect();
         return [r.x, r.y, r.width, r.height, window.screenX, window.screenY].map(Math.round);`);
      // A point of the list once it is open: under the select, right of the
      // option texts.
      const probe = [left + x + width - 12, top + y + height + 30];
      const shots = tempDir("tembrix-select-");
      const closed = pixelOf(screenshot(path.join(shots, "closed.png")), ...probe);

      // A real click: WebDriver's own click does not open the toolkit's list.
      execFileSync(path.join(toolsDir, "tembrix-test-click"), [String(left + x + width / 2), String(top + y + height / 2)]);
      let open;
      await until(() => (open = pixelOf(screenshot(path.join(shots, "open.png")), ...probe)) !== closed, 10000, "the list to open");
      screenshot(path.join(screens, "setup-provider-list.png"));
      assert.ok(channels(open).every((c) => c < 96), `the list is light: ${open}`);
    } finally {
      await app.stop();
    }
  });
});
