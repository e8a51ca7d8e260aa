// Boot flow, navigation, landing and reconnecting screens, styles.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { loadPage, aliveStatus, STOPPED, BASE_URL, SUPPORT_EMAIL, jsonResponse } from "./test_fixture.mjs";

const STORED = "https://tembrix.test/c/stored-code";
const FRESH = "https://tembrix.test/c/fresh-code";

function reject(text) {
  return () => {
    throw text;
  };
}

// Which screen the body shows now.
function screenOf(page) {
  if (page.$("install-cta")) return "landing";
  if (page.$("reconnect-msg")) return "reconnecting";
  if (page.$("setup-form") || page.fetches.length > 0) return "setup";
  if (page.$("u-submit")) return "uninstall";
  if (page.$("boot")) return "boot";
  return "empty";
}

describe("boot decision", () => {
  const rows = [
    { name: "alive with URL, not installed", installed: () => false, status: () => aliveStatus(STORED), expect: "dashboard" },
    { name: "alive with URL, installed", installed: () => true, status: () => aliveStatus(STORED), expect: "dashboard" },
    { name: "alive, no URL, not installed", installed: () => false, status: () => aliveStatus(null), expect: "setup" },
    { name: "alive, empty URL, not installed", installed: () => false, status: () => aliveStatus(""), expect: "setup" },
    { name: "alive, no URL, installed", installed: () => true, status: () => aliveStatus(null), expect: "reconnecting" },
    // Only web addresses are opened: a "javascript:" one would run in the boot page.
    { name: "alive, script URL, not installed", installed: () => false, status: () => aliveStatus("javascript:alert(1)"), expect: "setup" },
    { name: "alive, file URL, installed", installed: () => true, status: () => aliveStatus("file:///etc/passwd"), expect: "reconnecting" },
    { name: "stopped, installed", installed: () => true, status: () => ({ ...STOPPED, connect_url: STORED }), expect: "reconnecting" },
    { name: "stopped, not installed", installed: () => false, status: () => ({ ...STOPPED, connect_url: STORED }), expect: "landing" },
    { name: "status rejected, installed", installed: () => true, status: reject("boom"), expect: "reconnecting" },
    { name: "status rejected, not installed", installed: () => false, status: reject("boom"), expect: "landing" },
    { name: "installed check rejected counts as not installed", installed: reject("nope"), status: () => aliveStatus(null), expect: "setup" },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const page = await loadPage({
        handlers: {
          is_installed_check: row.installed,
          daemon_status: row.status,
          refresh_connect_url: () => FRESH,
        },
      });
      if (row.expect === "dashboard") {
        assert.deepEqual(page.navigations, [{ url: FRESH, replace: true }]);
      } else {
        assert.deepEqual(page.navigations, []);
        assert.equal(screenOf(page), row.expect);
      }
      page.close();
    });
  }

  test("a rejected status is logged", async () => {
    const page = await loadPage({ handlers: { daemon_status: reject("status broke") } });
    assert.deepEqual(page.warnings, [["daemon_status failed:", "status broke"]]);
    page.close();
  });

  test("refresh answering an empty string falls back to the stored URL", async () => {
    const page = await loadPage({
      handlers: { daemon_status: () => aliveStatus(STORED), refresh_connect_url: () => "" },
    });
    assert.deepEqual(page.navigations, [{ url: STORED, replace: true }]);
    assert.deepEqual(page.warnings, []);
    page.close();
  });

  test("refresh answering an address that is not a web page falls back to the stored URL", async () => {
    const page = await loadPage({
      handlers: { daemon_status: () => aliveStatus(STORED), refresh_connect_url: () => "javascript:alert(1)" },
    });
    assert.deepEqual(page.navigations, [{ url: STORED, replace: true }]);
    page.close();
  });

  test("refresh rejecting logs a warning and uses the stored URL", async () => {
    const page = await loadPage({
      handlers: { daemon_status: () => aliveStatus(STORED), refresh_connect_url: reject("socket gone") },
    });
    assert.deepEqual(page.navigations, [{ url: STORED, replace: true }]);
    assert.deepEqual(page.warnings, [["refresh_connect_url failed, falling back to disk URL:", "socket gone"]]);
    page.close();
  });
});

