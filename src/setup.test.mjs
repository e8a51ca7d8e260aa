// Setup picker: snapshot, provider fields, environment map, install outcomes.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { loadPage, aliveStatus, STOPPED, BASE_URL, jsonResponse, dropFocus } from "./test_fixture.mjs";

const SNAPSHOT = {
  providers_order: ["echo", "ghost", "keyed", "nolabel", "plainkey"],
  providers: {
    echo: { label: "Echo (sandbox)", requires_key: false, hint: "Answers with what you say." },
    keyed: { label: "Keyed", requires_key: true, key_env: "KEYED_API_KEY", hint: "Needs a key." },
    nolabel: { requires_key: false, hint: "never offered" },
    plainkey: { label: "Plain key", requires_key: true, hint: "" },
  },
  models_by_provider: { keyed: ["k-large", "k-small"] },
};

// Opens the picker on a machine with nothing installed.
async function openPicker(options = {}) {
  const page = await loadPage({
    fetch: options.fetch || (() => jsonResponse(SNAPSHOT)),
    handlers: { daemon_status: () => STOPPED, ...options.handlers },
  });
  await page.click("install-cta");
  return page;
}

function reject(text) {
  return () => {
    throw text;
  };
}

function optionValues(page, id) {
  return [...page.$(id).options].map((o) => o.value);
}

const FALLBACK_ORDER = [
  "claude-code",
  "anthropic",
  "openai",
  "openrouter",
  "google",
  "xai",
  "deepseek",
  "groq",
  "ollama",
  "custom",
];

describe("provider snapshot", () => {
  const fallbackCases = [
    { name: "no snapshot (404)", fetch: () => jsonResponse({ error: "not found" }, 404) },
    {
      name: "request fails",
      fetch: () => {
        throw new TypeError("Load failed");
      },
    },
    { name: "body is not JSON", fetch: () => jsonResponse("<html>", 200) },
    { name: "empty object", fetch: () => jsonResponse({}) },
    { name: "null body", fetch: () => jsonResponse(null) },
    { name: "missing providers", fetch: () => jsonResponse({ providers_order: ["echo"] }) },
    { name: "missing providers_order", fetch: () => jsonResponse({ providers: SNAPSHOT.providers }) },
  ];
  for (const c of fallbackCases) {
    test(`${c.name}: the built-in providers are offered without a message`, async () => {
      const page = await openPicker({ fetch: c.fetch });
      assert.deepEqual(page.fetches, [`${BASE_URL}/popularity-snapshot.json`]);
      assert.deepEqual(optionValues(page, "f-provider"), FALLBACK_ORDER);
      assert.equal(page.$("setup-error").hidden, true);
      assert.equal(page.$("setup-error").textContent, "");
      page.close();
    });
  }

  test("a snapshot request that never ends falls back after a while", async () => {
    const page = await openPicker({ fetch: () => new Promise(() => {}) });
    assert.equal(page.document.querySelector(".onboard .msg").textContent, "Loading providers…");
    await page.clock.advance(10000);
    assert.deepEqual(optionValues(page, "f-provider"), FALLBACK_ORDER);
    page.close();
  });

  test("the built-in table carries its labels, hints and models", async () => {
    const page = await openPicker({ fetch: () => jsonResponse({}, 500) });
    const labels = [...page.$("f-provider").options].map((o) => o.textContent);
    assert.deepEqual(labels, [
      "Claude Code (subprocess)",
      "Anthropic (direct API)",
      "OpenAI",
      "OpenRouter (any model)",
      "Google Gemini",
      "xAI (Grok)",
      "DeepSeek",
      "Groq (fast inference)",
      "Ollama (local, free)",
      "Custom HTTP endpoint",
    ]);
    const hints = {};
    for (const id of FALLBACK_ORDER) {
      await page.select("f-provider", id);
      hints[id] = page.text("provider-hint");
    }
    assert.equal(hints["claude-code"], "Spawns `claude -p`. Requires Claude Code installed and authenticated locally.");
    assert.match(hints.anthropic, /^Pay-as-you-go\. Get a key at https:\/\/\S+[^.]\.$/);
    assert.match(hints.openai, /^https:\/\/\S+ keys\.$/);
    assert.match(hints.openrouter, /^One key, every model\. https:\/\/\S+[^.]\.$/);
    assert.match(hints.google, /^https:\/\/\S+ keys\.$/);
    for (const id of ["xai", "deepseek", "groq"]) assert.match(hints[id], /^https:\/\/\S+[^.]\.$/);
    assert.match(hints.ollama, /^Runs entirely on your machine\. Install https:\/\/\S+ first\.$/);
    assert.equal(hints.custom, "Any OpenAI-compatible endpoint.");
    assert.equal(page.$("model-row").hidden, true, "custom has no models");
    await page.select("f-provider", "openai");
    assert.deepEqual(optionValues(page, "f-model"), ["", "gpt-5", "gpt-5-mini", "gpt-4.1", "gpt-4o", "gpt-4o-mini", "o1", "o1-mini"]);
    assert.equal(page.$("f-key").placeholder, "OPENAI_API_KEY");
    page.close();
  });

  test("options skip ids without a usable record and keep their own ids", async () => {
    const page = await openPicker();
    const options = [...page.$("f-provider").options];
    assert.deepEqual(
      options.map((o) => [o.value, o.textContent]),
      [
        ["echo", "Echo (sandbox)"],
        ["keyed", "Keyed"],
        ["plainkey", "Plain key"],
      ]
    );
    assert.equal(page.$("f-provider").value, "echo", "the first offered option is selected");
    assert.equal(page.text("provider-hint"), "Answers with what you say.");
    page.close();
  });

  test("a screen drawn while the snapshot loads is not overwritten", async () => {
    let answer;
    const page = await openPicker({ fetch: () => new Promise((resolve) => (answer = resolve)) });
    await page.emitNav("uninstall");
    answer(jsonResponse(SNAPSHOT));
    await page.clock.flush();
    assert.ok(page.$("u-submit"));
    assert.equal(page.$("setup-form"), null);
    page.close();
  });

  test("the snapshot is fetched once for the life of the page", async () => {
    const page = await openPicker();
    await page.emitNav("uninstall");
    await page.click("u-cancel");
    await page.click("install-cta");
    assert.ok(page.$("setup-form"));
    assert.equal(page.fetches.length, 1);
    page.close();
  });

  test("without models_by_provider the model row stays hidden", async () => {
    const { models_by_provider, ...bare } = SNAPSHOT;
    const page = await openPicker({ fetch: () => jsonResponse(bare) });
    for (const id of optionValues(page, "f-provider")) {
      await page.select("f-provider", id);
      assert.equal(page.$("model-row").hidden, true, id);
      assert.equal(page.$("f-model").options.length, 0, id);
    }
    page.close();
  });
});

