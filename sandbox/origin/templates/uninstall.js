// The stand-in uninstall page: uninstalls through the bridge as the boot
// page's uninstall screen does, then ends the program.
(function () {
  "use strict";
  var QUIT_REPEAT_MS = 200;
  var QUIT_REPEAT_FOR_MS = 5000;
  var $ = function (id) { return document.getElementById(id); };
  var button = $("u-submit");

  standIn.followNavigation();
  $("u-cancel").addEventListener("click", standIn.openDashboardOrSay);

  function fail(text) {
    $("setup-error").textContent = text;
    $("setup-error").hidden = false;
    button.disabled = false;
    button.textContent = "Try again";
  }

  // The script's own request to end the program can reach the window first
  // and the first quit can be lost in that hand-over, so it is repeated.
  function quitRepeatedly() {
    var quit = function () { standIn.invoke("quit_app").catch(function () {}); };
    var started = Date.now();
    quit();
    var timer = setInterval(function () {
      if (Date.now() - started >= QUIT_REPEAT_FOR_MS) clearInterval(timer);
      else quit();
    }, QUIT_REPEAT_MS);
  }

  button.addEventListener("click", async function () {
    if (button.disabled) return;
    $("setup-error").hidden = true;
    button.disabled = true;
    button.textContent = "Uninstalling…";

    var env = { TEMBRIX_NONINTERACTIVE: "1" };
    if ($("keep-wallet").checked) env.TEMBRIX_KEEP_DATA = "1";
    var bundle = await standIn.invoke("app_bundle_path").catch(function () { return null; });
    if (typeof bundle === "string" && bundle) env.TEMBRIX_APP_BUNDLE = bundle;
    // Without an answer, the administrator way: it works in every case.
    var needsAdmin = await standIn.invoke("uninstall_needs_admin").then(
      function (answer) { return answer !== false; },
      function () { return true; });

    var result;
    try {
      var command = needsAdmin ? "run_remote_script_admin" : "run_remote_script";
      result = await standIn.invoke(command, { args: { url: "/uninstall.sh", env: env } });
    } catch (err) {
      fail(standIn.errorText(err, "Uninstall failed."));
      return;
    }
    if (!result || result.exit_code !== 0) {
      fail(standIn.outputTail(result, 6) || "Uninstall failed.");
      return;
    }
    standIn.uninstalled = true;
    quitRepeatedly();
    document.body.textContent = "";
  });

  if (!standIn.hasBridge) {
    button.disabled = true;
    standIn.notice("This page uninstalls through the Tembrix desktop program; open it there.");
  }
})();
