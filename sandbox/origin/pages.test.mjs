// The stand-in pages in jsdom with a fake bridge and a fake clock: they follow
// the tray's navigation words, install from /setup and uninstall from
// /uninstall through the bridge as the boot page's own screens do.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { JSDOM } from "jsdom";
import { FakeBridge, FakeClock } from "../../src/test_fixture.mjs";
import { setupPage, uninstallPage, dashboardPage, documentPage, SNAPSHOT } from "./server.mjs";

const ORIGIN = "https://localhost:8443";
const running = (url = `${ORIGIN}/api/connect/TBX-OLD1`) => ({ alive: true, pid: 7, connect_url: url, version_hash: null });

async function load(html, pathname, handlers = {}) {
  const bridge = new FakeBridge(handlers);
  const clock = new FakeClock();
  const dom = new JSDOM(html, {
    url: ORIGIN + pathname,
    runScripts: "dangerously",
    beforeParse(window) {
      clock.install(window);
      window.__DESKTOP__ = bridge.api();
    },
  });
  const window = dom.window;
  const navigations = [];
  window.standIn.go = (url) => navigations.push(url);
  await clock.flush();
  const $ = (id) => window.document.getElementById(id);
  return {
    window, bridge, clock, navigations, $,
    nav: async (payload) => {
      bridge.emit("tembrix://nav", payload);
      await clock.flush();
    },
    click: async (id) => {
      $(id).click();
      await clock.flush();
    },
    choose: async (id, value) => {
      $(id).value = value;
      $(id).dispatchEvent(new window.Event("change"));
      await clock.flush();
    },
    submit: async () => {
      $("setup-form").dispatchEvent(new window.Event("submit", { cancelable: true }));
      await clock.flush();
    },
  };
}

const pages = [
  ["/setup", () => setupPage(null)],
  ["/setup?mode=switch", () => setupPage("switch")],
  ["/uninstall", () => uninstallPage()],
  ["/docs", () => documentPage("Docs", "<p>docs</p>")],
  ["/api/connect/TBX-AB12", () => dashboardPage("TBX-AB12")],
];

describe("navigation", () => {
  test("every stand-in page follows the tray's words", async () => {
    for (const [pathname, html] of pages) {
      const page = await load(html(), pathname, {
        daemon_status: () => running(),
        refresh_connect_url: () => `${ORIGIN}/api/connect/TBX-NEW1`,
      });
      await page.nav("setup?mode=switch");
      await page.nav(" uninstall ");
      await page.nav("");
      await page.nav(undefined);
      await page.nav("dashboard");
      const onDashboard = pathname.startsWith("/api/connect/");
      assert.deepEqual(
        page.navigations,
        [`${ORIGIN}/setup?mode=switch`, `${ORIGIN}/uninstall`, ...(onDashboard ? [] : [`${ORIGIN}/api/connect/TBX-NEW1`])],
        pathname);
      assert.equal(page.bridge.count("refresh_connect_url"), onDashboard ? 0 : 1, pathname);
      page.window.close();
    }
  });

  test("the dashboard opens on the stored address when no fresh one comes, and not at all without an agent", async () => {
    const stored = `${ORIGIN}/api/connect/TBX-OLD1`;
    for (const refresh of [() => { throw "daemon control socket not found (is Tembrix running?)"; }, () => ""]) {
      const page = await load(setupPage(null), "/setup", { daemon_status: () => running(stored), refresh_connect_url: refresh });
      await page.nav("dashboard");
      assert.deepEqual(page.navigations, [stored]);
    }

    const page = await load(uninstallPage(), "/uninstall");
    await page.nav("dashboard");
    await page.click("u-cancel");
    assert.deepEqual(page.navigations, []);
    assert.equal(page.$("notice").hidden, false);
    assert.equal(page.$("notice").textContent, "No agent is running on this computer yet.");
  });
});

