#!/usr/bin/env python3
"""check_page.py PLUGHOST CHROMIUM WORKDIR builtin|compare

Makes a page with `plughost page` and opens it in headless Chromium, driven
through its DevTools protocol over a pipe (Python's standard library only,
no network). Checks that the page loads without a console error and asks
for nothing but its own files; that every image decodes to a non-zero size;
that every audio element loads and reports the duration of its file; that
every expression on it is one plughost renders, to the very samples of the
player beside it (dry players: the dry demo); that it has a section for
each effect class plughost lists. Saves screenshots at laptop and phone
width in WORKDIR (the rest of WORKDIR is removed at the end).

builtin: the page of the built-in examples.
compare: two chains, one of them holding text that HTML must escape; both
side by side at laptop width with their expressions, one above the other on
a phone.

Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
Chromium is not installed.
"""
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import time

SKIP = 77
# The chains of the compare mode: the second holds a string with markup,
# quotes and an ampersand, which the page must show as text.
COMPARE_CHAINS = [
    "DelayEffect(300, 0.5, 0.8)",
    "GraphicEqualizer(2.0, 1.5) -> StkFreeVerb(0.3).damping=\"<img src=x onerror=alert(1)>&'\\\"\"",
]
LAPTOP = (1280, 1100)
PHONE = (390, 844)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("check_page: FAILED: " + what, file=sys.stderr)
    return condition


class Browser:
    """Headless Chromium with its DevTools protocol on a pipe (fd 3 in, fd 4 out)."""

    def __init__(self, chromium, profile, log):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def place_pipes():
            high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        args = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", "--allow-file-access-from-files", "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        # Its home, settings, caches, crash reports and temporary files all
        # under the test's own folder.
        home = os.path.join(os.path.dirname(profile), "home")
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                           XDG_CACHE_HOME=os.path.join(home, "cache"), TMPDIR=os.path.join(home, "tmp"))
        os.makedirs(environment["TMPDIR"], exist_ok=True)
        self.process = subprocess.Popen(args, pass_fds=(to_browser_r, from_browser_w, 3, 4),
                                        preexec_fn=place_pipes, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=log, env=environment)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.pending = b""
        self.last_id = 0
        self.events = []
        self.session = None

    def _read(self, deadline):
        while b"\0" not in self.pending:
            ready, _, _ = select.select([self.from_browser], [], [], max(0.05, deadline - time.time()))
            if not ready:
                raise TimeoutError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise EOFError("the browser closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def _send(self, method, params, browser_level):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if self.session and not browser_level:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.last_id

    def _note(self, event):
        # A dialog (a script's alert, say) would hold the page: dismissed, and
        # kept among the events as a failure.
        if event.get("method") == "Page.javascriptDialogOpening":
            self._send("Page.handleJavaScriptDialog", {"accept": True}, False)
        self.events.append(event)

    def call(self, method, params=None, timeout=60, browser_level=False):
        wanted = self._send(method, params, browser_level)
        deadline = time.time() + timeout
        while True:
            answer = self._read(deadline)
            if answer.get("id") == wanted:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer["result"]
            if "method" in answer:
                self._note(answer)

    def wait_for(self, event, timeout=60):
        deadline = time.time() + timeout
        for i, e in enumerate(self.events):
            if e.get("method") == event:
                return self.events.pop(i)
        while True:
            e = self._read(deadline)
            if "method" not in e:
                continue
            self._note(e)
            if e.get("method") == event:
                return self.events.pop()

    def open_page(self):
        target = self.call("Target.createTarget", {"url": "about:blank"}, browser_level=True)
        self.session = self.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True},
                                 browser_level=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")

    def evaluate(self, expression, timeout=60):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: " + json.dumps(result["exceptionDetails"])[:500])
        return json.loads(result["result"]["value"])

    def view(self, size, mobile):
        self.call("Emulation.setDeviceMetricsOverride", {"width": size[0], "height": size[1],
                                                         "deviceScaleFactor": 1, "mobile": mobile})

    def screenshot(self, path):
        import base64
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", browser_level=True, timeout=10)
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