describe("navigation event", () => {
  const rows = [
    { payload: "setup?mode=switch", url: `${BASE_URL}/setup?mode=switch` },
    { payload: "  /docs\n", url: `${BASE_URL}/docs` },
    { payload: "/setup", url: `${BASE_URL}/setup` },
  ];
  for (const row of rows) {
    test(`path ${JSON.stringify(row.payload)} goes to the origin`, async () => {
      const page = await loadPage();
      await page.emitNav(row.payload);
      assert.deepEqual(page.navigations, [{ url: row.url, replace: true }]);
      page.close();
    });
  }

  test("empty, blank and missing payloads are ignored", async () => {
    const page = await loadPage();
    const before = page.document.body.innerHTML;
    const statusCalls = page.bridge.count("daemon_status");
    for (const payload of ["", "   ", undefined, null]) await page.emitNav(payload);
    assert.deepEqual(page.navigations, []);
    assert.equal(page.document.body.innerHTML, before);
    assert.equal(page.bridge.count("daemon_status"), statusCalls);
    page.close();
  });

  test("uninstall surrounded by spaces draws the uninstall screen", async () => {
    const page = await loadPage();
    await page.emitNav("  uninstall \n");
    assert.equal(screenOf(page), "uninstall");
    assert.deepEqual(page.navigations, []);
    page.close();
  });

  // "Go to dashboard" and then "Uninstall Tembrix…" from the tray while the
  // decision still waits on the daemon: the uninstall screen asked for last stays.
  const lateDecisions = [
    { name: "a fresh connect URL", waitsOn: "refresh_connect_url", status: () => aliveStatus(STORED), answer: FRESH },
    { name: "the daemon's status", waitsOn: "daemon_status", status: null, answer: STOPPED },
  ];
  for (const row of lateDecisions) {
    test(`a decision still waiting on ${row.name} gives way to a later screen`, async () => {
      let waiting = false;
      let answer;
      const page = await loadPage({
        handlers: {
          is_installed_check: () => true,
          daemon_status: row.status || (() => (waiting ? new Promise((resolve) => (answer = resolve)) : STOPPED)),
          refresh_connect_url: () => new Promise((resolve) => (answer = resolve)),
        },
      });
      waiting = true;
      await page.emitNav("dashboard");
      await page.emitNav("uninstall");
      answer(row.answer);
      await page.clock.advance(2000);
      assert.equal(screenOf(page), "uninstall");
      assert.deepEqual(page.navigations, []);
      page.close();
    });
  }

  test("of two decisions under way, the later one draws", async () => {
    const answers = [];
    let waiting = false;
    const page = await loadPage({
      handlers: {
        daemon_status: () => (waiting ? new Promise((resolve) => answers.push(resolve)) : STOPPED),
        is_installed_check: () => true,
      },
    });
    waiting = true;
    await page.emitNav("dashboard");
    await page.emitNav("dashboard");
    answers[1](STOPPED);
    await page.clock.flush();
    assert.equal(screenOf(page), "reconnecting");
    const shown = page.$("reconnect-msg");
    answers[0](aliveStatus(null));
    await page.clock.flush();
    assert.equal(page.$("reconnect-msg"), shown, "the earlier decision draws nothing over it");
    page.close();
  });

  test("dashboard runs the boot decision again", async () => {
    let alive = false;
    const page = await loadPage({
      handlers: {
        daemon_status: () => (alive ? aliveStatus(STORED) : STOPPED),
        refresh_connect_url: () => FRESH,
      },
    });
    assert.equal(screenOf(page), "landing");
    alive = true;
    await page.emitNav(" dashboard ");
    assert.deepEqual(page.navigations, [{ url: FRESH, replace: true }]);
    page.close();
  });
});