describe("setup", () => {
  test("offers the origin's providers and installs with the environment the picker builds", async () => {
    let statusCalls = 0;
    const page = await load(setupPage(null), "/setup", {
      run_remote_script: () => ({ exit_code: 0, stdout: "Tembrix installed.\n", stderr: "" }),
      daemon_status: () => (++statusCalls < 3 ? { alive: false } : running()),
      read_connect_info: () => ({ url: `${ORIGIN}/api/connect/TBX-INST` }),
    });
    const offered = [...page.$("f-provider").options].map((o) => o.value);
    assert.deepEqual(offered, SNAPSHOT.providers_order);
    assert.equal(page.$("key-row").hidden, true);

    // A key typed for one provider never travels with another.
    await page.choose("f-provider", "anthropic");
    assert.equal(page.$("key-row").hidden, false);
    assert.equal(page.$("f-key").placeholder, "ANTHROPIC_API_KEY");
    await page.submit();
    assert.equal(page.$("setup-error").textContent, "API key required for Anthropic (direct API).");
    assert.equal(page.bridge.count("run_remote_script"), 0);
    page.$("f-key").value = "sk-dropped";
    await page.choose("f-provider", "ollama");
    await page.choose("f-provider", "anthropic");
    assert.equal(page.$("f-key").value, "");

    page.$("f-key").value = " sk-test ";
    page.$("f-name").value = "  bot ";
    await page.choose("f-model", "claude-haiku-4-5");
    await page.submit();
    assert.deepEqual(page.bridge.callsOf("run_remote_script")[0].args, {
      args: {
        url: "/install.sh",
        env: {
          TEMBRIX_NONINTERACTIVE: "1",
          TEMBRIX_PROVIDER: "anthropic",
          TEMBRIX_AGENT_NAME: "bot",
          TEMBRIX_API_KEY: "sk-test",
          TEMBRIX_MODEL: "claude-haiku-4-5",
        },
      },
    });
    assert.equal(page.$("f-submit").disabled, true);
    assert.deepEqual(page.navigations, [], "waits for the daemon");
    await page.clock.advance(3000);
    assert.deepEqual(page.navigations, [`${ORIGIN}/api/connect/TBX-INST`]);
    assert.equal(page.bridge.count("read_connect_info"), 1);
  });

  test("a failed install shows why and offers to try again", async () => {
    const lines = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join("\n");
    const rows = [
      [() => ({ exit_code: 3, stdout: "", stderr: lines }), `Install exited 3:\n${lines.split("\n").slice(-8).join("\n")}`],
      [() => { throw "refusing to fetch script over http"; }, "refusing to fetch script over http"],
      [() => { throw ""; }, "Install failed."],
    ];
    for (const [run, shown] of rows) {
      const page = await load(setupPage("switch"), "/setup?mode=switch", { run_remote_script: run });
      assert.equal(page.$("f-submit").textContent, "Switch provider");
      await page.submit();
      assert.equal(page.$("setup-error").textContent, shown);
      assert.equal(page.$("f-submit").disabled, false);
      assert.equal(page.$("f-submit").textContent, "Try again");
    }
  });

  test("a daemon that never comes up ends the wait with the no-connect-URL message", async () => {
    const page = await load(setupPage(null), "/setup", { run_remote_script: () => ({ exit_code: 0, stdout: "", stderr: "" }) });
    await page.submit();
    await page.clock.advance(62000);
    assert.match(page.$("setup-error").textContent, /^Daemon installed but no connect URL was produced/);
    assert.deepEqual(page.navigations, []);
  });
});