# What the page reports about itself, once every image and audio element has
# loaded (or failed).
PAGE_REPORT = r"""(async () => {
  const images = await Promise.all([...document.images].map(async img => {
    let error = null, whole = false;
    try {
      await img.decode();
      // A file cut short decodes as far as it goes and leaves the rest
      // transparent; the pictures are opaque to their last row.
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      const last = context.getImageData(0, img.naturalHeight - 1, img.naturalWidth, 1).data;
      whole = last.every((value, i) => i % 4 != 3 || value == 255);
    } catch (e) { error = String(e); }
    return {src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight, error, whole};
  }));
  const audios = await Promise.all([...document.querySelectorAll('audio')].map(a => new Promise(done => {
    const report = error => done({src: a.getAttribute('src'), duration: a.duration, error});
    if (a.readyState >= 1) return report(null);
    a.addEventListener('loadedmetadata', () => report(null));
    a.addEventListener('error', () => report('media error ' + (a.error && a.error.code)));
    setTimeout(() => report('no metadata after 30 s'), 30000);
    if (a.networkState === HTMLMediaElement.NETWORK_EMPTY) a.load();
  })));
  const box = el => { const r = el.getBoundingClientRect(); return {top: r.top, left: r.left, width: r.width,
                                                                    bottom: r.bottom}; };
  const examples = [...document.querySelectorAll('article.example')].map(a => ({
    id: a.id,
    section: a.closest('section').id,
    chain: [...a.querySelectorAll('code.expr')].map(c => c.textContent),
    dry: a.querySelector('audio[data-role=dry]').getAttribute('src'),
    processed: a.querySelector('audio[data-role=processed]').getAttribute('src'),
    box: box(a)}));
  const expressions = [...document.querySelectorAll('code.expr')]
      .filter(c => !c.closest('article.example')).map(c => c.textContent);
  const classes = [...document.querySelectorAll('section.effect')].map(s => s.dataset.class);
  const dry = [...document.querySelectorAll('audio[data-role=dry]')].map(a => a.getAttribute('src'));
  const lead = document.querySelector('.lead').textContent;
  return JSON.stringify({images, audios, examples, expressions, classes, dry, lead,
                         scrollWidth: document.documentElement.scrollWidth, viewWidth: window.innerWidth});
})()"""

LAYOUT_REPORT = r"""(() => JSON.stringify({
  boxes: [...document.querySelectorAll('article.example')].map(a => {
    const r = a.getBoundingClientRect(); return {top: r.top, left: r.left, width: r.width, bottom: r.bottom}; }),
  scrollWidth: document.documentElement.scrollWidth, viewWidth: window.innerWidth}))()"""


def run(args, what):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(done.returncode == 0, "%s: exit status %d: %s" % (what, done.returncode, done.stderr.strip()[-800:]))
    return done


