"""Reads an artifact's event stream and checks its grammar: the head, the
retry line, frames of exactly one event and one data line, and the
keep-alive comment. Exits non-zero on the first fault."""
import json
import socket
import sys
import time

port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=5)
s.sendall(b"GET /_artifact/events?who=reader HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
data = b""
deadline = time.time() + 5
while b": still here\n\n" not in data and time.time() < deadline:
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
head, _, rest = data.partition(b"\r\n\r\n")
lines = head.decode().split("\r\n")
assert lines[0] == "HTTP/1.1 200 OK", lines
assert "Content-Type: text/event-stream" in lines, lines
assert "Cache-Control: no-store" in lines, lines
text = rest.decode()
blocks = text.split("\n\n")
assert blocks[0] == "retry: 1500", blocks[0]
seen = []
for block in blocks[1:]:
    if block == "":
        continue
    if block == ": still here":
        seen.append("keep-alive")
        continue
    parts = block.split("\n")
    assert len(parts) == 2, block
    assert parts[0].startswith("event: "), block
    assert parts[1].startswith("data: "), block
    json.loads(parts[1][6:])
    seen.append(parts[0][7:])
assert seen[:2] == ["version", "hello"], seen
assert "keep-alive" in seen, seen