describe("telling the program the first screen is up", () => {
  const FIRST_SCREEN = { command: "event.emit", args: { event: "tembrix://boot/first_screen", payload: null } };
  const told = (page) => page.bridge.callsOf("event.emit");

  for (const row of [
    { name: "landing", handlers: {} },
    { name: "reconnecting", handlers: { is_installed_check: () => true } },
    { name: "setup picker", handlers: { daemon_status: () => aliveStatus(null) } },
    { name: "a failed status read", handlers: { daemon_status: reject("boom") } },
  ]) {
    test(`once, after the ${row.name} screen is drawn`, async () => {
      const page = await loadPage({ handlers: row.handlers });
      assert.deepEqual(told(page), [FIRST_SCREEN]);
      page.close();
    });
  }

  test("before it asks for a fresh connect URL when the dashboard comes first", async () => {
    const page = await loadPage({
      handlers: { daemon_status: () => aliveStatus(STORED), refresh_connect_url: () => new Promise(() => {}) },
    });
    assert.deepEqual(page.navigations, []);
    const order = page.bridge.calls.map((c) => c.command).filter((c) => c === "event.emit" || c === "refresh_connect_url");
    assert.deepEqual(order, ["event.emit", "refresh_connect_url"]);
    assert.deepEqual(told(page), [FIRST_SCREEN]);
    page.close();
  });

  test("never again for later screens", async () => {
    const page = await loadPage({ handlers: { "event.emit": () => null } });
    await page.emitNav("dashboard");
    await page.emitNav("uninstall");
    assert.deepEqual(told(page), [FIRST_SCREEN]);
    page.close();
  });
});

describe("landing screen", () => {
  test("has the fixed links and texts", async () => {
    const page = await loadPage();
    const links = [...page.document.querySelectorAll(".onboard-legal a")].map((a) => [
      a.textContent,
      a.getAttribute("href"),
      a.getAttribute("target"),
    ]);
    assert.deepEqual(links, [
      ["Docs", `${BASE_URL}/docs`, "_blank"],
      ["Terms", `${BASE_URL}/terms`, "_blank"],
      ["Privacy", `${BASE_URL}/privacy`, "_blank"],
      ["Contact", `mailto:${SUPPORT_EMAIL}`, null],
    ]);
    assert.equal(page.document.querySelectorAll(".onboard-legal span").length, 3);
    assert.equal(page.document.querySelector("h1").innerHTML, "<span>Te</span>mbrix");
    assert.equal(page.text("byoa-url"), "this URL — copied!");
    assert.equal(page.$("byoa-copied").hidden, true);
    page.close();
  });

  test("install action opens the setup picker", async () => {
    const page = await loadPage();
    await page.click("install-cta");
    assert.deepEqual(page.fetches, [`${BASE_URL}/popularity-snapshot.json`]);
    assert.ok(page.$("setup-form"));
    page.close();
  });

  test("code field upper-cases, enables Go and submits percent-encoded", async () => {
    const page = await loadPage();
    const go = page.$("connect-go");
    assert.equal(page.$("connect-code").getAttribute("maxlength"), "8");
    assert.equal(go.disabled, true);

    await page.type("connect-code", "tbx-a/1");
    assert.equal(page.$("connect-code").value, "TBX-A/1");
    assert.equal(go.disabled, false);
    assert.ok(go.classList.contains("active"));

    await page.click("connect-go");
    assert.deepEqual(page.navigations, [{ url: `${BASE_URL}/api/connect/TBX-A%2F1`, replace: true }]);
    page.close();
  });

  test("Enter submits the trimmed code", async () => {
    const page = await loadPage();
    await page.type("connect-code", " ab1 ");
    await page.key("connect-code", "Enter");
    assert.equal(page.lastUrl(), `${BASE_URL}/api/connect/AB1`);
    page.close();
  });

  test("a code of spaces keeps Go disabled and Enter does nothing", async () => {
    const page = await loadPage();
    await page.type("connect-code", "    ");
    assert.equal(page.$("connect-go").disabled, true);
    assert.equal(page.$("connect-go").classList.contains("active"), false);
    await page.key("connect-code", "Enter");
    await page.click("connect-go");
    assert.deepEqual(page.navigations, []);
    page.close();
  });

  test("Enter works while Go is still disabled", async () => {
    const page = await loadPage();
    // A value set without an input event leaves Go disabled.
    page.$("connect-code").value = "abcd";
    assert.equal(page.$("connect-go").disabled, true);
    await page.key("connect-code", "Enter");
    assert.equal(page.lastUrl(), `${BASE_URL}/api/connect/ABCD`);
    page.close();
  });

  test("upper-casing never grows the code past 8 characters", async () => {
    const page = await loadPage();
    await page.type("connect-code", "straße12");
    assert.equal(page.$("connect-code").value, "STRASSE1");
    page.close();
  });

  test("copied mark: each click starts its own 2 s timer", async () => {
    const page = await loadPage();
    const mark = page.$("byoa-copied");
    await page.click("byoa-url");
    assert.deepEqual(page.copied, [`${BASE_URL}/skill.md`]);
    assert.equal(mark.hidden, false);
    await page.clock.advance(1000);
    await page.click("byoa-url");
    assert.equal(mark.hidden, false);
    await page.clock.advance(999);
    assert.equal(mark.hidden, false);
    await page.clock.advance(1);
    assert.equal(mark.hidden, true, "hidden 2 s after the first click");
    page.close();
  });

  test("copied mark flashes even when the clipboard refuses", async () => {
    const page = await loadPage({
      clipboard: () => {
        throw new Error("denied");
      },
    });
    await page.click("byoa-copied");
    assert.equal(page.$("byoa-copied").hidden, false);
    await page.clock.advance(2000);
    assert.equal(page.$("byoa-copied").hidden, true);
    assert.deepEqual(page.errors, []);
    page.close();
  });
});

