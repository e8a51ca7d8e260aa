// Shared by every stand-in page: the bridge, the tray's navigation event and
// the way back to the dashboard, as the product's own pages have them.
(function () {
  "use strict";
  var bridge = window.__DESKTOP__;
  var standIn = (window.standIn = {});
  standIn.hasBridge = !!(bridge && bridge.core && bridge.event);
  standIn.uninstalled = false;

  standIn.invoke = function (command, args) {
    return bridge.core.invoke(command, args);
  };

  // Every navigation of the stand-in pages goes through here.
  standIn.go = function (url) {
    window.location.replace(url);
  };

  standIn.sleep = function (ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  };

  // A rejection of our own commands is a plain string; others may be errors.
  standIn.errorText = function (err, fallback) {
    var text = err && err.message ? String(err.message) : err === undefined || err === null ? "" : String(err);
    return text || fallback;
  };

  // The last `count` lines of a script's error output, else of its output.
  standIn.outputTail = function (result, count) {
    var pick = function (v) { return typeof v === "string" ? v.trim() : ""; };
    var text = pick(result && result.stderr) || pick(result && result.stdout);
    return text ? text.split("\n").slice(-count).join("\n") : "";
  };

  standIn.notice = function (text) {
    var box = document.getElementById("notice");
    if (!box) return;
    box.textContent = text;
    box.hidden = !text;
  };

  // The dashboard through a fresh connect URL (a stored code is single-use),
  // or the stored one when none can be minted. False when no agent runs.
  standIn.openDashboard = async function () {
    var status = null;
    try {
      status = await standIn.invoke("daemon_status");
    } catch (_) {
      status = null;
    }
    var stored = status && status.alive === true ? status.connect_url : null;
    if (typeof stored !== "string" || !stored) return false;
    var url = stored;
    try {
      var fresh = await standIn.invoke("refresh_connect_url");
      if (typeof fresh === "string" && fresh) url = fresh;
    } catch (_) {
      // the stored address still opens the dashboard
    }
    standIn.go(url);
    return true;
  };

  standIn.openDashboardOrSay = function () {
    return standIn.openDashboard().then(function (opened) {
      if (!opened) standIn.notice("No agent is running on this computer yet.");
    });
  };

  // The tray's words: "dashboard", or a path of this origin such as
  // "setup?mode=switch" and "uninstall". `onDashboard` replaces the default.
  standIn.followNavigation = function (onDashboard) {
    if (!standIn.hasBridge) return;
    bridge.event
      .listen("tembrix://nav", function (event) {
        var payload = event ? event.payload : undefined;
        var word = (payload === undefined || payload === null ? "" : String(payload)).trim();
        if (!word || standIn.uninstalled) return;
        if (word === "dashboard") (onDashboard || standIn.openDashboardOrSay)();
        else standIn.go(window.location.origin + (word.charAt(0) === "/" ? word : "/" + word));
      })
      .catch(function () {});
  };

  // The endurance run's workload (bench/endurance, sandbox/origin/call_orders.mjs):
  // each page asks this origin once for an order of calls, which the origin
  // answers at once with nothing unless the run is on; then the page makes
  // the order's calls itself, one at a time and in turn, reports how far it
  // got about once a second, and asks again. Nothing of the run's driver runs
  // in the page meanwhile: calls made from the driver's scripts leave the
  // engine holding more memory than a page's own calls do.
  // Only what the run needs, so an order cannot make the page do more.
  var orderableCommands = ["app_bundle_path", "show_notification", "window.hide", "window.show"];

  function validOrder(order) {
    return (
      !!order && Array.isArray(order.calls) && order.rounds > 0 && /^\d+$/.test(String(order.id)) &&
      order.calls.every(function (c) { return Array.isArray(c) && orderableCommands.indexOf(c[0]) >= 0; })
    );
  }

  standIn.runCallOrder = function (order) {
    var tell = function (what) {
      return fetch("/__test/call-progress?id=" + order.id + "&" + what, { cache: "no-store" }).catch(function () {});
    };
    // A loop, not a chain of promises: a chain would keep every round alive
    // until the last.
    return (async function () {
      var told = Date.now();
      for (var round = 1; round <= order.rounds; round++) {
        for (var i = 0; i < order.calls.length; i++) await standIn.invoke(order.calls[i][0], order.calls[i][1]);
        if (Date.now() - told >= 1000) {
          told = Date.now();
          tell("rounds=" + round);
        }
      }
    })().then(
      function () { return tell("end=1"); },
      function () { return tell("failed=1"); }
    );
  };

  standIn.askForCallOrders = function () {
    if (!standIn.hasBridge || typeof fetch !== "function") return Promise.resolve();
    var page = window.location.pathname + window.location.search;
    return fetch("/__test/call-order?page=" + encodeURIComponent(page), { cache: "no-store" })
      .then(function (response) { return response.status === 200 ? response.json() : null; })
      .then(function (order) {
        if (validOrder(order)) return standIn.runCallOrder(order).then(standIn.askForCallOrders);
      })
      .catch(function () {});
  };
  standIn.askForCallOrders();
})();