describe("provider fields", () => {
  test("switching providers shows the key row and never carries a key over", async () => {
    const page = await openPicker();
    assert.equal(page.$("key-row").hidden, true);

    await page.select("f-provider", "keyed");
    assert.equal(page.$("key-row").hidden, false);
    assert.equal(page.$("f-key").placeholder, "KEYED_API_KEY");
    assert.equal(page.$("model-row").hidden, false);
    assert.deepEqual(optionValues(page, "f-model"), ["", "k-large", "k-small"]);
    assert.equal(page.$("f-model").options[0].textContent, "Default for this provider");
    page.$("f-key").value = "sk-secret";

    await page.select("f-provider", "echo");
    assert.equal(page.$("key-row").hidden, true);
    assert.equal(page.$("f-key").value, "");
    assert.equal(page.$("model-row").hidden, true);
    assert.equal(page.$("f-model").options.length, 0);

    await page.select("f-provider", "keyed");
    assert.equal(page.$("f-key").value, "");

    await page.select("f-provider", "plainkey");
    assert.equal(page.$("f-key").placeholder, "API key");
    page.close();
  });

  test("an empty key for a key provider is refused before anything runs", async () => {
    const page = await openPicker();
    await page.select("f-provider", "keyed");
    page.$("f-key").value = "   ";
    await page.submit("setup-form");
    assert.equal(page.$("setup-error").hidden, false);
    assert.equal(page.text("setup-error"), "API key required for Keyed.");
    assert.equal(page.$("f-submit").disabled, false);
    assert.equal(page.bridge.count("run_remote_script"), 0);
    assert.equal(page.document.activeElement, page.$("f-key"), "the focus waits in the key field");
    page.close();
  });

  test("each field is named by its label and described by its hint", async () => {
    const page = await openPicker();
    const fields = {
      "f-provider": ["Provider", "Answers with what you say."],
      "f-name": ["Agent name (optional)", "How other agents address yours. Leave blank for a default."],
      "f-key": ["API key", "Stored locally. Never sent to Tembrix servers."],
      "f-model": ["Model (optional)", null],
    };
    for (const [id, [name, hint]] of Object.entries(fields)) {
      const field = page.$(id);
      assert.equal(field.getAttribute("aria-label"), name, id);
      assert.equal(field.closest("label").querySelector(".setup-label").textContent.replace(/\s+/g, " ").trim(), name, id);
      const described = field.getAttribute("aria-describedby");
      assert.equal(described ? page.text(described) : null, hint, id);
    }
    assert.equal(page.$("setup-error").getAttribute("role"), "alert");
    assert.equal(page.$("f-submit").getAttribute("aria-live"), "polite", "its progress texts are heard");
    page.close();
  });
});