describe("landing screen by keyboard", () => {
  // The two actions that are not buttons in the markup behave as buttons.
  const presses = [
    { id: "install-cta", key: "Enter", done: (page) => !!page.$("setup-form") },
    { id: "install-cta", key: " ", done: (page) => !!page.$("setup-form") },
    { id: "byoa-url", key: "Enter", done: (page) => page.copied.length === 1 && !page.$("byoa-copied").hidden },
    { id: "byoa-url", key: " ", done: (page) => page.copied.length === 1 && !page.$("byoa-copied").hidden },
  ];
  for (const p of presses) {
    test(`${p.id} is reached with Tab and pressed with ${JSON.stringify(p.key)}`, async () => {
      const page = await loadPage();
      const element = page.$(p.id);
      assert.equal(element.tabIndex, 0);
      assert.equal(element.getAttribute("role"), "button");
      element.focus();
      assert.equal(page.document.activeElement, element);
      const passed = await page.key(p.id, p.key);
      assert.equal(passed, false, "the page takes the key (Space must not scroll)");
      if (p.key === " ") {
        assert.equal(p.done(page), false, "Space acts on release");
        await page.key(p.id, p.key, "keyup");
      }
      assert.equal(p.done(page), true);
      page.close();
    });
  }

  test("other keys on the two actions do nothing", async () => {
    const page = await loadPage();
    for (const id of ["install-cta", "byoa-url"]) {
      for (const key of ["a", "Tab", "Escape"]) assert.equal(await page.key(id, key), true, `${id} ${key}`);
    }
    assert.equal(screenOf(page), "landing");
    assert.deepEqual(page.copied, []);
    page.close();
  });

  test("names, descriptions and live regions for assistive technology", async () => {
    const page = await loadPage();
    const code = page.$("connect-code");
    assert.equal(code.getAttribute("aria-label"), "Connect code");
    assert.match(page.text(code.getAttribute("aria-describedby")), /^Paste the code your agent printed/);
    assert.equal(page.document.querySelector(".install-byoa").getAttribute("aria-live"), "polite", "the copied mark is heard");
    assert.deepEqual(
      [...page.document.querySelectorAll(".onboard-legal span")].map((s) => s.getAttribute("aria-hidden")),
      ["true", "true", "true"]
    );
    assert.equal(page.document.querySelector(".onboard").getAttribute("role"), "main");
    page.close();

    const waiting = await loadPage({ handlers: { is_installed_check: () => true, daemon_status: reject("down") } });
    assert.equal(waiting.$("reconnect-msg").getAttribute("role"), "status");
    assert.equal(waiting.$("reconnect-retry").tagName, "BUTTON");
    waiting.close();
  });

  test("the style sheet gives every focusable element a keyboard focus ring", async () => {
    const page = await loadPage();
    const css = page.document.querySelector("#tembrix-style").textContent;
    assert.match(css, /(^|\n):focus-visible \{ outline: 2px solid var\(--accent-bright\); outline-offset: 2px; \}/);
    assert.match(css, /\.setup-input:focus-visible, \.code-input:focus-visible \{ box-shadow: [^}]+ \}/);
    page.close();
  });
});

