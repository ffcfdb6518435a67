#!/usr/bin/python3
"""A scripted coding agent for tests: speaks newline-delimited JSON-RPC 2.0 on
its standard streams and plays a scenario given as a JSON file.

The scenario file is named by --scenario PATH or by the environment variable
QM_FAKE_AGENT_SCENARIO. Its members (all optional):

  "log":          file to which every line received on standard input is
                  appended exactly as received (bytes, line feed included);
                  the tests read it to check the bytes, member order and
                  missing members of what the program sends.
  "start_record": file into which a JSON object {"argv", "cwd", "env", "pid",
                  "pgid"} is written at start.
  "on_start":     actions run before the first line is read.
  "handlers":     method name -> response, or a list of responses used one per
                  call (the last one repeats). Requests without a handler are
                  answered with -32601 "Method not found"; notifications
                  without one are ignored.
  "on_eof":       actions run when standard input ends; afterwards the agent
                  exits with "exit_code" (default 0).

A response is an object with any of:
  "before":   actions run before the reply (streamed updates, replayed history,
              requests of the agent ...);
  "result":   the result value; "error": the error object;
  "no_reply": true to leave the request unanswered;
  "raw_reply": text written instead of a reply (for malformed replies);
  "after":    actions run after the reply.
Strings "$params.a.b" and "$id" anywhere in a response are replaced by that
member of the request's params and by the request's id.

Actions, one object each:
  {"send": value}                       one JSON message, compact, one line
  {"notify": method, "params": value}   a notification
  {"request": method, "params": value, "id": id, "await": true}
                                        a request of the agent; with "await" the
                                        agent handles incoming lines until the
                                        answer with that id arrived
  {"updates": {"sessionId": s, "count": n, "text": t}}
                                        n agent_message_chunk updates
  {"raw": text, "repeat": n}            text written as it is (n times)
  {"long_line": n}                      one line of n letters "x" (not JSON)
  {"stdout_hex": hex}                   bytes written to standard output
  {"stderr": text}                      one line on standard error
  {"stderr_raw": text}, {"stderr_hex": hex}
                                        bytes on standard error
  {"stderr_lines": n, "format": "line {n}"}
                                        n numbered lines on standard error
  {"wait_for": method}                  handle incoming lines until a message
                                        with that method arrived
  {"sleep": seconds}
  {"close_stdout": true}
  {"exit": code}                        exit at once
  {"hang": true}                        sleep for ever, reading nothing more
  {"grandchild": pid_file}              start a grandchild in the same process
                                        group that ignores SIGTERM and sleeps;
                                        its pid is written to the file
"""

import json
import os
import signal
import sys
import time


