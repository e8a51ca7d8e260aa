// The release package: builds it, validates its desktop files, installs it
// for real (as root only) and starts the installed program up to the boot page.

import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(new URL("../..", import.meta.url).pathname);
const asRoot = process.getuid?.() === 0;
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: "utf8", ...opts });

describe("release package", () => {
  let deb;

  test("the desktop entry and the AppStream metadata validate", () => {
    run("desktop-file-validate", [path.join(root, "native/packaging/com.tembrix.desktop.desktop")]);
    run("appstreamcli", ["validate", "--no-net", path.join(root, "native/packaging/com.tembrix.desktop.metainfo.xml")]);
  });

  test("the package builds with its name, version, description and dependencies", () => {
    deb = run(path.join(root, "scripts/build-package"), []).trim().split("\n").pop();
    assert.ok(existsSync(deb), deb);
    const field = (name) => run("dpkg-deb", ["-f", deb, name]).trim();
    assert.equal(field("Package"), "tembrix");
    assert.equal(field("Version"), "0.1.0");
    assert.equal(field("Description"), "Tembrix Desktop — firewall between your agents and your identity");
    const depends = field("Depends");
    for (const needed of ["libayatana-appindicator3-1", "procps", "xdg-utils", "libwebkit2gtk-4.1-0", "libgtk-3-0"])
      assert.ok(depends.includes(needed), `${needed} in ${depends}`);
    assert.match(field("Recommends"), /pkexec/);
  });

  test("installed, it puts its files in place and starts up to the boot page", { skip: asRoot ? false : "needs root" }, async () => {
    assert.ok(deb, "the package was built");
    run("apt-get", ["install", "-y", "-qq", "--allow-downgrades", deb], { env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" } });
    after(() => {
      try { run("apt-get", ["remove", "-y", "-qq", "tembrix"]); } catch {}
    });
    for (const file of [
      "/usr/bin/tembrix-desktop",
      "/usr/share/applications/com.tembrix.desktop.desktop",
      "/usr/share/metainfo/com.tembrix.desktop.metainfo.xml",
      "/usr/share/icons/hicolor/32x32/apps/com.tembrix.desktop.png",
      "/usr/share/icons/hicolor/128x128/apps/com.tembrix.desktop.png",
      "/usr/share/icons/hicolor/256x256/apps/com.tembrix.desktop.png",
    ])
      assert.ok(existsSync(file), file);

    const home = mkdtempSync(path.join(tmpdir(), "tembrix-pkg-home-"));
    const program = spawn("/usr/bin/tembrix-desktop", [], { env: { ...process.env, HOME: home }, stdio: "ignore" });
    try {
      const deadline = Date.now() + 30000;
      let tree = "";
      while (Date.now() < deadline) {
        tree = run("xwininfo", ["-root", "-tree"]);
        if (tree.includes('"Tembrix"')) break;
        await new Promise((r) => setTimeout(r, 200));
      }
      assert.ok(tree.includes('"Tembrix"'), "the Tembrix window is up");
      assert.equal(program.exitCode, null);
    } finally {
      program.kill();
    }
  });
});