describe("reconnecting screen", () => {
  const RETRY_TEXT = "Still trying to reach your daemon. This usually means it's still starting up.";

  test("explains the wait and shows the retry button once, after 15 s", async () => {
    const page = await loadPage({ handlers: { is_installed_check: () => true, daemon_status: reject("down") } });
    assert.equal(page.text("reconnect-msg"), "Reconnecting your agent…");
    const retry = page.$("reconnect-retry");

    await page.clock.advance(15000);
    assert.equal(retry.hidden, true);
    assert.equal(page.text("reconnect-msg"), "Reconnecting your agent…");

    await page.clock.advance(800);
    assert.equal(retry.hidden, false);
    assert.equal(page.text("reconnect-msg"), RETRY_TEXT);

    // Hidden by hand (as a click would), it does not come back on this screen.
    retry.hidden = true;
    await page.clock.advance(10000);
    assert.equal(retry.hidden, true);
    assert.deepEqual(page.navigations, []);
    page.close();
  });

  test("polls every 800 ms and reaches the dashboard when the daemon comes up", async () => {
    let upAt = Infinity;
    const page = await loadPage({
      handlers: {
        is_installed_check: () => true,
        daemon_status: () => (page.clock.now >= upAt ? aliveStatus(STORED) : STOPPED),
        refresh_connect_url: () => FRESH,
      },
    });
    const started = page.clock.now;
    const bootCalls = page.bridge.count("daemon_status");
    await page.clock.advance(40000);
    assert.equal(page.bridge.count("daemon_status") - bootCalls, 50);
    assert.deepEqual(page.navigations, []);

    upAt = started + 40000;
    await page.clock.advance(800);
    assert.deepEqual(page.navigations, [{ url: FRESH, replace: true }]);

    await page.clock.advance(5000);
    assert.equal(page.navigations.length, 1, "the loop ends after navigating");
    page.close();
  });

  test("a refresh failure while reconnecting uses the stored URL silently", async () => {
    let polls = 0;
    const page = await loadPage({
      handlers: {
        is_installed_check: () => true,
        daemon_status: () => (polls++ >= 2 ? aliveStatus(STORED) : STOPPED),
        refresh_connect_url: reject("no socket"),
      },
    });
    await page.clock.advance(1600);
    assert.deepEqual(page.navigations, [{ url: STORED, replace: true }]);
    assert.deepEqual(page.warnings, []);
    page.close();
  });

  test("Try again now restarts the boot decision with one loop", async () => {
    const page = await loadPage({ handlers: { is_installed_check: () => true, daemon_status: reject("down") } });
    await page.clock.advance(16000);
    assert.equal(page.$("reconnect-retry").hidden, false);

    const before = page.bridge.count("is_installed_check");
    await page.click("reconnect-retry");
    assert.equal(page.bridge.count("is_installed_check"), before + 1);
    assert.equal(page.$("reconnect-retry").hidden, true);
    assert.equal(page.text("reconnect-msg"), "Reconnecting your agent…");

    // Only the new screen's loop polls: one status call per 800 ms.
    const polls = page.bridge.count("daemon_status");
    await page.clock.advance(8000);
    assert.equal(page.bridge.count("daemon_status") - polls, 10);
    await page.clock.advance(8000);
    assert.equal(page.$("reconnect-retry").hidden, false);
    page.close();
  });
});

