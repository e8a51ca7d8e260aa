// The release package: builds it, validates its desktop files, runs lintian on
// it, looks inside it, installs it for real (as root only) and starts the
// installed program up to the boot page.

import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import { tmpdir } from "node:os";
import path from "node:path";

const root = path.resolve(new URL("../..", import.meta.url).pathname);
const packaging = path.join(root, "native/packaging");
const asRoot = process.getuid?.() === 0;
// Another apt run on the machine (an unattended upgrade, a second checkout's
// tests) holds the dpkg lock for a while: wait for it instead of failing.
const waitForDpkg = ["-o", "DPkg::Lock::Timeout=300"];
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: "utf8", ...opts });

const synopsis = "Tembrix Desktop — firewall between your agents and your identity";
const autostart = "/etc/xdg/autostart/com.tembrix.desktop.desktop";
const iconSizes = [16, 24, 32, 48, 64, 128, 256, 512];

// The value of one key in a desktop entry's [Desktop Entry] group.
const desktopKey = (file, key) =>
  readFileSync(file, "utf8").split("\n").find((line) => line.startsWith(`${key}=`))?.slice(key.length + 1);

// Width and height from a PNG's IHDR chunk.
const pngSize = (file) => {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

describe("release package", () => {
  let deb;

  test("the desktop entry, the autostart entry and the AppStream metadata validate", () => {
    const entry = path.join(packaging, "com.tembrix.desktop.desktop");
    const loginEntry = path.join(packaging, "com.tembrix.desktop-autostart.desktop");
    run("desktop-file-validate", [entry, loginEntry]);
    assert.equal(desktopKey(loginEntry, "Exec"), "tembrix-desktop --hidden");
    assert.equal(desktopKey(entry, "X-GNOME-SingleWindow"), "true");

    const metainfo = path.join(packaging, "com.tembrix.desktop.metainfo.xml");
    run("appstreamcli", ["validate", "--no-net", metainfo]);
    const xml = readFileSync(metainfo, "utf8");
    const shots = [...xml.matchAll(/<image type="source"[^>]*>([^<]+)<\/image>/g)].map((m) => m[1]);
    assert.ok(shots.length >= 5, xml);
    for (const url of shots) {
      assert.match(url, /^https:\/\/tembrix\.com\/desktop\/screens\/[\w-]+\.png$/);
      assert.ok(existsSync(path.join(root, "docs/screens", path.basename(url))), `${url} is one of docs/screens`);
    }
    assert.match(xml, /<release version="0\.1\.0" date="\d{4}-\d{2}-\d{2}">/);
  });

  test("the package builds with its name, version, description and dependencies", () => {
    deb = run(path.join(root, "scripts/build-package"), []).trim().split("\n").pop();
    assert.ok(existsSync(deb), deb);
    const field = (name) => run("dpkg-deb", ["-f", deb, name]).trim();
    assert.equal(field("Package"), "tembrix");
    assert.equal(field("Version"), "0.1.0");
    const [first, ...extended] = field("Description").split("\n");
    assert.equal(first, synopsis);
    assert.ok(extended.join("").trim().length > 100, `an extended description: ${extended.join("\n")}`);
    const depends = field("Depends");
    // libcurl4 is loaded when the first download starts, so shlibdeps cannot see it.
    for (const needed of ["libayatana-appindicator3-1", "libcurl4", "procps", "xdg-utils", "libwebkit2gtk-4.1-0", "libgtk-3-0"])
      assert.ok(depends.includes(needed), `${needed} in ${depends}`);
    assert.doesNotMatch(depends, /(^|[,|]\s*)bash\b/, "bash is essential, no dependency names it");
    assert.match(field("Recommends"), /pkexec/);
  });

  test("lintian finds no error, no warning and no missing hardening in the package", () => {
    assert.ok(deb, "the package was built");
    const lintian = spawnSync("lintian", ["--display-info", "--show-overrides", deb], { encoding: "utf8" });
    assert.equal(lintian.error, undefined, "lintian runs (scripts/install-deps installs it)");
    const tags = lintian.stdout.split("\n").filter((line) => /^[EWIPO]: /.test(line));
    const bad = tags.filter((line) => /^[EW]: /.test(line) || /^I: \S+ hardening-/.test(line));
    assert.deepEqual(bad, [], `lintian:\n${lintian.stdout}${lintian.stderr}`);
    // The one override is the synopsis that begins with the product's name.
    assert.deepEqual(tags.filter((line) => line.startsWith("O: ")), ["O: tembrix: description-starts-with-package-name"]);
  });

  test("the package holds the autostart entry, the manual page, its documents and every icon size", () => {
    assert.ok(deb, "the package was built");
    const tree = mkdtempSync(path.join(tmpdir(), "tembrix-deb-"));
    after(() => rmSync(tree, { recursive: true, force: true }));
    run("dpkg-deb", ["-x", deb, tree]);
    const inside = (file) => path.join(tree, file);

    run("desktop-file-validate", [inside(autostart), inside("/usr/share/applications/com.tembrix.desktop.desktop")]);
    assert.equal(desktopKey(inside(autostart), "Exec"), "tembrix-desktop --hidden");
    assert.equal(run("dpkg-deb", ["-I", deb, "conffiles"]).trim(), autostart, "the autostart entry is a configuration file");

    const man = gunzipSync(readFileSync(inside("/usr/share/man/man1/tembrix-desktop.1.gz"))).toString("utf8");
    assert.match(man, /^\.TH TEMBRIX-DESKTOP "1" "[^"]+" "Tembrix 0\.1\.0"/m);
    for (const option of ["hidden", "help", "version"]) assert.ok(man.includes(`\\-\\-${option}`), `--${option} in the manual page`);

    const doc = inside("/usr/share/doc/tembrix");
    assert.deepEqual(readdirSync(doc).sort(), ["changelog.gz", "copyright"]);
    assert.match(gunzipSync(readFileSync(path.join(doc, "changelog.gz"))).toString("utf8"), /^tembrix \(0\.1\.0\) /);
    assert.match(readFileSync(path.join(doc, "copyright"), "utf8"), /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/$/m);

    for (const size of iconSizes) {
      const icon = inside(`/usr/share/icons/hicolor/${size}x${size}/apps/com.tembrix.desktop.png`);
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }
    assert.match(readFileSync(inside("/usr/share/icons/hicolor/scalable/apps/com.tembrix.desktop.svg"), "utf8"), /<svg [^>]*viewBox=/);
  });

  test("installed, it puts its files in place and starts up to the boot page", { skip: asRoot ? false : "needs root" }, async () => {
    assert.ok(deb, "the package was built");
    run("apt-get", ["install", "-y", "-qq", ...waitForDpkg, "--allow-downgrades", deb], { env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" } });
    after(() => {
      // Purged, not only removed: the autostart entry is a configuration file
      // and would otherwise stay behind, starting a program that is gone.
      try { run("apt-get", ["purge", "-y", "-qq", ...waitForDpkg, "tembrix"]); } catch {}
    });
    for (const file of [
      "/usr/bin/tembrix-desktop",
      "/usr/share/applications/com.tembrix.desktop.desktop",
      "/usr/share/metainfo/com.tembrix.desktop.metainfo.xml",
      ...iconSizes.map((size) => `/usr/share/icons/hicolor/${size}x${size}/apps/com.tembrix.desktop.png`),
      "/usr/share/icons/hicolor/scalable/apps/com.tembrix.desktop.svg",
      "/usr/share/man/man1/tembrix-desktop.1.gz",
      "/usr/share/doc/tembrix/copyright",
      "/usr/share/doc/tembrix/changelog.gz",
      "/usr/share/lintian/overrides/tembrix",
      autostart,
    ])
      assert.ok(existsSync(file), file);
    assert.match(run("/usr/bin/tembrix-desktop", ["--version"]), /^tembrix-desktop \(Tembrix\) 0\.1\.0$/m);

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
