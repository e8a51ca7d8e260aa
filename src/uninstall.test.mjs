// Uninstall screen: script choice, environment map, failures, quitting.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { loadPage, STOPPED, dropFocus } from "./test_fixture.mjs";

const OK = { exit_code: 0, stdout: "removed", stderr: "" };

async function openUninstall(handlers = {}) {
  const page = await loadPage({
    handlers: {
      daemon_status: () => STOPPED,
      app_bundle_path: () => null,
      uninstall_needs_admin: () => false,
      run_remote_script: () => OK,
      run_remote_script_admin: () => OK,
      ...handlers,
    },
  });
  await page.emitNav("uninstall");
  return page;
}

function scriptCalls(page) {
  return page.bridge.calls
    .filter((c) => c.command === "run_remote_script" || c.command === "run_remote_script_admin")
    .map((c) => ({ command: c.command, ...c.args.args }));
}

describe("uninstall screen", () => {
  test("shows the fixed texts", async () => {
    const page = await openUninstall();
    assert.equal(
      page.document.querySelector(".onboard-desc").textContent,
      "Uninstall Tembrix. Your wallet (~/.tembrix/wallet.json) and conversation history will be wiped."
    );
    assert.equal(page.$("keep-wallet").checked, false);
    assert.equal(page.text("u-submit"), "Uninstall Tembrix");
    assert.equal(page.text("u-cancel"), "Cancel");
    assert.equal(page.$("setup-error").hidden, true);
    page.close();
  });

  const choices = [
    { name: "userspace, box unticked", keep: false, admin: () => false, bundle: () => null,
      expect: { command: "run_remote_script", env: { TEMBRIX_NONINTERACTIVE: "1" } } },
    { name: "box ticked keeps data", keep: true, admin: () => false, bundle: () => null,
      expect: { command: "run_remote_script", env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_KEEP_DATA: "1" } } },
    { name: "system parts need admin", keep: false, admin: () => true, bundle: () => "",
      expect: { command: "run_remote_script_admin", env: { TEMBRIX_NONINTERACTIVE: "1" } } },
    { name: "a failed admin question means admin", keep: false, admin: () => { throw "probe failed"; }, bundle: () => null,
      expect: { command: "run_remote_script_admin", env: { TEMBRIX_NONINTERACTIVE: "1" } } },
    { name: "a bundle path is passed on", keep: true, admin: () => false, bundle: () => "/Applications/Tembrix.app",
      expect: { command: "run_remote_script",
        env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_KEEP_DATA: "1", TEMBRIX_APP_BUNDLE: "/Applications/Tembrix.app" } } },
    { name: "a failed bundle question leaves the variable out", keep: false, admin: () => false, bundle: () => { throw "x"; },
      expect: { command: "run_remote_script", env: { TEMBRIX_NONINTERACTIVE: "1" } } },
  ];
  for (const c of choices) {
    test(`script choice: ${c.name}`, async () => {
      const page = await openUninstall({
        uninstall_needs_admin: c.admin,
        app_bundle_path: c.bundle,
        run_remote_script: () => new Promise(() => {}),
        run_remote_script_admin: () => new Promise(() => {}),
      });
      page.$("keep-wallet").checked = c.keep;
      await page.click("u-submit");
      assert.deepEqual(scriptCalls(page), [{ command: c.expect.command, url: "/uninstall.sh", env: c.expect.env }]);
      const button = page.$("u-submit");
      assert.equal(button.disabled, true);
      assert.equal(button.textContent, " Uninstalling…");
      assert.ok(button.querySelector(".spinner.spinner-sm"));
      page.close();
    });
  }

  const failures = [
    { name: "exit 2 with no output", answer: () => ({ exit_code: 2, stdout: "", stderr: "" }), shown: "Uninstall failed." },
    { name: "exit 2 with blank output", answer: () => ({ exit_code: 2, stdout: " \n", stderr: "\n" }), shown: "Uninstall failed." },
    {
      name: "error output keeps its last 6 lines",
      answer: () => ({ exit_code: 1, stdout: "out", stderr: Array.from({ length: 10 }, (_, i) => `e${i}`).join("\n") }),
      shown: "e4\ne5\ne6\ne7\ne8\ne9",
    },
    { name: "normal output when there is no error output", answer: () => ({ exit_code: 1, stdout: "only stdout\n", stderr: "" }), shown: "only stdout" },
    { name: "rejection text", answer: () => { throw "no graphical sudo helper found (install policykit-1 or similar)"; },
      shown: "no graphical sudo helper found (install policykit-1 or similar)" },
    { name: "empty rejection", answer: () => { throw ""; }, shown: "Uninstall failed." },
  ];
  for (const f of failures) {
    test(`failure: ${f.name}`, async () => {
      const page = await openUninstall({ run_remote_script: f.answer });
      await page.click("u-submit");
      assert.equal(page.$("setup-error").hidden, false);
      assert.equal(page.text("setup-error"), f.shown);
      assert.equal(page.$("u-submit").disabled, false);
      assert.equal(page.$("u-submit").textContent, "Try again");
      assert.equal(page.bridge.count("quit_app"), 0);
      assert.notEqual(page.evaluate("window.__tembrix_uninstalled"), true);
      page.close();
    });
  }

  test("after a failure the keyboard focus is back on Try again, and the error is announced", async () => {
    const page = await openUninstall({
      run_remote_script: () => {
        // The engine takes the focus away from a button that gets disabled.
        dropFocus(page);
        return { exit_code: 2, stdout: "", stderr: "" };
      },
    });
    assert.equal(page.$("setup-error").getAttribute("role"), "alert");
    page.$("u-submit").focus();
    await page.click("u-submit");
    assert.equal(page.text("u-submit"), "Try again");
    assert.equal(page.document.activeElement, page.$("u-submit"));
    page.close();
  });

  test("Cancel decides the screen afresh", async () => {
    const page = await openUninstall();
    const before = page.bridge.count("daemon_status");
    await page.click("u-cancel");
    assert.equal(page.bridge.count("daemon_status"), before + 1);
    assert.ok(page.$("install-cta"));
    page.close();
  });

  test("a failure after Cancel shows on no other screen", async () => {
    let finish;
    const page = await openUninstall({ run_remote_script: () => new Promise((resolve) => (finish = resolve)) });
    await page.click("u-submit");
    await page.click("u-cancel");
    await page.click("install-cta");
    assert.ok(page.$("setup-form"));
    finish({ exit_code: 1, stdout: "", stderr: "rm: cannot remove" });
    await page.clock.flush();
    assert.equal(page.$("setup-error").hidden, true);
    assert.equal(page.text("setup-error"), "");
    assert.equal(page.bridge.count("quit_app"), 0);
    page.close();
  });

  test("a success after Cancel still ends the program", async () => {
    let finish;
    const page = await openUninstall({ run_remote_script: () => new Promise((resolve) => (finish = resolve)) });
    await page.click("u-submit");
    await page.click("u-cancel");
    finish(OK);
    await page.clock.flush();
    assert.equal(page.evaluate("window.__tembrix_uninstalled"), true);
    assert.equal(page.bridge.count("quit_app"), 1);
    assert.equal(page.document.body.innerHTML, "");
    page.close();
  });

  test("Cancel before the script starts runs no script", async () => {
    let answer;
    const page = await openUninstall({ uninstall_needs_admin: () => new Promise((resolve) => (answer = resolve)) });
    await page.click("u-submit");
    await page.click("u-cancel");
    answer(false);
    await page.clock.flush();
    assert.deepEqual(scriptCalls(page), []);
    assert.ok(page.$("install-cta"));
    page.close();
  });

  // The screen drawn again while a run is under way shows that run; only one
  // script ever runs, and its end reaches the screen shown by then.
  const redraws = [
    { name: "the tray's entry chosen again", leave: async (page) => page.emitNav("uninstall") },
    {
      name: "Cancel, then the tray's entry",
      leave: async (page) => {
        await page.click("u-cancel");
        await page.emitNav("uninstall");
      },
    },
  ];
  for (const r of redraws) {
    test(`drawn again while it runs (${r.name}), the screen offers no second uninstall`, async () => {
      let finish;
      const page = await openUninstall({ run_remote_script: () => new Promise((resolve) => (finish = resolve)) });
      await page.click("u-submit");
      const first = page.$("u-submit");
      await r.leave(page);
      const button = page.$("u-submit");
      assert.notEqual(button, first);
      assert.equal(button.disabled, true);
      assert.equal(button.textContent, " Uninstalling…");
      await page.click("u-submit");
      assert.equal(scriptCalls(page).length, 1);
      finish({ exit_code: 1, stdout: "", stderr: "rm: cannot remove" });
      await page.clock.flush();
      assert.equal(page.text("setup-error"), "rm: cannot remove");
      assert.equal(page.$("u-submit").disabled, false);
      assert.equal(page.$("u-submit").textContent, "Try again");
      await page.click("u-submit");
      assert.equal(scriptCalls(page).length, 2, "Try again runs it once more");
      page.close();
    });
  }

  test("success quits at once, repeats every 200 ms for 5 s, and leaves the page empty", async () => {
    const page = await openUninstall();
    await page.click("u-submit");
    assert.equal(page.evaluate("window.__tembrix_uninstalled"), true);
    assert.equal(page.bridge.count("quit_app"), 1);
    assert.equal(page.document.body.innerHTML, "");

    await page.clock.advance(1000);
    assert.equal(page.bridge.count("quit_app"), 6);
    await page.clock.advance(4000);
    assert.equal(page.bridge.count("quit_app"), 25);
    await page.clock.advance(10000);
    assert.equal(page.bridge.count("quit_app"), 25, "none after 5 s");
    page.close();
  });

  test("rejected quit requests are ignored", async () => {
    const page = await openUninstall({
      quit_app: () => {
        throw "Command quit_app not allowed by ACL";
      },
    });
    await page.click("u-submit");
    await page.clock.advance(6000);
    assert.equal(page.bridge.count("quit_app"), 25);
    assert.deepEqual(page.errors, []);
    assert.equal(page.document.body.innerHTML, "");
    page.close();
  });

  test("after success a dashboard navigation keeps the page empty", async () => {
    const page = await openUninstall();
    await page.click("u-submit");
    const statusCalls = page.bridge.count("daemon_status");
    await page.emitNav("dashboard");
    await page.clock.advance(2000);
    assert.equal(page.document.body.innerHTML, "");
    assert.equal(page.bridge.count("daemon_status"), statusCalls);
    assert.deepEqual(page.navigations, []);
    page.close();
  });
});