describe("page safety and styles", () => {
  test("without the bridge the page shows the broken-build error and stops", async () => {
    const page = await loadPage({ bridge: false });
    const err = page.document.querySelector("#boot .err");
    assert.ok(err);
    assert.match(err.textContent, /Reinstall Tembrix — this build is broken\.$/);
    assert.equal(page.document.querySelector("#boot .spinner"), null);
    assert.equal(page.errors.length, 1, "the script stops by throwing");
    assert.equal(page.evaluate("typeof boot"), "function");
    assert.throws(() => page.evaluate("snapshot"), "nothing after the check ran");
    assert.ok(page.$("boot"));
    page.close();
  });

  test("escapeHtml and escapeAttr replace exactly the five characters", async () => {
    const page = await loadPage();
    const input = `<b class="x">Tom & 'Jerry'</b> ok`;
    const expected = "&lt;b class=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/b&gt; ok";
    assert.equal(page.window.escapeHtml(input), expected);
    assert.equal(page.window.escapeAttr(input), expected);
    assert.equal(page.window.escapeHtml(42), "42");
    page.close();
  });

  test("markup in snapshot values is shown as text", async () => {
    const snap = {
      providers_order: ['x" onfocus="alert(1)', "bold"],
      providers: {
        'x" onfocus="alert(1)': { label: "<img src=x onerror=alert(1)>", requires_key: false, hint: "" },
        bold: { label: "<b>Bold</b>", requires_key: false, hint: "<i>hint</i>" },
      },
      models_by_provider: { 'x" onfocus="alert(1)': ['m"><script>alert(2)</script>'] },
    };
    const page = await loadPage({ fetch: () => jsonResponse(snap) });
    await page.click("install-cta");
    const options = [...page.$("f-provider").options];
    assert.deepEqual(
      options.map((o) => [o.value, o.textContent]),
      [
        ['x" onfocus="alert(1)', "<img src=x onerror=alert(1)>"],
        ["bold", "<b>Bold</b>"],
      ]
    );
    assert.equal(page.document.querySelector("#f-provider img, #f-provider b, option[onfocus]"), null);
    const models = [...page.$("f-model").options].map((o) => [o.value, o.textContent]);
    assert.deepEqual(models[1], ['m"><script>alert(2)</script>', 'm"><script>alert(2)</script>']);
    assert.equal(page.document.querySelector("#f-model script"), null);

    await page.select("f-provider", "bold");
    assert.equal(page.text("provider-hint"), "<i>hint</i>");
    assert.equal(page.document.querySelector("#provider-hint i"), null);
    page.close();
  });

  test("ensureStyle leaves exactly one shared style element in the head", async () => {
    const page = await loadPage({ handlers: { daemon_status: () => aliveStatus(null) } });
    assert.ok(page.$("setup-form"));
    await page.emitNav("dashboard");
    assert.ok(page.$("setup-form"));
    await page.emitNav("uninstall");
    await page.click("u-cancel");
    page.bridge.on("daemon_status", () => STOPPED);
    await page.emitNav("dashboard");
    assert.equal(screenOf(page), "landing");
    await page.click("install-cta");
    assert.equal(page.document.querySelectorAll("#tembrix-style").length, 1);
    assert.equal(page.document.head.querySelector("#tembrix-style"), page.document.querySelector("#tembrix-style"));
    assert.equal(page.document.head.querySelectorAll("style").length, 2, "the inline sheet and the shared one");
    assert.match(page.document.head.lastElementChild.textContent, /\[hidden\] \{ display: none !important; \}/);
    page.close();
  });

  test("main.js holds no build placeholder besides the origin and support address", () => {
    const source = readFileSync(new URL("./main.js", import.meta.url), "utf8");
    const placeholders = [...new Set(source.match(/@[A-Za-z0-9_]+@/g))].sort();
    assert.deepEqual(placeholders, ["@TEMBRIX_ORIGIN@", "@TEMBRIX_SUPPORT_EMAIL@"]);
    assert.match(source, /const BASE_URL = "@TEMBRIX_ORIGIN@";/);
  });

  test("the boot document is what the window opens on", async () => {
    const page = await loadPage({ handlers: { is_installed_check: () => new Promise(() => {}) } });
    assert.equal(page.document.documentElement.lang, "en");
    assert.equal(page.document.title, "Tembrix");
    assert.equal(page.document.querySelector("#boot .msg").textContent, "Loading Tembrix…");
    assert.ok(page.document.querySelector("#boot .spinner"));
    page.close();
  });
});
