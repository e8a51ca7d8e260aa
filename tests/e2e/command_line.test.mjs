// The command line of the real program, with no display at all: --help,
// --version and a wrong option are answered before anything starts.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { binary, tempDir, removeDir } from "./harness.mjs";

const skip = !binary || !existsSync(binary) ? "TEMBRIX_E2E_BINARY is not set (run through scripts/test-all)" : false;

function runWithoutDisplay(args) {
  const home = tempDir("tembrix-home-");
  try {
    const env = { ...process.env, HOME: home };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(binary, args, { env, encoding: "utf8", timeout: 20000 });
    return { status: run.status, out: run.stdout, err: run.stderr };
  } finally {
    removeDir(home);
  }
}

const cases = [
  {
    args: ["--help"], status: 0,
    out: /^Usage: tembrix-desktop \[OPTION\]\.\.\.\n[\s\S]*\n {6}--hidden {2,}[\s\S]*\n {2}-h, --help {2,}[\s\S]*\n {6}--version {2,}/,
    err: /^$/,
  },
  { args: ["-h"], status: 0, out: /^Usage: tembrix-desktop /, err: /^$/ },
  { args: ["--version"], status: 0, out: /^tembrix-desktop \(Tembrix\) 0\.1\.0\n$/, err: /^$/ },
  {
    args: ["--frobnicate"], status: 2, out: /^$/,
    err: /^tembrix-desktop: unrecognized option '--frobnicate'\nTry 'tembrix-desktop --help' for more information\.\n$/,
  },
  { args: ["--help", "--hidden=1"], status: 2, out: /^$/, err: /option '--hidden' doesn't allow an argument/ },
  { args: ["https://example.test/"], status: 2, out: /^$/, err: /unexpected argument 'https:\/\/example\.test\/'/ },
  // Accepted, so the program goes on to start and only then misses the display.
  { args: ["--hidden"], status: 101, out: /^$/, err: /cannot open the display/ },
];

for (const c of cases) {
  test(`without a display: ${c.args.join(" ")} → exit ${c.status}`, { skip }, () => {
    const run = runWithoutDisplay(c.args);
    assert.equal(run.status, c.status, run.err);
    assert.match(run.out, c.out);
    assert.match(run.err, c.err);
  });
}
