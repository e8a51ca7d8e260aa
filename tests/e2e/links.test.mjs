// Links with target "_blank" in the real window: web, mail and phone
// addresses go to the desktop's opener, any other scheme is followed by the
// view itself.

import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { launch, missingSetup, origin, originPort, serveHttps, tempDir, stubPrograms, readRecord, until } from "./harness.mjs";

const skip = missingSetup();

describe("links that open a new window", { skip: skip ?? false }, () => {
  let app, site, record;
  before(async () => {
    site = await serveHttps(originPort, {
      "/links.html": {
        body: `<!doctype html><title>links</title>
<a id="tel" href="tel:123456" target="_blank">call</a>
<a id="ftp" href="ftp://example.org/file.txt" target="_blank"><span id="inner">ftp</span></a>`,
      },
    });
    const bin = tempDir("tembrix-bin-");
    record = path.join(bin, "record.jsonl");
    stubPrograms(bin, record, { "xdg-open": "" });
    app = await launch({ pathPrefix: [bin] });
    await app.session.navigate(`${origin}/links.html`);
  });
  after(async () => {
    await app?.stop();
    await site?.close();
  });

  test("a tel: link goes to the opener and the window stays", async () => {
    await app.session.click("#tel");
    await until(() => readRecord(record).some((r) => r.name === "xdg-open" && r.argv[0] === "tel:123456"), 10000, "the opener");
    assert.equal(await app.session.url(), `${origin}/links.html`);
  });

  test("an ftp: link is followed by the view", async () => {
    await app.session.click("#inner");
    await app.session.waitForUrl((u) => u === "ftp://example.org/file.txt");
    assert.ok(!readRecord(record).some((r) => r.argv[0]?.startsWith("ftp:")), "not handed to the opener");
  });
});