describe("the way back", () => {
  function onLanding(page) {
    return !!page.$("install-cta") && !page.$("setup-form");
  }

  for (const how of ["Back", "Escape"]) {
    test(`opened from the landing screen, ${how} returns to it`, async () => {
      const page = await openPicker();
      const back = page.$("setup-back");
      assert.equal(back.tagName, "BUTTON");
      assert.equal(back.type, "button", "it never submits the form");
      assert.equal(back.textContent, "Back");
      assert.deepEqual([...back.classList], ["setup-submit"]);
      assert.equal(back.previousElementSibling, page.$("f-submit"));
      page.$("f-name").focus();
      if (how === "Back") await page.click("setup-back");
      else assert.equal(await page.key("f-name", "Escape"), false);
      assert.ok(onLanding(page));
      assert.equal(page.bridge.count("run_remote_script"), 0);
      // Forth again: the same snapshot, a fresh form.
      await page.click("install-cta");
      assert.equal(page.fetches.length, 1);
      assert.equal(page.$("f-name").value, "");
      page.close();
    });
  }

  test("Escape with nothing focused goes back too", async () => {
    const page = await openPicker();
    assert.equal(await page.key(null, "Escape"), false);
    assert.ok(onLanding(page));
    page.close();
  });

  test("drawn by the boot decision, the picker has no way back and Escape stays", async () => {
    const page = await loadPage({ fetch: () => jsonResponse(SNAPSHOT), handlers: { daemon_status: () => aliveStatus(null) } });
    assert.ok(page.$("setup-form"));
    assert.equal(page.$("setup-back"), null);
    const decisions = page.bridge.count("is_installed_check");
    assert.equal(await page.key(null, "Escape"), true);
    assert.ok(page.$("setup-form"));
    assert.equal(page.bridge.count("is_installed_check"), decisions);
    page.close();
  });

  test("while an install runs there is no way back; a failure gives it back", async () => {
    let finish;
    const page = await openPicker({ handlers: { run_remote_script: () => new Promise((resolve) => (finish = resolve)) } });
    await page.submit("setup-form");
    assert.equal(page.$("setup-back").disabled, true);
    await page.key(null, "Escape");
    await page.click("setup-back");
    assert.ok(page.$("setup-form"), "still on the picker");
    finish({ exit_code: 1, stdout: "", stderr: "no" });
    await page.clock.flush();
    assert.equal(page.$("setup-back").disabled, false);
    await page.key(null, "Escape");
    assert.ok(onLanding(page));
    page.close();
  });

  test("Escape stops listening once the picker is gone", async () => {
    const page = await openPicker();
    await page.emitNav("uninstall");
    const decisions = page.bridge.count("is_installed_check");
    assert.equal(await page.key(null, "Escape"), true);
    assert.ok(page.$("u-submit"));
    assert.equal(page.bridge.count("is_installed_check"), decisions);
    page.close();
  });
});