describe("uninstall", () => {
  test("asks whether administrator rights are needed and runs the script that way", async () => {
    const rows = [
      [() => false, false, "run_remote_script", { TEMBRIX_NONINTERACTIVE: "1" }],
      [() => true, true, "run_remote_script_admin", { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_KEEP_DATA: "1" }],
      [() => { throw "no answer"; }, false, "run_remote_script_admin", { TEMBRIX_NONINTERACTIVE: "1" }],
    ];
    for (const [needsAdmin, keep, command, env] of rows) {
      const page = await load(uninstallPage(), "/uninstall", {
        app_bundle_path: () => null,
        daemon_status: () => running(),
        uninstall_needs_admin: needsAdmin,
        [command]: () => ({ exit_code: 0, stdout: "Tembrix uninstalled.\n", stderr: "" }),
      });
      page.$("keep-wallet").checked = keep;
      await page.click("u-submit");
      assert.deepEqual(page.bridge.callsOf(command).map((c) => c.args), [{ args: { url: "/uninstall.sh", env } }], command);
      assert.equal(page.bridge.count("quit_app"), 1, "quits at once");
      assert.equal(page.window.document.body.textContent, "");
      await page.clock.advance(6000);
      const quits = page.bridge.count("quit_app");
      assert.ok(quits >= 24 && quits <= 26, `about 25 quits in 5 s, got ${quits}`);
      await page.nav("dashboard");
      assert.deepEqual(page.navigations, [], "nothing is drawn after the uninstall");
    }
  });

  test("a failed uninstall shows the script's last lines and offers to try again", async () => {
    const lines = Array.from({ length: 10 }, (_, i) => `step ${i + 1}`).join("\n");
    const rows = [
      [() => ({ exit_code: 2, stdout: "", stderr: lines }), lines.split("\n").slice(-6).join("\n")],
      [() => ({ exit_code: 2, stdout: "", stderr: "" }), "Uninstall failed."],
      [() => { throw "Authentication dismissed"; }, "Authentication dismissed"],
    ];
    for (const [run, shown] of rows) {
      const page = await load(uninstallPage(), "/uninstall", { uninstall_needs_admin: () => false, run_remote_script: run });
      await page.click("u-submit");
      assert.equal(page.$("setup-error").textContent, shown);
      assert.equal(page.$("u-submit").textContent, "Try again");
      assert.equal(page.$("u-submit").disabled, false);
      assert.equal(page.bridge.count("quit_app"), 0);
    }
  });
});

describe("call orders (the endurance run's workload)", () => {
  const order = (calls, rounds) => ({ id: 7, rounds, calls });
  const cases = [
    {
      name: "makes the calls in turn for each round, says it ended, and asks again",
      order: order([["window.hide"], ["window.show"]], 2),
      handlers: { "window.hide": () => null, "window.show": () => null },
      made: ["window.hide", "window.show", "window.hide", "window.show"],
      told: ["/__test/call-order?page=%2Fsetup", "/__test/call-progress?id=7&end=1", "/__test/call-order?page=%2Fsetup"],
    },
    {
      name: "a rejected call ends the order as failed",
      order: order([["show_notification", { title: "t" }]], 3),
      handlers: { show_notification: () => Promise.reject("no service") },
      made: ["show_notification"],
      told: ["/__test/call-order?page=%2Fsetup", "/__test/call-progress?id=7&failed=1", "/__test/call-order?page=%2Fsetup"],
    },
    {
      name: "an order with a command outside the run's few is not made",
      order: order([["app_bundle_path"], ["run_remote_script", { args: { url: "/install.sh" } }]], 1),
      made: [],
      told: ["/__test/call-order?page=%2Fsetup"],
    },
    {
      name: "an origin that gives no orders is asked once",
      order: null,
      made: [],
      told: ["/__test/call-order?page=%2Fsetup"],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await load(setupPage(null), "/setup", { app_bundle_path: () => "/p", ...c.handlers });
      const before = page.bridge.calls.length;
      const told = [];
      let orders = c.order ? [c.order] : [];
      page.window.fetch = (url) => {
        told.push(url);
        const next = url.startsWith("/__test/call-order") ? orders.shift() : undefined;
        return Promise.resolve({ status: next ? 200 : 204, json: () => Promise.resolve(next) });
      };
      await page.window.standIn.askForCallOrders();
      assert.deepEqual(page.bridge.calls.slice(before).map((call) => call.command), c.made);
      assert.deepEqual(told, c.told);
    });
  }
});
