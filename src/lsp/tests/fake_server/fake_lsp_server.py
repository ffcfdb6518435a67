#!/usr/bin/env python3
"""A scripted language server for the tests.

Usage: fake_lsp_server.py SCENARIO.json RECORD.jsonl

The scenario is a list of steps, run in order:
  {"read": n}            read n messages, each recorded as one line
  {"raw": text}          write text (code points below 256 as bytes) to stdout
  {"send": message}      write one framed message
  {"reply": value}       answer the last request read with this result
  {"reply_error": value} answer it with this "error" member
  {"stderr": text}       write text (as bytes, like raw) to stderr
  {"sleep": seconds}
  {"exit": code}
  {"serve": options}     answer until stdin ends; options: "answers"
                         (method -> result), "diagnostics" (published for
                         every opened document), "crash_on" (a method that
                         makes it write "crashing" to stderr and exit 3),
                         "echo" (answer every request with its params),
                         "silent" (methods it never answers)
When the steps are done it records what it reads until stdin ends.
"""
import json
import sys
import time

stdin = sys.stdin.buffer
stdout = sys.stdout.buffer
stderr = sys.stderr.buffer
record = open(sys.argv[2], "a", buffering=1) if len(sys.argv) > 2 else None
last_request = None


def read_message():
    length = None
    while True:
        line = stdin.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            if length is not None:
                break
            continue
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    body = stdin.read(length)
    message = json.loads(body)
    if record:
        record.write(json.dumps(message) + "\n")
    return message


def write_bytes(stream, text):
    stream.write(text.encode("latin-1"))
    stream.flush()


def send(message):
    body = json.dumps(message, separators=(",", ":")).encode()
    stdout.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    stdout.flush()


def answer(message, result):
    send({"jsonrpc": "2.0", "id": message["id"], "result": result})


def serve(options):
    answers = options.get("answers", {})
    while True:
        message = read_message()
        if message is None:
            return
        method = message.get("method")
        if method == options.get("crash_on"):
            write_bytes(stderr, "crashing\n")
            sys.exit(3)
        if method == "exit":
            sys.exit(0)
        if "id" not in message:
            if method == "textDocument/didOpen" and "diagnostics" in options:
                uri = message["params"]["textDocument"]["uri"]
                send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                      "params": {"uri": uri, "diagnostics": options["diagnostics"]}})
            continue
        if method in options.get("silent", []):
            continue
        if options.get("echo"):
            answer(message, message.get("params"))
        elif method == "initialize":
            answer(message, {"capabilities": {}})
        else:
            answer(message, answers.get(method))


def main():
    global last_request
    with open(sys.argv[1]) as f:
        steps = json.load(f)
    for step in steps:
        if "read" in step:
            for _ in range(step["read"]):
                message = read_message()
                if message is None:
                    return
                if "id" in message and "method" in message:
                    last_request = message
        elif "raw" in step:
            write_bytes(stdout, step["raw"])
        elif "send" in step:
            send(step["send"])
        elif "reply" in step:
            answer(last_request, step["reply"])
        elif "reply_error" in step:
            send({"jsonrpc": "2.0", "id": last_request["id"], "error": step["reply_error"]})
        elif "stderr" in step:
            write_bytes(stderr, step["stderr"])
        elif "sleep" in step:
            time.sleep(step["sleep"])
        elif "exit" in step:
            sys.exit(step["exit"])
        elif "serve" in step:
            serve(step["serve"])
            return
    while read_message() is not None:
        pass


if __name__ == "__main__":
    try:
        main()
    except (BrokenPipeError, KeyboardInterrupt):
        pass