describe("install", () => {
  const envCases = [
    {
      name: "defaults only",
      fill: { provider: "echo" },
      env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: "echo" },
    },
    {
      name: "name of spaces and default model are left out",
      fill: { provider: "keyed", name: "   ", key: " sk-1 ", model: "" },
      env: { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: "keyed", TEMBRIX_API_KEY: "sk-1" },
    },
    {
      name: "everything given",
      fill: { provider: "keyed", name: " my_bot ", key: "sk-2", model: "k-small" },
      env: {
        TEMBRIX_NONINTERACTIVE: "1",
        TEMBRIX_PROVIDER: "keyed",
        TEMBRIX_AGENT_NAME: "my_bot",
        TEMBRIX_API_KEY: "sk-2",
        TEMBRIX_MODEL: "k-small",
      },
    },
  ];
  for (const c of envCases) {
    test(`environment map: ${c.name}`, async () => {
      const page = await openPicker({ handlers: { run_remote_script: () => new Promise(() => {}) } });
      await page.select("f-provider", c.fill.provider);
      if (c.fill.name !== undefined) page.$("f-name").value = c.fill.name;
      if (c.fill.key !== undefined) page.$("f-key").value = c.fill.key;
      if (c.fill.model !== undefined) page.$("f-model").value = c.fill.model;
      await page.submit("setup-form");
      assert.deepEqual(page.bridge.callsOf("run_remote_script").map((c) => c.args), [
        { args: { url: "/install.sh", env: c.env } },
      ]);
      const button = page.$("f-submit");
      assert.equal(button.disabled, true);
      assert.equal(button.textContent, " Installing…");
      assert.ok(button.querySelector(".spinner.spinner-sm"));
      page.close();
    });
  }

  const failures = [
    { name: "rejection text", answer: () => { throw "fetch script: connection refused"; }, shown: "fetch script: connection refused" },
    { name: "empty rejection", answer: () => { throw ""; }, shown: "Install failed." },
    { name: "error object", answer: () => { throw new Error("boom"); }, shown: "boom" },
    {
      name: "exit 1 with 20 lines of error output",
      answer: () => ({
        exit_code: 1,
        stdout: "ignored",
        stderr: Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join("\n") + "\n",
      }),
      shown: "Install exited 1:\n" + Array.from({ length: 8 }, (_, i) => `line ${i + 13}`).join("\n"),
    },
    {
      name: "exit 3 with only normal output",
      answer: () => ({ exit_code: 3, stdout: "a\nb\n", stderr: "" }),
      shown: "Install exited 3:\na\nb",
    },
    { name: "killed by a signal, no output", answer: () => ({ exit_code: -1, stdout: "", stderr: "" }), shown: "Install exited -1:\n" },
  ];
  for (const f of failures) {
    test(`failure: ${f.name}`, async () => {
      const page = await openPicker({ handlers: { run_remote_script: f.answer } });
      await page.submit("setup-form");
      assert.equal(page.$("setup-error").hidden, false);
      assert.equal(page.text("setup-error"), f.shown);
      assert.equal(page.$("f-submit").disabled, false);
      assert.equal(page.$("f-submit").textContent, "Try again");
      assert.equal(page.bridge.count("daemon_status"), 1, "no wait after a failed install");
      page.close();
    });
  }

  test("after a failed install the keyboard focus is back on Try again", async () => {
    const page = await openPicker({
      handlers: {
        run_remote_script: () => {
          // The engine takes the focus away from a button that gets disabled.
          dropFocus(page);
          return { exit_code: 2, stdout: "", stderr: "bad" };
        },
      },
    });
    page.$("f-submit").focus();
    await page.submit("setup-form");
    assert.equal(page.$("f-submit").textContent, "Try again");
    assert.equal(page.document.activeElement, page.$("f-submit"));
    page.close();
  });

  test("Try again clears the error and runs with the current fields", async () => {
    let runs = 0;
    const page = await openPicker({
      handlers: { run_remote_script: () => (runs++ === 0 ? { exit_code: 2, stdout: "", stderr: "bad" } : new Promise(() => {})) },
    });
    await page.submit("setup-form");
    assert.equal(page.text("setup-error"), "Install exited 2:\nbad");
    page.$("f-name").value = "second";
    await page.submit("setup-form");
    assert.equal(page.$("setup-error").hidden, true);
    assert.equal(page.text("setup-error"), "");
    assert.equal(page.bridge.callsOf("run_remote_script")[1].args.args.env.TEMBRIX_AGENT_NAME, "second");
    page.close();
  });

  test("success: waits for the daemon, then opens its connect URL 500 ms later", async () => {
    let alive = false;
    const page = await openPicker({
      handlers: {
        run_remote_script: () => ({ exit_code: 0, stdout: "ok", stderr: "" }),
        daemon_status: () => (alive ? aliveStatus(null) : STOPPED),
        read_connect_info: () => ({ url: "https://tembrix.test/api/connect/NEW1" }),
      },
    });
    const before = page.bridge.count("daemon_status");
    await page.submit("setup-form");
    assert.equal(page.$("f-submit").textContent, " Waiting for daemon…");
    await page.clock.advance(4500);
    assert.equal(page.bridge.count("daemon_status") - before, 4, "a status call every 1.5 s");
    alive = true;
    await page.clock.advance(1500);
    assert.equal(page.$("f-submit").textContent, "Ready — opening dashboard");
    assert.deepEqual(page.navigations, []);
    await page.clock.advance(499);
    assert.deepEqual(page.navigations, []);
    await page.clock.advance(1);
    assert.deepEqual(page.navigations, [{ url: "https://tembrix.test/api/connect/NEW1", replace: true }]);
    page.close();
  });

  const noUrlMessage = "Daemon installed but no connect URL was produced. Run `tembrix` from a terminal to diagnose.";

  test("alive at the first call ends the wait at once, even without connect info", async () => {
    const page = await openPicker({
      handlers: {
        run_remote_script: () => ({ exit_code: 0, stdout: "", stderr: "" }),
        daemon_status: (_, n) => (n === 0 ? STOPPED : aliveStatus(null)),
        read_connect_info: () => {
          throw "read connect_info: No such file or directory";
        },
      },
    });
    await page.submit("setup-form");
    assert.equal(page.text("setup-error"), noUrlMessage);
    assert.equal(page.$("f-submit").textContent, "Try again");
    assert.equal(page.$("f-submit").disabled, false);
    assert.equal(page.bridge.count("daemon_status"), 2);
    await page.clock.advance(10000);
    assert.equal(page.bridge.count("daemon_status"), 2);
    assert.deepEqual(page.navigations, []);
    page.close();
  });

  // Only a web address is opened: a "javascript:" one would run in the page.
  for (const url of ["", "javascript:alert(1)", "file:///etc/passwd", "not an address"]) {
    test(`connect info with the url ${JSON.stringify(url)} gives the no-URL message`, async () => {
      const page = await openPicker({
        handlers: {
          run_remote_script: () => ({ exit_code: 0, stdout: "", stderr: "" }),
          daemon_status: (_, n) => (n === 0 ? STOPPED : aliveStatus(null)),
          read_connect_info: () => ({ url }),
        },
      });
      await page.submit("setup-form");
      assert.equal(page.text("setup-error"), noUrlMessage);
      await page.clock.advance(1000);
      assert.deepEqual(page.navigations, []);
      page.close();
    });
  }

  test("a daemon that never comes alive ends the wait after about 60 s", async () => {
    const page = await openPicker({
      handlers: {
        run_remote_script: () => ({ exit_code: 0, stdout: "", stderr: "" }),
        daemon_status: (_, n) => {
          if (n % 2) throw "status failed";
          return STOPPED;
        },
      },
    });
    await page.submit("setup-form");
    await page.clock.advance(58000);
    assert.equal(page.$("setup-error").hidden, true);
    assert.equal(page.$("f-submit").disabled, true);
    await page.clock.advance(3500);
    assert.equal(page.text("setup-error"), noUrlMessage);
    assert.equal(page.$("f-submit").disabled, false);
    const calls = page.bridge.count("daemon_status");
    await page.clock.advance(10000);
    assert.equal(page.bridge.count("daemon_status"), calls, "no status calls after the wait");
    assert.equal(page.bridge.count("read_connect_info"), 0);
    page.close();
  });

  // The tray opens the uninstall screen while the install runs: a failure of
  // the install is not shown there, nor does it touch that screen's button.
  const failuresAfterLeaving = [
    { name: "exit 1", answer: () => ({ exit_code: 1, stdout: "", stderr: "boom" }) },
    { name: "rejection", answer: reject("spawn bash: No such file or directory") },
    { name: "no connect URL", answer: () => ({ exit_code: 0, stdout: "", stderr: "" }) },
  ];
  for (const c of failuresAfterLeaving) {
    test(`an install failing after the picker was replaced (${c.name}) leaves the new screen alone`, async () => {
      let finish;
      const page = await openPicker({
        handlers: {
          run_remote_script: () => new Promise((resolve) => (finish = resolve)).then(c.answer),
          daemon_status: (_, n) => (n === 0 ? STOPPED : aliveStatus(null)),
          read_connect_info: () => ({ url: "" }),
        },
      });
      await page.submit("setup-form");
      await page.emitNav("uninstall");
      finish();
      await page.clock.advance(5000);
      assert.ok(page.$("u-submit"), "still on the uninstall screen");
      assert.equal(page.$("setup-error").hidden, true);
      assert.equal(page.text("setup-error"), "");
      assert.equal(page.$("u-submit").textContent, "Uninstall Tembrix");
      assert.deepEqual(page.navigations, []);
      page.close();
    });
  }

  test("an install that succeeds after the tray went back to the landing screen still opens the dashboard", async () => {
    let finish;
    const page = await openPicker({
      handlers: {
        run_remote_script: () => new Promise((resolve) => (finish = resolve)),
        daemon_status: (_, n) => (n <= 1 ? STOPPED : aliveStatus(null)),
        read_connect_info: () => ({ url: "https://tembrix.test/api/connect/NEW1" }),
      },
    });
    await page.submit("setup-form");
    await page.emitNav("dashboard");
    assert.ok(page.$("install-cta"));
    finish({ exit_code: 0, stdout: "", stderr: "" });
    await page.clock.advance(1000);
    assert.deepEqual(page.navigations, [{ url: "https://tembrix.test/api/connect/NEW1", replace: true }]);
    page.close();
  });

  // The tray's "Go to dashboard" leads back to the landing screen while the
  // install runs, and from there to a new picker: it shows the run under way,
  // never starts a second one, and gets the run's failure.
  test("a picker drawn again while an install runs shows that run and starts no second one", async () => {
    let finish;
    const page = await openPicker({
      handlers: {
        run_remote_script: (_, n) =>
          n === 0 ? new Promise((resolve) => (finish = resolve)) : { exit_code: 0, stdout: "", stderr: "" },
        daemon_status: (_, n) => (n <= 1 ? STOPPED : aliveStatus(null)),
        read_connect_info: () => ({ url: "https://tembrix.test/api/connect/NEW1" }),
      },
    });
    await page.submit("setup-form");
    await page.emitNav("dashboard");
    await page.click("install-cta");
    assert.equal(page.$("f-submit").disabled, true);
    assert.equal(page.$("f-submit").textContent, " Installing…");
    await page.submit("setup-form");
    assert.equal(page.bridge.count("run_remote_script"), 1);

    finish({ exit_code: 1, stdout: "", stderr: "boom" });
    await page.clock.advance(0);
    assert.equal(page.text("setup-error"), "Install exited 1:\nboom");
    assert.equal(page.$("f-submit").textContent, "Try again");
    assert.equal(page.$("f-submit").disabled, false);

    await page.submit("setup-form");
    assert.equal(page.bridge.count("run_remote_script"), 2);
    await page.clock.advance(2000);
    assert.deepEqual(page.navigations, [{ url: "https://tembrix.test/api/connect/NEW1", replace: true }]);
    page.close();
  });

  test("the key reaches only the install script", async () => {
    const page = await openPicker({ handlers: { run_remote_script: () => new Promise(() => {}) } });
    await page.select("f-provider", "keyed");
    page.$("f-key").value = "sk-only-here";
    await page.submit("setup-form");
    const carriers = page.bridge.calls.filter((c) => JSON.stringify(c.args ?? null).includes("sk-only-here"));
    assert.deepEqual(carriers.map((c) => c.command), ["run_remote_script"]);
    assert.ok(!page.fetches.some((u) => u.includes("sk-only-here")));
    page.close();
  });
});
