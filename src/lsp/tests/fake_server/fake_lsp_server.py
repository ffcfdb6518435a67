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
                         "silent" (methods it never answers), "rename"
                         (renames a word as a server would: {"word",
                         "files": read from disk at the start and when
                         closed, the open texts kept as sent, "whole_file":
                         answer whole-file edits, "spellings": uri -> more
                         uris naming the same file})
When the steps are done it records what it reads until stdin ends.
"""
import json
import re
import sys
import time
import urllib.parse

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


def path_of(uri):
    return urllib.parse.unquote(uri[len("file://"):])


def read_disk(uri):
    with open(path_of(uri), encoding="utf-8") as f:
        return f.read()


def renamed(texts, rename, new_name):
    word = re.compile(r"\b%s\b" % re.escape(rename["word"]))
    changes = {}
    for uri, text in texts.items():
        lines = text.split("\n")
        if rename.get("whole_file"):
            if word.search(text):
                changes[uri] = [{"range": {"start": {"line": 0, "character": 0},
                                           "end": {"line": len(lines), "character": 0}},
                                 "newText": word.sub(new_name, text)}]
            continue
        edits = []
        for number, line in enumerate(lines):
            for match in word.finditer(line):
                edits.append({"range": {"start": {"line": number, "character": match.start()},
                                        "end": {"line": number, "character": match.end()}},
                              "newText": new_name})
        if edits:
            changes[uri] = edits
    for uri, more in rename.get("spellings", {}).items():
        for other in more:
            if uri in changes:
                changes[other] = changes[uri]
    return {"changes": changes}


def serve(options):
    answers = options.get("answers", {})
    rename = options.get("rename")
    texts = {}
    if rename:
        for uri in rename.get("files", []):
            texts[uri] = read_disk(uri)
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
        if rename and "id" not in message:
            document = message.get("params", {}).get("textDocument", {})
            uri = document.get("uri")
            if method == "textDocument/didOpen":
                texts[uri] = document["text"]
            elif method == "textDocument/didChange":
                texts[uri] = message["params"]["contentChanges"][-1]["text"]
            elif method == "textDocument/didClose" and uri in rename.get("files", []):
                texts[uri] = read_disk(uri)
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
        elif rename and method == "textDocument/rename":
            answer(message, renamed(texts, rename, message["params"]["newName"]))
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
