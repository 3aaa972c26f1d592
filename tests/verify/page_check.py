"""Loads a local HTML page in headless Chromium through the DevTools protocol on a pipe and reports what happened.

Usage: page_check.py CHROMIUM PAGE SCREENSHOT_PNG

Prints one JSON object: "errors" (console errors, uncaught exceptions and error log entries), "requests" (every URL
the page asked for other than the page itself), "text" (the page's visible text), "venn" (the set-overlap
drawing: width, height, the centres of its circles and its texts; null without one) and "summary" (the cells of each
row of the methylation summary table, its head first; empty without one). Writes a full-page screenshot.
Exits 2 when the browser cannot be driven.
"""
import base64
import json
import os
import select
import subprocess
import sys
import tempfile
import time

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--remote-debugging-pipe"]
TIMEOUT = 60.0
VENN = """(() => {
  const drawing = document.querySelector("#variants figure svg");
  if (!drawing) return null;
  return {width: drawing.getAttribute("width"), height: drawing.getAttribute("height"),
          centres: [...drawing.querySelectorAll("circle")].map(c => [c.getAttribute("cx"), c.getAttribute("cy")]),
          texts: [...drawing.querySelectorAll("text")].map(t => t.textContent)};
})()"""
SUMMARY = """[...document.querySelectorAll("#methylation-summary tr")]
  .map(row => [...row.cells].map(cell => cell.textContent))"""


class Browser:
    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The browser reads commands from descriptor 3 and writes to 4; duplicate high first so neither clobbers.
        high_r, high_w = os.dup(to_browser_r) + 100, os.dup(from_browser_w) + 100

        def fds():
            os.dup2(to_browser_r, high_r)
            os.dup2(from_browser_w, high_w)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.process = subprocess.Popen([chromium, *FLAGS, "--user-data-dir=" + profile, "about:blank"],
                                        preexec_fn=fds, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + TIMEOUT

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("the browser did not answer")
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise EOFError("the browser closed the pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        while True:
            message = self.receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method):
        for index, event in enumerate(self.events):
            if event.get("method") == method:
                return self.events.pop(index)
        while True:
            message = self.receive()
            if message.get("method") == method:
                return message
            self.events.append(message)

    def close(self):
        try:
            self.send("Browser.close")
            self.process.wait(timeout=10)
        except Exception:
            self.process.kill()
            self.process.wait()


def main():
    chromium, page, screenshot = sys.argv[1:4]
    url = "file://" + os.path.abspath(page)
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(chromium, profile)
        try:
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Page", "Runtime", "Log", "Network"):
                browser.call(domain + ".enable", session=session)
            browser.call("Emulation.setDeviceMetricsOverride",
                         {"width": 1000, "height": 900, "deviceScaleFactor": 1, "mobile": False}, session)
            browser.call("Page.navigate", {"url": url}, session)
            browser.wait_for("Page.loadEventFired")
            text = browser.call("Runtime.evaluate", {"expression": "document.body.innerText", "returnByValue": True},
                                session)["result"]["value"]
            venn = browser.call("Runtime.evaluate", {"expression": VENN, "returnByValue": True},
                                session)["result"].get("value")
            summary = browser.call("Runtime.evaluate", {"expression": SUMMARY, "returnByValue": True},
                                   session)["result"]["value"]
            shot = browser.call("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True}, session)
            with open(screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))
        except (TimeoutError, EOFError, RuntimeError, KeyError) as error:
            print(f"cannot drive the browser: {error}", file=sys.stderr)
            browser.close()
            return 2
        browser.close()

    errors, requests = [], []
    for event in browser.events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            errors.append(params["exceptionDetails"].get("text", "exception"))
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            errors.append(" ".join(str(arg.get("value", arg.get("description", ""))) for arg in params["args"]))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            errors.append(params["entry"].get("text", ""))
        elif method == "Network.requestWillBeSent":
            requested = params["request"]["url"]
            if requested != url:
                requests.append(requested)
    print(json.dumps({"errors": errors, "requests": requests, "text": text, "venn": venn, "summary": summary}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