class Agent:
    def __init__(self, scenario):
        self.scenario = scenario
        self.log = None
        if scenario.get("log"):
            self.log = open(scenario["log"], "ab", buffering=0)
        self.calls = {}
        self.answers = {}
        self.out = sys.stdout.buffer
        self.err = sys.stderr.buffer
        self.stdin = sys.stdin.buffer

    # ---- output -------------------------------------------------------
    def write(self, data):
        try:
            self.out.write(data)
            self.out.flush()
        except (BrokenPipeError, ValueError):
            pass

    def send(self, value):
        line = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
        self.write(line.encode("utf-8") + b"\n")

    def write_err(self, data):
        try:
            self.err.write(data)
            self.err.flush()
        except (BrokenPipeError, ValueError):
            pass

    # ---- input --------------------------------------------------------
    def read_line(self):
        line = self.stdin.readline()
        if not line:
            return None
        if self.log:
            self.log.write(line)
        return line

    def handle_line(self, line):
        """Handles one received line; gives the parsed message or None."""
        try:
            message = json.loads(line.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return None
        if not isinstance(message, dict):
            return message
        method = message.get("method")
        if isinstance(method, str):
            if "id" in message:
                self.answer(method, message)
            else:
                self.notified(method, message)
        elif "id" in message:
            self.answers[json.dumps(message.get("id"))] = message
        return message

    def pump_until(self, done):
        while True:
            line = self.read_line()
            if line is None:
                self.end_of_input()
            message = self.handle_line(line)
            if isinstance(message, dict) and done(message):
                return

    def end_of_input(self):
        self.run(self.scenario.get("on_eof", []), None)
        sys.exit(self.scenario.get("exit_code", 0))

    # ---- handlers -----------------------------------------------------
    def response_for(self, method):
        handler = self.scenario.get("handlers", {}).get(method)
        if handler is None:
            return None
        if isinstance(handler, list):
            if not handler:
                return None
            n = self.calls.get(method, 0)
            self.calls[method] = n + 1
            return handler[min(n, len(handler) - 1)]
        return handler

    def answer(self, method, message):
        response = self.response_for(method)
        request_id = message.get("id")
        if response is None:
            self.send({"jsonrpc": "2.0", "id": request_id,
                       "error": {"code": -32601, "message": "Method not found"}})
            return
        response = substitute(response, message.get("params"), request_id)
        self.run(response.get("before", []), message)
        if "raw_reply" in response:
            self.write(response["raw_reply"].encode("utf-8"))
        elif response.get("no_reply"):
            pass
        elif "error" in response:
            self.send({"jsonrpc": "2.0", "id": request_id, "error": response["error"]})
        else:
            self.send({"jsonrpc": "2.0", "id": request_id, "result": response.get("result")})
        self.run(response.get("after", []), message)

    def notified(self, method, message):
        response = self.response_for(method)
        if response is None:
            return
        response = substitute(response, message.get("params"), None)
        self.run(response.get("before", []), message)
        self.run(response.get("after", []), message)

    # ---- actions ------------------------------------------------------
    def run(self, actions, message):
        for action in actions:
            self.act(action)

    def act(self, a):
        if "send" in a:
            self.send(a["send"])
        elif "notify" in a:
            out = {"jsonrpc": "2.0", "method": a["notify"]}
            if "params" in a:
                out["params"] = a["params"]
            self.send(out)
        elif "request" in a:
            out = {"jsonrpc": "2.0", "id": a.get("id"), "method": a["request"]}
            if "params" in a:
                out["params"] = a["params"]
            self.send(out)
            if a.get("await"):
                key = json.dumps(a.get("id"))
                if key not in self.answers:
                    self.pump_until(lambda m: "method" not in m and json.dumps(m.get("id")) == key)
        elif "updates" in a:
            u = a["updates"]
            head = ('{"jsonrpc":"2.0","method":"session/update","params":{"sessionId":'
                    + json.dumps(u.get("sessionId", "s1"))
                    + ',"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":')
            text = json.dumps(u.get("text", "x"))
            line = (head + text + "}}}}\n").encode("utf-8")
            self.write(line * int(u.get("count", 1)))
        elif "raw" in a:
            self.write(a["raw"].encode("utf-8") * int(a.get("repeat", 1)))
        elif "long_line" in a:
            self.write(b"x" * int(a["long_line"]) + b"\n")
        elif "stdout_hex" in a:
            self.write(bytes.fromhex(a["stdout_hex"]))
        elif "stderr" in a:
            self.write_err(a["stderr"].encode("utf-8") + b"\n")
        elif "stderr_raw" in a:
            self.write_err(a["stderr_raw"].encode("utf-8"))
        elif "stderr_hex" in a:
            self.write_err(bytes.fromhex(a["stderr_hex"]))
        elif "stderr_lines" in a:
            form = a.get("format", "line {n}")
            data = "".join(form.replace("{n}", str(n)) + "\n" for n in range(1, int(a["stderr_lines"]) + 1))
            self.write_err(data.encode("utf-8"))
        elif "wait_for" in a:
            wanted = a["wait_for"]
            self.pump_until(lambda m: m.get("method") == wanted)
        elif "sleep" in a:
            time.sleep(float(a["sleep"]))
        elif "close_stdout" in a:
            try:
                self.out.flush()
            except (BrokenPipeError, ValueError):
                pass
            os.close(1)
            self.out = open(os.devnull, "wb")
        elif "exit" in a:
            try:
                self.out.flush()
            except (BrokenPipeError, ValueError):
                pass
            os._exit(int(a["exit"]))
        elif "hang" in a:
            while True:
                time.sleep(3600)
        elif "grandchild" in a:
            start_grandchild(a["grandchild"])


def start_grandchild(pid_file):
    pid = os.fork()
    if pid == 0:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for fd in (0, 1, 2):
            try:
                os.close(fd)
            except OSError:
                pass
        while True:
            time.sleep(3600)
    # Several agents may share one scenario: each writes through its own file.
    tmp = "{}.{}.tmp".format(pid_file, os.getpid())
    with open(tmp, "w") as f:
        f.write(str(pid))
    os.rename(tmp, pid_file)


def lookup(params, path):
    value = params
    for part in path.split("."):
        if isinstance(value, dict) and part in value:
            value = value[part]
        else:
            return None
    return value


def substitute(value, params, request_id):
    if isinstance(value, str):
        if value == "$id":
            return request_id
        if value.startswith("$params."):
            return lookup(params, value[len("$params."):])
        return value
    if isinstance(value, list):
        return [substitute(v, params, request_id) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, params, request_id) for k, v in value.items()}
    return value


def main():
    path = None
    args = sys.argv[1:]
    if "--scenario" in args:
        i = args.index("--scenario")
        if i + 1 < len(args):
            path = args[i + 1]
    if path is None:
        path = os.environ.get("QM_FAKE_AGENT_SCENARIO")
    scenario = {}
    if path:
        with open(path, "rb") as f:
            scenario = json.loads(f.read().decode("utf-8"))
    record = scenario.get("start_record")
    if record:
        # Several agents may share one scenario: each writes through its own file.
        tmp = "{}.{}.tmp".format(record, os.getpid())
        with open(tmp, "w") as f:
            json.dump({"argv": sys.argv, "cwd": os.getcwd(), "env": dict(os.environ),
                       "pid": os.getpid(), "pgid": os.getpgid(0)}, f)
        os.rename(tmp, record)
    agent = Agent(scenario)
    agent.run(scenario.get("on_start", []), None)
    while True:
        line = agent.read_line()
        if line is None:
            agent.end_of_input()
        agent.handle_line(line)


if __name__ == "__main__":
    main()