def wav_frames_and_data(path):
    """(channels, rate, frames, sample bytes) of a WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is no WAV file")
    at, channels, rate, block, samples = 12, 0, 0, 0, None
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if name == b"fmt ":
            channels, rate, _, block = struct.unpack("<HIIH", body[2:14])
        elif name == b"data":
            samples = body
        at += 8 + size + (size & 1)
    return channels, rate, len(samples) // block, samples


class Sounds:
    """Decodes sound files with plughost (into 32-bit float WAV) and renders expressions."""

    def __init__(self, plughost, work):
        self.plughost, self.work, self.count = plughost, work, 0
        os.makedirs(work)

    def decode(self, path):
        self.count += 1
        out = os.path.join(self.work, "decoded-%d.wav" % self.count)
        run([self.plughost, "render", "--dry", "--format", "f32", "--in", path, "--out", out], "decoding " + path)
        return wav_frames_and_data(out)

    def render(self, chain):
        self.count += 1
        out = os.path.join(self.work, "render-%d.ogg" % self.count)
        args = [self.plughost, "render", "--out", out] + (chain if chain else ["--dry"])
        done = run(args, "plughost render " + " ".join(chain or ["--dry"]))
        return out if done.returncode == 0 else None


def check_sounds(report, page_dir, sounds):
    durations = {}
    for audio in report["audios"]:
        src = audio["src"]
        if not check(audio["error"] is None, "audio %s: %s" % (src, audio["error"])):
            continue
        if src not in durations:
            channels, rate, frames, _ = sounds.decode(os.path.join(page_dir, src))
            durations[src] = frames / rate
        # Chromium reports Vorbis files 128 frames (2.9 ms at 44.1 kHz) longer.
        check(abs(audio["duration"] - durations[src]) < 0.01,
              "audio %s reports %.3f s, its file holds %.3f s" % (src, audio["duration"], durations[src]))
    check(len(durations) >= 2, "the page has %d sound files" % len(durations))
    # The lead says how long the demo is: as long as the dry player's file.
    stated = re.search(r"(\d+(?:\.\d+)?) seconds", report["lead"])
    dry = durations.get(report["dry"][0]) if report["dry"] else None
    check(stated and dry and abs(float(stated.group(1)) - dry) < 0.01,
          "the lead says %s, the dry demo lasts %s s" % (stated and stated.group(0), dry))

    dry_render = sounds.render([])
    dry_samples = sounds.decode(dry_render)[3] if dry_render else None
    for src in set(report["dry"]):
        check(sounds.decode(os.path.join(page_dir, src))[3] == dry_samples,
              "the dry player %s does not play the dry demo" % src)
    for example in report["examples"]:
        rendered = sounds.render(example["chain"])
        if rendered:
            check(sounds.decode(rendered)[3] == sounds.decode(os.path.join(page_dir, example["processed"]))[3],
                  "example %s: %s does not render to %s" % (example["id"], example["chain"], example["processed"]))
    for expression in report["expressions"]:
        sounds.render([expression])


def check_images(report):
    check(len(report["images"]) > 0, "the page has no picture")
    for image in report["images"]:
        check(image["error"] is None and image["width"] > 0 and image["height"] > 0 and image["whole"],
              "image %s: %sx%s%s %s" % (image["src"], image["width"], image["height"],
                                        "" if image["whole"] else " not whole", image["error"] or ""))


def listed_classes(plughost):
    listing = run([plughost, "list"], "plughost list").stdout
    return [line.split("(")[0] for line in listing.splitlines()
            if line and not line[0].isspace() and "(" in line and not line.startswith("`")]


def check_console_and_network(browser):
    for e in browser.events:
        method, params = e.get("method"), e.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            check(False, "console error: " + json.dumps(params.get("args"))[:300])
        elif method == "Runtime.exceptionThrown":
            check(False, "script exception: " + json.dumps(params.get("exceptionDetails"))[:300])
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            check(False, "console error: " + params["entry"].get("text", "")[:300])
        elif method == "Page.javascriptDialogOpening":
            check(False, "the page opened a dialog: " + params.get("message", "")[:300])
        elif method == "Network.requestWillBeSent":
            url = params["request"]["url"]
            check(url.startswith("file://") or url.startswith("data:"), "the page asked the network for " + url)
        elif method == "Network.loadingFailed":
            check(False, "a file failed to load: " + json.dumps(params)[:300])


def check_compare_layout(report, browser):
    chains = [e for e in report["examples"] if e["section"] == "chains"]
    if not check(len(chains) == 2, "%d chains shown, not 2" % len(chains)):
        return
    for shown, given in zip(chains, COMPARE_CHAINS):
        expected = [part.strip() for part in given.split(" -> ")]
        check(shown["chain"] == expected, "chain shown as %s, given as %s" % (shown["chain"], expected))
    a, b = chains[0]["box"], chains[1]["box"]
    check(abs(a["top"] - b["top"]) < 2 and a["left"] + a["width"] <= b["left"],
          "at laptop width the chains are not side by side: %s %s" % (a, b))
    check(not [i for i in report["images"] if not i["src"].startswith("media/")],
          "the page holds pictures of its own making only")
    browser.view(PHONE, True)
    phone = browser.evaluate(LAYOUT_REPORT)
    a, b = phone["boxes"][0], phone["boxes"][1]
    check(b["top"] >= a["bottom"], "on a phone the chains are not one above the other: %s %s" % (a, b))


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("builtin", "compare"):
        print(__doc__, file=sys.stderr)
        return 2
    plughost, chromium, work, mode = sys.argv[1:]
    if not (os.path.isfile(chromium) and os.access(chromium, os.X_OK)):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser") or ""
    if not chromium:
        print("check_page: Chromium is not installed: skipped", file=sys.stderr)
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    page_dir = os.path.join(work, "page")
    chains = COMPARE_CHAINS if mode == "compare" else []
    started = time.time()
    made = run([plughost, "page", "--out", page_dir] + chains, "plughost page")
    if made.returncode != 0:
        return 1
    print("check_page: plughost page took %.1f s" % (time.time() - started))

    with open(os.path.join(work, "chromium.log"), "wb") as log:
        browser = Browser(chromium, os.path.join(work, "profile"), log)
        report = None
        try:
            browser.open_page()
            browser.view(LAPTOP, False)
            browser.call("Page.navigate", {"url": "file://" + os.path.abspath(os.path.join(page_dir, "index.html"))})
            browser.wait_for("Page.loadEventFired")
            report = browser.evaluate(PAGE_REPORT, timeout=90)
            browser.screenshot(os.path.join(work, "screenshot.png"))
            check(report["scrollWidth"] <= report["viewWidth"], "wider than a laptop screen: %d px in %d" %
                  (report["scrollWidth"], report["viewWidth"]))
            if mode == "compare":
                check_compare_layout(report, browser)
            else:
                browser.view(PHONE, True)
            phone = browser.evaluate(LAYOUT_REPORT)
            check(phone["scrollWidth"] <= phone["viewWidth"], "wider than a phone screen: %d px in %d" %
                  (phone["scrollWidth"], phone["viewWidth"]))
            browser.screenshot(os.path.join(work, "screenshot-phone.png"))
        except (RuntimeError, TimeoutError, EOFError) as e:
            check(False, "the browser session: %s" % e)
        finally:
            browser.close()
    check_console_and_network(browser)
    if report is None:
        return 1
    check_images(report)
    expected_classes = listed_classes(plughost)
    if mode == "builtin":
        check(report["classes"] == expected_classes, "sections %s, classes %s" % (report["classes"], expected_classes))
        for name in expected_classes:
            check(any(e["section"] == name for e in report["examples"]), "no example for " + name)
    else:
        check(set(report["classes"]) == set(expected_classes), "sections %s for the classes the chains use" %
              report["classes"])
    check_sounds(report, page_dir, Sounds(plughost, os.path.join(work, "sounds")))

    # Only the screenshots stay.
    for entry in os.listdir(work):
        if not entry.startswith("screenshot"):
            path = os.path.join(work, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    print("check_page: %s: %d images, %d audio elements, %d examples, classes %s; %s" %
          (mode, len(report["images"]), len(report["audios"]), len(report["examples"]), report["classes"],
           "%d failures" % len(failures) if failures else "all checks passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
