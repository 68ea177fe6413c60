#!/usr/bin/env python3
"""Checks that saved article pages read offline, in headless Chromium with the network cut off.

usage: tools/offline_check.py PAGE.html...

For each page: the article's body text is visible, every picture of the article's body (#js_content)
has loaded (natural width > 0), every video and audio player of the page has loaded its file (the
browser read the file's length and format), and the browser asked for nothing outside the page's
own folder (every request it tried is in its network log). A copy of the page with a small probe script sits beside the page while it is
checked, so that its relative links resolve; the page itself is not changed. Exit status 0 when
every page passes, 1 otherwise, 2 when Chromium is missing.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROBE_ID = "tovrin-offline-probe"
NONCE = "tovrinofflineprobe"

# Runs once everything the page could load has loaded or failed, and every player has read its
# file or given up; writes what it found into the page, where --dump-dom shows it.
PROBE = """
<script nonce="%(nonce)s">
function tovrinSettled(player) {
  return new Promise(function (done) {
    if (player.readyState >= 1 || player.error) { done(); return; }
    player.addEventListener("loadedmetadata", done);
    player.addEventListener("error", done);
    setTimeout(done, 5000);
  });
}
window.addEventListener("load", function () {
  // Players with a file to play (a page captured after its scripts ran holds empty ones).
  var players = Array.prototype.filter.call(document.querySelectorAll("video, audio"),
      function (player) { return (player.getAttribute("src") || "") !== ""; });
  Promise.all(players.map(tovrinSettled)).then(function () { tovrinReport(players); });
});
function tovrinReport(players) {
  var body = document.getElementById("js_content") || document.body;
  var style = getComputedStyle(body);
  var box = body.getBoundingClientRect();
  // The article's own pictures; the page around it (avatars, QR codes) is filled by scripts.
  var pictures = document.getElementById("js_content") ?
      document.querySelectorAll("#js_content img") : document.images;
  // An image without a source is a placeholder that only the page's scripts fill, online too.
  var images = Array.prototype.filter.call(pictures, function (img) {
    return (img.getAttribute("src") || "") !== "";
  }).map(function (img) {
    return {src: img.getAttribute("src"), width: img.naturalWidth};
  });
  var out = document.createElement("pre");
  out.id = "%(id)s";
  out.textContent = JSON.stringify({
    visible: style.visibility !== "hidden" && style.display !== "none" &&
             parseFloat(style.opacity) > 0 && box.width > 0 && box.height > 0,
    text: (body.innerText || "").trim().length,
    images: images,
    players: players.map(function (player) {
      return {src: player.currentSrc || player.getAttribute("src") || "",
              ready: player.readyState, error: player.error ? player.error.code : 0};
    })
  });
  document.documentElement.appendChild(out);
}
</script>
""" % {"nonce": NONCE, "id": PROBE_ID}


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def probe_copy(page, text):
    """The page with the probe, allowed by the page's policy."""
    # A policy that allows no script gets the probe's nonce; nothing else of it changes.
    text = re.sub(r"script-src 'none'", "script-src 'nonce-%s'" % NONCE, text)
    # At the very end: the parser puts it into the body, wherever the page's own markup ends.
    return text + PROBE


def outside_requests(net_log):
    """Every address the page asked the network for (the browser's own requests have no
    origin and are left out); local files and inline data do not count."""
    try:
        with open(net_log, encoding="utf-8") as f:
            log = json.load(f)
    except (OSError, ValueError):
        return ["(no readable network log)"]
    start = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    found = set()
    for event in log["events"]:
        params = event.get("params", {})
        url = params.get("url", "")
        if (event["type"] == start and url and params.get("initiator") != "not an origin" and
                not url.startswith(("file:", "data:", "about:", "chrome:", "blob:"))):
            found.add(url)
    return sorted(found)


def check(chromium, page):
    problems = []
    folder = os.path.dirname(os.path.abspath(page))
    with open(page, encoding="utf-8-sig", errors="replace") as f:
        text = f.read()
    copy = os.path.join(folder, ".offline-check-%d.html" % os.getpid())
    with tempfile.TemporaryDirectory() as scratch:
        net_log = os.path.join(scratch, "net.json")
        try:
            with open(copy, "w", encoding="utf-8") as f:
                f.write(probe_copy(page, text))
            result = subprocess.run(
                # The browser's own traffic (updates, sign-in, spelling) is switched off, so
                # that the log holds what the page asked for.
                [chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
                 "--no-first-run", "--user-data-dir=" + os.path.join(scratch, "profile"),
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-default-apps", "--disable-extensions",
                 "--disable-features=SpellCheck,OptimizationHints,MediaRouter",
                 "--host-resolver-rules=MAP * ~NOTFOUND", "--log-net-log=" + net_log,
                 "--virtual-time-budget=10000", "--dump-dom", "file://" + copy],
                capture_output=True, text=True, timeout=120)
        finally:
            os.remove(copy)
        found = re.search(r'<pre id="%s">(.*?)</pre>' % PROBE_ID, result.stdout, re.S)
        if not found:
            return ["the probe did not run (%s)" % result.stderr.strip().splitlines()[-1:]]
        report = json.loads(found.group(1).replace("&quot;", '"').replace("&amp;", "&")
                            .replace("&lt;", "<").replace("&gt;", ">"))
        if not report["visible"] or report["text"] == 0:
            problems.append("the article's text is not visible")
        for image in report["images"]:
            if image["width"] <= 0:
                problems.append("picture not shown: " + image["src"][:120])
        for player in report["players"]:
            if player["ready"] < 1:
                problems.append("player did not load its file (error %d): %s" %
                                (player["error"], player["src"][:120]))
        for url in outside_requests(net_log):
            problems.append("asked the network for " + url[:120])
    return problems


def main(pages):
    if not pages:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    chromium = find_chromium()
    if not chromium:
        print("offline_check: Chromium is not installed", file=sys.stderr)
        return 2
    failed = 0
    for page in pages:
        problems = check(chromium, page)
        print(("ok    " if not problems else "FAIL  ") + page)
        for problem in problems:
            print("      " + problem)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
