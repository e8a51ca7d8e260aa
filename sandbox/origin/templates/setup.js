// The stand-in setup page: picks a provider and installs through the bridge,
// as the boot page's setup picker does, then opens the new agent's dashboard.
(function () {
  "use strict";
  var snapshot = {{SNAPSHOT_JSON}};
  var INSTALL_WAIT_MS = 60000;
  var INSTALL_POLL_MS = 1500;
  var $ = function (id) { return document.getElementById(id); };
  var button = $("f-submit");

  standIn.followNavigation();
  $("to-dashboard").addEventListener("click", standIn.openDashboardOrSay);

  function record(id) {
    var providers = snapshot.providers || {};
    return Object.prototype.hasOwnProperty.call(providers, id) ? providers[id] : {};
  }

  function models(id) {
    var byProvider = snapshot.models_by_provider || {};
    return Object.prototype.hasOwnProperty.call(byProvider, id) ? byProvider[id] : [];
  }

  function option(value, text) {
    var element = document.createElement("option");
    element.value = value;
    element.textContent = text;
    return element;
  }

  snapshot.providers_order.forEach(function (id) {
    if (record(id).label) $("f-provider").appendChild(option(id, record(id).label));
  });

  // A key typed for one provider never travels with another.
  function refreshFields() {
    var id = $("f-provider").value;
    var chosen = record(id);
    $("provider-hint").textContent = chosen.hint || "";
    $("key-row").hidden = chosen.requires_key !== true;
    if (chosen.requires_key === true) $("f-key").placeholder = chosen.key_env || "API key";
    else $("f-key").value = "";
    var list = models(id);
    $("model-row").hidden = list.length === 0;
    $("f-model").textContent = "";
    $("f-model").appendChild(option("", "Default for this provider"));
    list.forEach(function (name) { $("f-model").appendChild(option(name, name)); });
  }
  $("f-provider").addEventListener("change", refreshFields);
  refreshFields();

  // The install script's environment, as the boot page's picker builds it.
  function installEnv() {
    var env = { TEMBRIX_NONINTERACTIVE: "1", TEMBRIX_PROVIDER: $("f-provider").value };
    var name = $("f-name").value.trim();
    var key = $("f-key").value.trim();
    var model = $("f-model").value;
    if (name) env.TEMBRIX_AGENT_NAME = name;
    if (key) env.TEMBRIX_API_KEY = key;
    if (model) env.TEMBRIX_MODEL = model;
    return env;
  }

  function showError(text) {
    $("setup-error").textContent = text;
    $("setup-error").hidden = !text;
  }

  function fail(text) {
    showError(text);
    button.disabled = false;
    button.textContent = "Try again";
  }

  // The script starts the daemon in the background and may end before it is up.
  async function waitForConnectInfo() {
    var deadline = Date.now() + INSTALL_WAIT_MS;
    while (Date.now() < deadline) {
      var status = await standIn.invoke("daemon_status").catch(function () { return null; });
      if (status && status.alive === true) return standIn.invoke("read_connect_info").catch(function () { return null; });
      await standIn.sleep(INSTALL_POLL_MS);
    }
    return null;
  }

  $("setup-form").addEventListener("submit", async function (event) {
    event.preventDefault();
    if (button.disabled) return;
    showError("");
    var chosen = record($("f-provider").value);
    if (chosen.requires_key === true && !$("f-key").value.trim()) {
      showError("API key required for " + chosen.label + ".");
      return;
    }
    button.disabled = true;
    button.textContent = "Installing…";
    var result;
    try {
      result = await standIn.invoke("run_remote_script", { args: { url: "/install.sh", env: installEnv() } });
    } catch (err) {
      fail(standIn.errorText(err, "Install failed."));
      return;
    }
    if (!result || result.exit_code !== 0) {
      fail("Install exited " + (result && result.exit_code) + ":\n" + standIn.outputTail(result, 8));
      return;
    }
    button.textContent = "Waiting for the daemon…";
    var info = await waitForConnectInfo();
    if (info && typeof info.url === "string" && info.url) {
      button.textContent = "Opening the dashboard…";
      standIn.go(info.url);
      return;
    }
    fail("Daemon installed but no connect URL was produced. Run `tembrix` from a terminal to diagnose.");
  });

  if (!standIn.hasBridge) {
    button.disabled = true;
    standIn.notice("This page installs through the Tembrix desktop program; open it there.");
  }
})();
