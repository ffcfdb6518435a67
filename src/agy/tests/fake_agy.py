#!/usr/bin/env python3
"""A scriptable stand-in for agy.

It reads its scenario from scenario.json in $FAKE_AGY_DIR and appends what it
was given to agy.log there, one JSON record a line: {"argv": [...], "cwd": ...}
when it starts, {"models_stdin": ...} for `agy models`, {"stdin": <message>}
for every line it reads in stream mode.

Scenario members:
  "models": {"stdout": text, "stderr": text, "code": n, "delay": seconds}
  "start": the items written when agy starts in stream mode; by default the
           init event naming the conversation.
  "turns": one list of items per user message, counted over every agy started
           with this folder; "default_turn" serves the messages past the list.
  "new_conversation": the id a new conversation gets (default "conv-1").
Items: a JSON object or list is written as one line, with the text
"$conversation" replaced by the conversation id; {"$raw": text} writes text
as it is; {"$stderr": text} writes a line on standard error; {"$exit": n}
exits; {"$sleep": seconds}; {"$hang": true} waits until killed;
{"$deltas": n} writes n agent_response steps with a text delta each.
"""
import json
import os
import sys
import time

folder = os.environ["FAKE_AGY_DIR"]
with open(os.path.join(folder, "scenario.json")) as f:
    scenario = json.load(f)


def log(record):
    with open(os.path.join(folder, "agy.log"), "a") as f:
        f.write(json.dumps(record) + "\n")


def next_turn():
    path = os.path.join(folder, "turns.count")
    count = 0
    if os.path.exists(path):
        with open(path) as f:
            count = int(f.read() or "0")
    with open(path, "w") as f:
        f.write(str(count + 1))
    return count


def emit(items, conversation):
    out = sys.stdout
    for item in items:
        if isinstance(item, dict) and len(item) == 1 and next(iter(item)).startswith("$"):
            key, value = next(iter(item.items()))
            if key == "$raw":
                out.write(value + "\n")
            elif key == "$stderr":
                sys.stderr.write(value + "\n")
                sys.stderr.flush()
            elif key == "$exit":
                out.flush()
                sys.exit(value)
            elif key == "$sleep":
                out.flush()
                time.sleep(value)
            elif key == "$hang":
                out.flush()
                while True:
                    time.sleep(60)
            elif key == "$deltas":
                chunk = []
                for i in range(value):
                    chunk.append(json.dumps({"event": "step_update", "step_update": {
                        "step_type": "agent_response", "text_delta": "delta %d " % i}}, separators=(",", ":")))
                    if len(chunk) == 1000:
                        out.write("\n".join(chunk) + "\n")
                        chunk = []
                if chunk:
                    out.write("\n".join(chunk) + "\n")
            out.flush()
            continue
        out.write(json.dumps(item, separators=(",", ":")).replace("$conversation", conversation) + "\n")
        out.flush()


args = sys.argv[1:]
log({"argv": args, "cwd": os.getcwd()})

if args == ["models"]:
    models = scenario.get("models", {})
    log({"models_stdin": sys.stdin.read()})
    time.sleep(models.get("delay", 0))
    sys.stdout.write(models.get("stdout", ""))
    sys.stderr.write(models.get("stderr", ""))
    sys.exit(models.get("code", 0))

conversation = scenario.get("new_conversation", "conv-1")
for arg in args:
    if arg.startswith("--conversation="):
        conversation = arg[len("--conversation="):]

emit(scenario.get("start", [{"event": "init", "conversation_id": "$conversation"}]), conversation)
for line in sys.stdin:
    try:
        log({"stdin": json.loads(line)})
    except ValueError:
        log({"stdin_text": line})
    turns = scenario.get("turns", [])
    n = next_turn()
    emit(turns[n] if n < len(turns) else scenario.get("default_turn", [{"event": "result", "result": {}}]),
         conversation)
