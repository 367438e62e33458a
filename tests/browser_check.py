#!/usr/bin/env python3
"""Loads tally_compare's HTML page in headless Chromium and checks it as a reader sees it.

Usage: browser_check.py PAGE.html RUN.json SCREENSHOT.png CHART_ID...

Chromium is driven over the DevTools protocol on a pipe (--remote-debugging-pipe:
commands on its descriptor 3, events and replies on 4, each message JSON ended by a
NUL), so that every console message, exception and request is seen as it happens,
not guessed from a log. Fails (exit status 1, each fault on standard error) when:
the page logs a console error or throws; any request leaves the file (anything but
the page itself or data:); the screenshot, 1280 pixels wide and the page's whole
height, is blank; a chart of CHART_ID... is missing, not drawn, or blank where it
sits; the summary table does not hold each program's median as RUN.json, the JSON
export of the same run, gives it. Needs only Python's standard library.
"""

import base64
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WIDTH = 1280
# Long enough for Chromium to start and lay out a page; a hung browser is a fault.
DEADLINE_SECONDS = 120


class Browser:
    """One headless Chromium, its pipe, and every event it has sent."""

    def __init__(self, profile):
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()
        executable = shutil.which("chromium") or shutil.which("chromium-browser")
        if executable is None:
            raise SystemExit("browser_check: chromium is not installed "
                             "(on Debian: sudo apt-get install chromium)")
        # Descriptors 3 and 4 of the child, as --remote-debugging-pipe takes them, by
        # way of two out of their way, as either pipe may itself be 3 or 4.
        def place_pipes():
            aside_read, aside_write = os.dup(commands_read), os.dup(replies_write)
            os.dup2(aside_read, 3)
            os.dup2(aside_write, 4)

        self.process = subprocess.Popen(
            [executable, "--headless", "--disable-gpu", "--no-sandbox",
             "--remote-debugging-pipe", "--user-data-dir=" + profile,
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--hide-scrollbars", "--mute-audio",
             f"--window-size={WIDTH},900", "about:blank"],
            preexec_fn=place_pipes, pass_fds=(3, 4),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self.buffer = b""
        self.events = []
        self.next_id = 0
        self.started = time.monotonic()

    def close(self):
        try:
            self.send("Browser.close", wait=False)
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.replies)

    def _message(self):
        while b"\0" not in self.buffer:
            if time.monotonic() - self.started > DEADLINE_SECONDS:
                raise SystemExit("browser_check: chromium did not answer in time")
            chunk = os.read(self.replies, 1 << 16)
            if not chunk:
                raise SystemExit("browser_check: chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, wait=True):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session is not None:
            command["sessionId"] = session
        os.write(self.commands, json.dumps(command).encode() + b"\0")
        if not wait:
            return None
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise SystemExit(f"browser_check: {method}: {message['error']}")
                return message["result"]
            self.events.append(message)

    def wait_for(self, method):
        for event in self.events:
            if event.get("method") == method:
                return event
        while True:
            message = self._message()
            self.events.append(message)
            if message.get("method") == method:
                return message


def png_pixels(data):
    """The RGB(A) rows of an 8-bit, non-interlaced PNG, as Chromium writes them."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("browser_check: the screenshot is not a PNG")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or channels == 0 or interlace != 0:
                raise SystemExit("browser_check: a PNG this check cannot read")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                best = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + best) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def colours_and_ink(rows, channels, left, top, right, bottom):
    """Distinct colours in a box of the image, and the share of it that is not white."""
    seen, ink, total = set(), 0, 0
    for y in range(max(top, 0), min(bottom, len(rows))):
        row = rows[y]
        for x in range(max(left, 0), min(right, len(row) // channels)):
            pixel = row[x * channels:x * channels + 3]
            seen.add(pixel)
            ink += pixel != b"\xff\xff\xff"
            total += 1
    return len(seen), (ink / total if total else 0.0)


# What the page's DOM holds, as a reader's browser laid it out.
DOM_QUERY = """JSON.stringify({
  rows: [...document.querySelectorAll('#summary-table tbody tr')].map(row => ({
    program: row.querySelector('th').textContent,
    median: row.querySelector('td.median').textContent})),
  charts: [...document.querySelectorAll('figure.chart')].map(figure => {
    const svg = figure.querySelector(':scope > svg');
    const box = svg ? svg.getBoundingClientRect() : null;
    return {id: figure.id, drawn: !!svg,
            box: box ? [box.left + scrollX, box.top + scrollY, box.width, box.height] : null,
            missing: (figure.querySelector('.missing') || {}).textContent || ''};
  }),
  outside: [...document.querySelectorAll('[src], link, script, iframe, object, embed')]
    .map(element => element.outerHTML.slice(0, 120)),
  height: document.documentElement.scrollHeight
})"""


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    page, run, screenshot = (pathlib.Path(argument).resolve() for argument in sys.argv[1:4])
    expected_charts = sys.argv[4:]
    url = page.as_uri()
    faults = []
    with tempfile.TemporaryDirectory(prefix="browser_check.") as profile:
        browser = Browser(profile)
        try:
            target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.send("Target.attachToTarget",
                                   {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Runtime", "Log", "Network", "Page"):
                browser.send(domain + ".enable", session=session)
            browser.send("Emulation.setDeviceMetricsOverride",
                         {"width": WIDTH, "height": 900, "deviceScaleFactor": 1,
                          "mobile": False}, session=session)
            browser.send("Page.navigate", {"url": url}, session=session)
            browser.wait_for("Page.loadEventFired")
            dom = json.loads(browser.send("Runtime.evaluate",
                                          {"expression": DOM_QUERY, "returnByValue": True},
                                          session=session)["result"]["value"])
            shot = base64.b64decode(browser.send(
                "Page.captureScreenshot",
                {"format": "png", "captureBeyondViewport": True,
                 "clip": {"x": 0, "y": 0, "width": WIDTH, "height": dom["height"], "scale": 1}},
                session=session)["data"])
            # Whatever arrives after the page is laid out and drawn counts as well.
            browser.send("Runtime.evaluate", {"expression": "1"}, session=session)
        finally:
            browser.close()

    for event in browser.events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            faults.append("console error: " + json.dumps(params.get("args"))[:300])
        elif method == "Runtime.exceptionThrown":
            faults.append("exception: " + json.dumps(params.get("exceptionDetails"))[:300])
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            faults.append("console error: " + params["entry"].get("text", "")[:300])
        elif method == "Network.requestWillBeSent":
            requested = params["request"]["url"]
            if requested != url and not requested.startswith("data:"):
                faults.append("request leaving the file: " + requested[:300])
    for element in dom["outside"]:
        faults.append("element that could fetch: " + element)

    screenshot.write_bytes(shot)
    width, height, channels, rows = png_pixels(shot)
    colours, ink = colours_and_ink(rows, channels, 0, 0, width, height)
    if width != WIDTH or colours < 32 or ink < 0.02:
        faults.append(f"screenshot blank: {width}x{height}, {colours} colours, "
                      f"{ink:.1%} not white")
    charts = {chart["id"]: chart for chart in dom["charts"]}
    for name in expected_charts:
        chart = charts.get("chart-" + name)
        if chart is None:
            faults.append(f"chart {name}: not on the page")
        elif not chart["drawn"]:
            faults.append(f"chart {name}: not drawn: {chart['missing']}")
        else:
            left, top, box_width, box_height = (round(value) for value in chart["box"])
            colours, ink = colours_and_ink(rows, channels, left, top, left + box_width,
                                           top + box_height)
            if box_width < 300 or box_height < 150 or colours < 8 or ink < 0.01:
                faults.append(f"chart {name}: blank in the screenshot: {box_width}x"
                              f"{box_height} at {left},{top}, {colours} colours, "
                              f"{ink:.1%} not white")

    exported = json.loads(run.read_text())["results"]
    expected = [(program["program"], f"{program['median']:.3f}") for program in exported]
    shown = [(row["program"], row["median"]) for row in dom["rows"]]
    if shown != expected:
        faults.append(f"summary table {shown}, the JSON export {expected}")

    for fault in faults:
        print("browser_check: " + fault, file=sys.stderr)
    if faults:
        return 1
    print(f"browser_check: {page.name}: {len(expected)} medians as the JSON gives them, "
          f"charts {', '.join(expected_charts)} drawn, no console error, no request out; "
          f"screenshot {width}x{height} in {screenshot.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
