#!/usr/bin/env python3
"""Drives a headless Chromium over --remote-debugging-pipe: opens one page,
waits until its page script is there, then awaits each expression in turn
and prints its value as one JSON line. The word RELOAD between expressions
reloads the page and waits for it again; OPEN2 opens the address a second
time in a browser context of its own (its own storage, so another person),
and an expression written "2:..." is awaited in that second page.
GO:<address> leads the first page to another address.
SHOT:<file> writes a picture of the first page to that PNG file and prints
true.
WAITRELOAD waits until every open page has loaded anew (a publish told
them to) and prints true.

    page_driver.py <chromium> <profile folder> <address> <expression>...
"""

import base64
import json
import os
import subprocess
import sys
import time


def main():
    chromium, profile, address, *steps = sys.argv[1:]
    to_browser_read, to_browser = os.pipe()
    from_browser, from_browser_write = os.pipe()
    flags = "--headless --disable-gpu --no-first-run --no-default-browser-check --remote-debugging-pipe"
    if os.geteuid() == 0:
        flags += " --no-sandbox"
    command = 'exec "$0" {} --user-data-dir="$1" about:blank 3<&{} 4>&{}'.format(
        flags, to_browser_read, from_browser_write)
    browser = subprocess.Popen(["sh", "-c", command, chromium, profile],
                               pass_fds=(to_browser_read, from_browser_write),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_browser_read)
    os.close(from_browser_write)
    pending = b""
    next_id = [0]

    def call(method, params=None, session=None):
        next_id[0] += 1
        message = {"id": next_id[0], "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(to_browser, json.dumps(message).encode() + b"\0")
        nonlocal pending
        while True:
            while b"\0" not in pending:
                chunk = os.read(from_browser, 65536)
                if not chunk:
                    raise SystemExit("the browser went away")
                pending += chunk
            raw, pending = pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == next_id[0]:
                if "error" in answer:
                    raise SystemExit(json.dumps(answer["error"]))
                return answer["result"]

    def evaluate(session, expression):
        result = call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True}, session)
        if "exceptionDetails" in result:
            return {"exception": result["exceptionDetails"].get("text", "")}
        return result["result"].get("value")

    def wait_ready(session):
        end = time.time() + 20
        while time.time() < end:
            try:
                if evaluate(session, "document.readyState === 'complete' && !!window.artifact") is True:
                    return evaluate(session, "performance.timeOrigin")
            except SystemExit:
                pass
            time.sleep(0.1)
        raise SystemExit("the page did not load")

    origins = {}

    def loaded_anew(session):
        try:
            return evaluate(session, "document.readyState === 'complete' && !!window.artifact && "
                                     "performance.timeOrigin") not in (False, origins[session])
        except SystemExit:
            return False

    try:
        target = call("Target.createTarget", {"url": address})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        origins[session] = wait_ready(session)
        second = None
        for step in steps:
            if step == "RELOAD":
                evaluate(session, "location.reload(), true")
                time.sleep(0.3)
                origins[session] = wait_ready(session)
                continue
            if step == "WAITRELOAD":
                end = time.time() + 20
                while time.time() < end and not all(loaded_anew(page) for page in origins):
                    time.sleep(0.1)
                print(json.dumps(all(loaded_anew(page) for page in origins)), flush=True)
                for page in origins:
                    origins[page] = wait_ready(page)
                continue
            if step.startswith("GO:"):
                evaluate(session, "location.assign({}), true".format(json.dumps(step[3:])))
                time.sleep(0.3)
                origins[session] = wait_ready(session)
                continue
            if step.startswith("SHOT:"):
                shot = call("Page.captureScreenshot", {"format": "png"}, session)
                with open(step[5:], "wb") as out:
                    out.write(base64.b64decode(shot["data"]))
                print("true", flush=True)
                continue
            if step == "OPEN2":
                context = call("Target.createBrowserContext")["browserContextId"]
                other = call("Target.createTarget", {"url": address, "browserContextId": context})["targetId"]
                second = call("Target.attachToTarget", {"targetId": other, "flatten": True})["sessionId"]
                origins[second] = wait_ready(second)
                continue
            if step.startswith("2:"):
                print(json.dumps(evaluate(second, step[2:])), flush=True)
                continue
            print(json.dumps(evaluate(session, step)), flush=True)
        try:
            call("Browser.close")
        except SystemExit:
            pass
    finally:
        try:
            browser.wait(5)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()


if __name__ == "__main__":
    main()
