// Images and resources in the real window: decoded from bytes and files,
// read back, closed, released when the page goes, and bad input refused.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { writeFileSync } from "node:fs";
import { launch, missingSetup, origin, originPort, serveHttps } from "./harness.mjs";
import { png } from "./png.mjs";

const skip = missingSetup();

describe("images end to end", { skip: skip ?? false }, () => {
  let app, site, file;
  before(async () => {
    site = await serveHttps(originPort, { "/page.html": { body: "<!doctype html><title>page</title>" } });
    app = await launch();
    file = path.join(app.home, "picture.png");
    writeFileSync(file, png(3, 2));
  });
  after(async () => {
    await app?.stop();
    await site?.close();
  });

  const run = (fn, ...args) => app.session.run(fn, ...args);
  const b64 = (buffer) => buffer.toString("base64");

  async function checkImages() {
    const got = await run(`async (pngB64, file, liar, truncated) => {
      const bytes = Uint8Array.from(atob(pngB64), (c) => c.charCodeAt(0));
      const d = __DESKTOP__.image;
      const fromBytes = await d.fromBytes(bytes);
      const pixels = await d.rgba({ rid: fromBytes.rid });
      const fromPath = await d.fromPath({ path: file });
      const made = await d.new({ rgba: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), width: 2, height: 1 });
      const madePixels = Array.from(await d.rgba({ rid: made.rid }));
      const canvas = document.createElement("canvas");
      canvas.width = 5; canvas.height = 4;
      const jpegB64 = canvas.toDataURL("image/jpeg").split(",")[1];
      const jpeg = await __DESKTOP__.core.invoke("image.from_bytes", { bytes: jpegB64 });
      const closed = await __DESKTOP__.resources.close({ rid: made.rid });
      const afterClose = await d.size({ rid: made.rid }).catch(String);
      const closedTwice = await __DESKTOP__.resources.close({ rid: made.rid }).catch(String);
      const refusals = [];
      for (const attempt of [
        () => d.fromBytes(Uint8Array.from(atob(liar), (c) => c.charCodeAt(0))),
        () => d.fromBytes(Uint8Array.from(atob(truncated), (c) => c.charCodeAt(0))),
        () => d.fromBytes(new Uint8Array([71, 73, 70, 56, 57, 97])),
        () => d.fromBytes(new Uint8Array(0)),
        () => __DESKTOP__.core.invoke("image.from_bytes", { bytes: "not*base64" }),
        () => __DESKTOP__.core.invoke("image.from_bytes", { bytes: [1, 2, 300] }),
        () => __DESKTOP__.core.invoke("image.from_bytes", {}),
        () => d.fromPath({ path: "relative.png" }),
        () => d.fromPath({ path: file + ".missing" }),
        () => d.new({ rgba: new Uint8Array(3), width: 1, height: 1 }),
        () => d.size({ rid: 999999 }),
        () => d.size({ rid: -1 }),
      ]) refusals.push(await attempt().then((v) => "resolved " + JSON.stringify(v), String));
      return { fromBytes, pixels: Array.from(pixels.slice(0, 8)), length: pixels.length, fromPath, made, madePixels, jpeg, closed, afterClose, closedTwice, refusals };
    }`, b64(png(3, 2)), file, b64(png(2, 2, undefined, [100000, 100000])), b64(png(8, 8).subarray(0, 60)));
    assert.deepEqual({ ...got.fromBytes, rid: 0 }, { rid: 0, width: 3, height: 2 });
    assert.deepEqual(got.pixels, [0, 0, 200, 255, 1, 0, 200, 255]);
    assert.equal(got.length, 3 * 2 * 4);
    assert.equal(got.fromPath.width, 3);
    assert.deepEqual(got.madePixels, [1, 2, 3, 4, 5, 6, 7, 8]);
    assert.deepEqual([got.jpeg.width, got.jpeg.height], [5, 4]);
    assert.equal(got.closed, null);
    assert.equal(got.afterClose, `no image with id ${got.made.rid}`);
    assert.equal(got.closedTwice, `no resource ${got.made.rid}`);
    const want = [
      /^image: 100000 x 100000 pixels is larger than allowed/,
      /^image: cannot decode/,
      /^image: not a PNG or JPEG image$/,
      /^image: no bytes$/,
      /^invalid args `bytes` for command `image.from_bytes`: invalid value: not base64/,
      /^invalid args `bytes` for command `image.from_bytes`: invalid value: number 300, expected a byte$/,
      /^command image.from_bytes missing required key bytes$/,
      /^invalid args `path` for command `image.from_path`: invalid value: the path is not absolute$/,
      /^image: open .*picture.png.missing: No such file or directory$/,
      /^image: 3 bytes do not make 1 x 1 RGBA$/,
      /^no image with id 999999$/,
      /^invalid args `rid` for command `image.size`: /,
    ];
    want.forEach((pattern, i) => assert.match(got.refusals[i], pattern, `refusal ${i}`));
    return got;
  }

  test("the embedded page makes, reads and closes images", async () => {
    await checkImages();
  });

  test("a page of the origin does too, and its images go with it", async () => {
    await app.session.navigate(`${origin}/page.html`);
    const { fromBytes } = await checkImages();
    await app.session.navigate(`${origin}/page.html?again`);
    assert.equal(await run(`(rid) => __DESKTOP__.image.size({ rid })`, fromBytes.rid), `REJECTED: no image with id ${fromBytes.rid}`);
  });

  test("a page that makes images in a loop meets the bound, not a crash", async () => {
    // Small files, large pictures: 4096 x 4096 pixels take 64 MiB each.
    const large = b64(png(4096, 4096, () => [10, 20, 30, 255]));
    const got = await run(`async (large) => {
      const outcomes = [];
      for (let i = 0; i < 6; i++) outcomes.push(await __DESKTOP__.core.invoke("image.from_bytes", { bytes: large }).then((r) => r.width, String));
      const tiny = new Uint8Array(4);
      const burst = await Promise.all(Array.from({ length: 20 }, () => __DESKTOP__.image.new({ rgba: tiny, width: 1, height: 1 }).then(() => "ok", String)));
      return { outcomes, burst: [...new Set(burst)] };
    }`, large);
    const refusal = "image: the page's images would take more than 268435456 bytes; close some first";
    assert.deepEqual(got.outcomes, [4096, 4096, 4096, 4096, refusal, refusal]);
    assert.ok(got.burst.every((o) => o === refusal || o === "image: 4 images are being decoded already; wait for them"), got.burst.join());
    await app.session.navigate(`${origin}/page.html?fresh`);
    assert.deepEqual(await run(`() => __DESKTOP__.image.new({ rgba: new Uint8Array(4), width: 1, height: 1 }).then((r) => r.width)`), 1);
  });
});
