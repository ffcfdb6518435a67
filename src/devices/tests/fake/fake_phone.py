#!/usr/bin/python3
"""A fake Android device for the device tests, spoken to only through the real adb.

It is the device side of adb's TCP transport: adb connects to it as to a phone
in network mode (`adb connect 127.0.0.1:PORT`), or, with --emulator, it
registers itself with an adb server as an emulator and also serves the text
console and the emulator's gRPC control service.

It prints "ready PORT" (the transport port) once it listens, records every
command line it is asked to run as one JSON line in --record, and answers the
fixed command lines of the program from a table (plus those of --answers, a
JSON file read again for each command, so a test may change answers while the
fake runs). Lines are read as the device's shell reads them (`shell_words`):
adb's client joins a command's arguments with spaces, quoting them where it
must, and the daemon gives the line to the shell, which splits it again; so a
quoted word and a bare one are the same word, and an answer is found by the
words of its line, not by its spelling. An unknown line answers
"/system/bin/sh: LINE: not found" with exit code 127.

Like a phone's, a followed log (logcat without -d or -t) never ends by itself:
it stays open until the host closes it, unless --logcat-hold says otherwise.
"""

import argparse
import hashlib
import json
import os
import shlex
import socket
import struct
import sys
import threading
import time
import zlib

import fake_screen

A_SYNC = 0x434E5953
A_CNXN = 0x4E584E43
A_AUTH = 0x48545541
A_OPEN = 0x4E45504F
A_OKAY = 0x59414B4F
A_CLSE = 0x45534C43
A_WRTE = 0x45545257
VERSION = 0x01000001
MAX_PAYLOAD = 256 * 1024
AUTH_TOKEN = 1
AUTH_SIGNATURE = 2
AUTH_RSAPUBLICKEY = 3

UI_XML = (
    "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>"
    '<hierarchy rotation="0">'
    '<node index="0" text="" resource-id="" class="android.widget.FrameLayout" package="com.example.app" '
    'content-desc="" checkable="false" checked="false" clickable="false" enabled="true" focusable="false" '
    'focused="false" scrollable="false" long-clickable="false" password="false" selected="false" '
    'bounds="[0,0][1080,2400]">'
    '<node index="0" text="OK" resource-id="android:id/button1" class="android.widget.Button" '
    'package="com.example.app" content-desc="" checkable="false" checked="false" clickable="true" '
    'enabled="true" focusable="true" focused="false" scrollable="false" long-clickable="false" '
    'password="false" selected="false" bounds="[0,100][200,300]" />'
    '<node index="1" text="" resource-id="com.example.app:id/name" class="android.widget.EditText" '
    'package="com.example.app" content-desc="Name" checkable="false" checked="false" clickable="true" '
    'enabled="true" focusable="true" focused="true" scrollable="false" long-clickable="true" '
    'password="false" selected="false" bounds="[0,400][1080,520]" />'
    "</node></hierarchy>"
)


def shell_words(line):
    """The words and operators of a shell command line, unquoted as sh unquotes them."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|<>")
    lexer.whitespace_split = True
    lexer.commenters = ""
    try:
        return list(lexer)
    except ValueError:
        return line.split()


def simple_command(words):
    """The command a line comes down to: assignments and `export`s before a `;` dropped, and `exec`."""
    while ";" in words:
        head, rest = words[:words.index(";")], words[words.index(";") + 1:]
        if not all(w == "export" or "=" in w for w in head):
            break
        words = rest
    return words[1:] if words[:1] == ["exec"] else words


def logcat_options(words):
    """logcat's options that the fake heeds ({"-d": True, "-t": N, "-T": N}), or None for another command.

    adb's client sends `export ANDROID_LOG_TAGS="..."; exec logcat` with each
    argument quoted; `-t` prints the newest lines and exits as `-d` does, `-T`
    prints them and goes on following."""
    command = simple_command(words)
    if command[:1] != ["logcat"]:
        return None
    options = {}
    args = command[1:]
    for at, word in enumerate(args):
        if word == "-d":
            options["-d"] = True
        elif word in ("-t", "-T") and at + 1 < len(args) and args[at + 1].isdigit():
            options[word] = int(args[at + 1])
    return options


def png_bytes(width, height, rgb):
    """A plain PNG of one colour, so tests need no picture files."""
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


class Phone:
    """What the device knows: its properties, files, answers and record."""

    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.boot_queries = 0
        self.files = {}  # path -> (mode, bytes, mtime)
        self.folders = {"/", "/sdcard", "/data", "/data/local", "/data/local/tmp"}
        self.width, self.height = args.screen
        self.installed = set()
        self.screen_servers = fake_screen.ScreenServers(self)

    def record(self, service, line):
        if not self.args.record:
            return
        with self.lock, open(self.args.record, "a", encoding="utf-8") as out:
            out.write(json.dumps({"service": service, "line": line}) + "\n")

    def extra_answers(self):
        if not self.args.answers:
            return {}
        try:
            with open(self.args.answers, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def answer(self, line):
        """(stdout bytes, stderr bytes, exit code) of one shell line."""
        words = shell_words(line)
        for known, a in self.extra_answers().items():
            if shell_words(known) == words:
                return a.get("stdout", "").encode(), a.get("stderr", "").encode(), int(a.get("exit", 0))
        a = self.args
        fixed = {
            "getprop ro.serialno; getprop ro.build.version.release; getprop ro.build.version.sdk":
                f"{a.hardware}\n{a.release}\n{a.sdk}\n",
            "wm size": f"Physical size: {self.width}x{self.height}\n",
            "dumpsys window | grep -m 1 'type=statusBars'":
                "  Window #3 Window{1f2 u0 StatusBar}: ty=STATUS_BAR isVisible=true visible=true "
                f"frame=[0,0][{self.width},136] type=statusBars\n",
            "dumpsys activity activities | grep -E 'ResumedActivity|mFocusedApp' | head -n 3":
                f"    mResumedActivity: ActivityRecord{{4c1 u0 {a.front}/.MainActivity t12}}\n",
            "uiautomator dump /data/local/tmp/quillmarch-ui.xml >/dev/null && cat /data/local/tmp/quillmarch-ui.xml":
                UI_XML,
        }
        for known, out in fixed.items():
            if shell_words(known) == words:
                return out.encode(), b"", 0
        if words == ["getprop", "sys.boot_completed"]:
            with self.lock:
                self.boot_queries += 1
                booted = self.boot_queries > a.boot_after
            return (b"1\n" if booted else b"\n"), b"", 0
        if words[:1] == ["echo"]:
            return (" ".join(words[1:]) + "\n").encode(), b"", 0
        if len(words) == 2 and words[0] == "exit" and words[1].isdigit():
            return b"", b"", int(words[1])
        if words[:1] == ["input"] and len(words) >= 2:
            return b"", b"", 0
        if words[:2] == ["ls", "-la"]:
            return fake_screen.list_folder(self, words[2:])
        if words[:2] == ["rm", "-f"]:
            for path in words[2:]:
                self.files.pop(path, None)
            return b"", b"", 0
        if len(words) == 2 and words[0] == "pidof":
            return (b"4321\n" if words[1] in (a.front, *self.installed) else b""), b"", (0 if words[1] == a.front else 1)
        if len(words) == 3 and words[:2] == ["am", "force-stop"]:
            return b"", b"", 0
        if len(words) == 3 and words[:2] == ["pm", "clear"]:
            return b"Success\n", b"", 0
        if words[:6] == ["cmd", "package", "resolve-activity", "--brief", "-c", "android.intent.category.LAUNCHER"] \
                and len(words) == 7:
            package = words[6]
            if package != a.front:
                return b"No activity found\n", b"", 0
            return (f"priority=0 preferredOrder=0 match=0x108000 specificIndex=-1 isDefault=true\n"
                    f"{package}/.MainActivity\n").encode(), b"", 0
        if words[:-1] == ["am", "start", "-W", "-a", "android.intent.action.MAIN", "-c",
                          "android.intent.category.LAUNCHER", "--activity-clear-task", "-n"]:
            component = words[-1]
            return (f"Starting: Intent {{ act=android.intent.action.MAIN cat=[android.intent.category.LAUNCHER] "
                    f"cmp={component} }}\nStatus: ok\nLaunchState: COLD\nActivity: {component}\nTotalTime: 312\n"
                    "WaitTime: 318\nComplete\n").encode(), b"", 0
        if len(words) == 6 and words[0] == "monkey" and words[1] == "-p" and words[3:] == [
                "-c", "android.intent.category.LAUNCHER", "1"]:
            if words[2] != a.front:
                return b"  bash arg: -p\n** No activities found to run, monkey aborted.\n", b"", 252
            return b"  bash arg: -p\nEvents injected: 1\n## Network stats: elapsed time=25ms\n", b"", 0
        if logcat_options(words) is not None:
            return self.logcat_dump(logcat_options(words)), b"", 0
        return b"", f"/system/bin/sh: {words[0] if words else line}: not found\n".encode(), 127

    def logcat_lines(self):
        if not self.args.logcat:
            return []
        with open(self.args.logcat, "rb") as f:
            return f.read().splitlines(keepends=True)

    def logcat_dump(self, options):
        lines = self.logcat_lines()
        count = options.get("-t", options.get("-T"))
        if count is not None:
            lines = lines[-count:] if count > 0 else []
        return b"".join(lines)

    def logcat_stream(self, line):
        """Chunks of a followed log (neither -d nor -t): the fixture, a line per pace."""
        options = logcat_options(shell_words(line))
        if options is None or "-d" in options or "-t" in options:
            return None
        lines = self.logcat_lines()
        if "-T" in options:
            lines = lines[-options["-T"]:] if options["-T"] > 0 else []

        def chunks():
            for index, entry in enumerate(lines):
                # A test that must see the lines before the gate read (and
                # the host gone quiet) first lets the rest through by making the file.
                if self.args.logcat_gate and index == self.args.logcat_gate_at:
                    while not os.path.exists(self.args.logcat_gate):
                        time.sleep(0.02)
                yield entry
                if self.args.logcat_pace > 0:
                    time.sleep(self.args.logcat_pace)
        return chunks()

    def screencap_raw(self):
        pixels = bytes((0x10, 0x20, 0x30, 0xFF)) * (self.width * self.height)
        return struct.pack("<IIII", self.width, self.height, 1, 0) + pixels

    def screencap_png(self):
        return png_bytes(self.width, self.height, (0x10, 0x20, 0x30))


class Stream:
    """One adb stream: host-side id, our id, what the host wrote, flow control."""

    def __init__(self, transport, local_id, remote_id):
        self.transport = transport
        self.local_id = local_id
        self.remote_id = remote_id
        self.incoming = bytearray()
        self.cond = threading.Condition()
        self.closed = False
        self.acked = True

    def put(self, data):
        with self.cond:
            self.incoming += data
            self.cond.notify_all()

    def on_okay(self):
        with self.cond:
            self.acked = True
            self.cond.notify_all()

    def on_close(self):
        with self.cond:
            self.closed = True
            self.acked = True
            self.cond.notify_all()

    def wait_closed(self, timeout=None):
        """True once the host closed the stream; False when `timeout` seconds passed first."""
        with self.cond:
            return self.cond.wait_for(lambda: self.closed, timeout)

    def read_exact(self, n):
        with self.cond:
            while len(self.incoming) < n and not self.closed:
                self.cond.wait()
            if len(self.incoming) < n:
                return None
            data = bytes(self.incoming[:n])
            del self.incoming[:n]
            return data

    def read_some(self):
        with self.cond:
            while not self.incoming and not self.closed:
                self.cond.wait()
            data = bytes(self.incoming)
            self.incoming.clear()
            return data

    def write(self, data):
        chunk = max(1, self.transport.max_payload)
        for start in range(0, len(data), chunk):
            with self.cond:
                while not self.acked and not self.closed:
                    self.cond.wait()
                if self.closed:
                    return False
                self.acked = False
            self.transport.send(A_WRTE, self.local_id, self.remote_id, data[start:start + chunk])
        return True

    def close(self):
        with self.cond:
            if self.closed:
                return
            self.closed = True
        self.transport.send(A_CLSE, self.local_id, self.remote_id)
        self.transport.forget(self.local_id)


class Transport:
    """One connection from the adb server."""

    def __init__(self, sock, phone):
        self.sock = sock
        self.phone = phone
        self.write_lock = threading.Lock()
        self.streams = {}
        self.next_id = 1
        self.max_payload = MAX_PAYLOAD
        self.authorized = not phone.args.unauthorized

    def send(self, command, arg0, arg1, data=b""):
        header = struct.pack("<6I", command, arg0, arg1, len(data), sum(data) & 0xFFFFFFFF, command ^ 0xFFFFFFFF)
        with self.write_lock:
            try:
                self.sock.sendall(header + data)
            except OSError:
                pass

    def forget(self, local_id):
        self.streams.pop(local_id, None)

    def recv_exact(self, n):
        data = bytearray()
        while len(data) < n:
            piece = self.sock.recv(n - len(data))
            if not piece:
                return None
            data += piece
        return bytes(data)

    def banner(self):
        a = self.phone.args
        return (f"device::ro.product.name={a.product};ro.product.model={a.model};"
                f"ro.product.device={a.device};features=shell_v2,cmd").encode()

    def run(self):
        try:
            while True:
                header = self.recv_exact(24)
                if header is None:
                    break
                command, arg0, arg1, length, _check, _magic = struct.unpack("<6I", header)
                data = self.recv_exact(length) if length else b""
                if data is None:
                    break
                self.handle(command, arg0, arg1, data)
        finally:
            for stream in list(self.streams.values()):
                stream.on_close()
            try:
                self.sock.close()
            except OSError:
                pass

    def handle(self, command, arg0, arg1, data):
        if command == A_CNXN:
            self.max_payload = min(MAX_PAYLOAD, arg1 or MAX_PAYLOAD)
            if self.authorized:
                self.send(A_CNXN, VERSION, MAX_PAYLOAD, self.banner())
            else:
                self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
        elif command == A_AUTH:
            # The user never allows the prompt: signatures are refused with a
            # new token, and the offered key is left unanswered.
            if arg0 == AUTH_SIGNATURE:
                self.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
        elif command == A_OPEN:
            if not self.authorized:
                return
            service = data.rstrip(b"\0").decode("utf-8", "replace")
            local_id = self.next_id
            self.next_id += 1
            stream = Stream(self, local_id, arg0)
            self.streams[local_id] = stream
            self.send(A_OKAY, local_id, arg0)
            threading.Thread(target=serve, args=(self.phone, stream, service), daemon=True).start()
        elif command == A_WRTE:
            stream = self.streams.get(arg1)
            self.send(A_OKAY, arg1, arg0)
            if stream:
                stream.put(data)
        elif command == A_OKAY:
            stream = self.streams.get(arg1)
            if stream:
                stream.on_okay()
        elif command == A_CLSE:
            stream = self.streams.pop(arg1, None)
            if stream:
                stream.on_close()


def shell_packet(kind, data):
    return struct.pack("<BI", kind, len(data)) + data


def serve_shell_v2(phone, stream, line):
    # The host sends its standard input as packets; ours ends at once.
    stream_chunks = phone.logcat_stream(line)
    if stream_chunks is not None:
        for chunk in stream_chunks:
            if not stream.write(shell_packet(1, chunk)):
                return
        hold = phone.args.logcat_hold
        if not stream.wait_closed(None if hold < 0 else hold):
            stream.write(shell_packet(3, bytes([0])))
        return
    out, err, code = phone.answer(line)
    if out:
        stream.write(shell_packet(1, out))
    if err:
        stream.write(shell_packet(2, err))
    stream.write(shell_packet(3, bytes([code & 0xFF])))


def serve_screenrecord(phone, stream):
    # The recorder's output is a bare H.264 stream; it goes out in odd-sized
    # pieces, a moment apart, so that reads split start codes.
    with open(phone.args.video, "rb") as f:
        data = f.read()
    at, size = 0, 1
    while at < len(data):
        stream.write(data[at:at + size])
        at += size
        size = size * 7 % 4093 + 1
        time.sleep(0.001)


def serve_exec(phone, stream, line):
    words = shell_words(line)
    if words == ["screencap"]:
        stream.write(phone.screencap_raw())
        return
    if words == ["screencap", "-p"]:
        stream.write(phone.screencap_png())
        return
    if words[:1] == ["screenrecord"] and "--output-format=h264" in words:
        serve_screenrecord(phone, stream)
        return
    if words[:1] == ["screenrecord"] and "--output-format=frames" in words and "--size" in words:
        width, height = (int(n) for n in words[words.index("--size") + 1].split("x"))
        for frame in fake_screen.raw_frames(width, height, phone.args.raw_frames):
            if not stream.write(frame):
                return
            time.sleep(1 / 30)
        return
    if len(words) == 3 and words[:2] == ["cat", ">"]:
        fake_screen.serve_exec_in(phone, stream, words[2])
        return
    if words[:3] == ["cmd", "package", "install"] and "-S" in words:
        size = int(words[words.index("-S") + 1])
        received = bytearray()
        while len(received) < size:
            piece = stream.read_some()
            if not piece:
                break
            received += piece
        if bytes(received[:4]) == b"PK\x03\x04":
            stream.write(b"Success\n")
        else:
            stream.write(b"Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse /data/app/vmdl.tmp/base.apk]\n")
        return
    out, err, _code = phone.answer(" ".join(words))
    stream.write(out + err)


def sync_reply(stream, tag, payload=b""):
    stream.write(tag + struct.pack("<I", len(payload)) + payload)


def serve_sync(phone, stream):
    while True:
        request = stream.read_exact(8)
        if request is None:
            return
        tag, length = request[:4], struct.unpack("<I", request[4:])[0]
        body = stream.read_exact(length) if length else b""
        if body is None:
            return
        if tag == b"QUIT":
            return
        path = body.decode("utf-8", "replace")
        if tag == b"STAT":
            phone.record("sync", "STAT " + path)
            if path.rstrip("/") in phone.folders or path == "/":
                stat = struct.pack("<III", 0o40771, 4096, 0)
            elif path in phone.files:
                mode, data, mtime = phone.files[path]
                stat = struct.pack("<III", mode, len(data), mtime)
            else:
                stat = struct.pack("<III", 0, 0, 0)
            stream.write(b"STAT" + stat)
        elif tag == b"LIST":
            phone.record("sync", "LIST " + path)
            prefix = path.rstrip("/") + "/"
            for name, (mode, data, mtime) in sorted(phone.files.items()):
                if name.startswith(prefix) and "/" not in name[len(prefix):]:
                    entry = name[len(prefix):].encode()
                    stream.write(b"DENT" + struct.pack("<IIII", mode, len(data), mtime, len(entry)) + entry)
            stream.write(b"DONE" + struct.pack("<IIII", 0, 0, 0, 0))
        elif tag == b"SEND":
            target, _, mode = path.rpartition(",")
            phone.record("sync", "SEND " + target)
            data = bytearray()
            while True:
                chunk_header = stream.read_exact(8)
                if chunk_header is None:
                    return
                chunk_tag, value = chunk_header[:4], struct.unpack("<I", chunk_header[4:])[0]
                if chunk_tag == b"DATA":
                    data += stream.read_exact(value) or b""
                elif chunk_tag == b"DONE":
                    folder = target.rpartition("/")[0] or "/"
                    if folder not in phone.folders:
                        sync_reply(stream, b"FAIL", f"couldn't create file: No such file or directory".encode())
                    else:
                        phone.files[target] = (int(mode or "0") or 0o100644, bytes(data), value)
                        stream.write(b"OKAY" + struct.pack("<I", 0))
                    break
                else:
                    return
        elif tag == b"RECV":
            phone.record("sync", "RECV " + path)
            if path not in phone.files:
                sync_reply(stream, b"FAIL", b"No such file or directory")
                continue
            data = phone.files[path][1]
            for start in range(0, len(data), 64 * 1024):
                piece = data[start:start + 64 * 1024]
                stream.write(b"DATA" + struct.pack("<I", len(piece)) + piece)
            stream.write(b"DONE" + struct.pack("<I", 0))
        else:
            sync_reply(stream, b"FAIL", b"unknown sync request")
            return


def serve_forward(phone, stream, target):
    relay = dict(item.split("=", 1) for item in phone.args.abstract)
    if target not in relay:
        # Nothing of the name listens: an echo is what a test can check.
        while True:
            data = stream.read_some()
            if not data or not stream.write(data):
                return
    sock = socket.create_connection(("127.0.0.1", int(relay[target])))

    def pump():
        while True:
            data = sock.recv(65536)
            if not data or not stream.write(data):
                break
        stream.close()

    threading.Thread(target=pump, daemon=True).start()
    while True:
        data = stream.read_some()
        if not data:
            break
        sock.sendall(data)
    sock.close()


def serve(phone, stream, service):
    try:
        if service.startswith("shell"):
            head, _, line = service.partition(":")
            options = head.split(",")[1:]
            phone.record("shell", line)
            if not line:
                fake_screen.serve_interactive_shell(phone, stream, "v2" in options, shell_packet)
            elif line.startswith(fake_screen.START_MARK):
                fake_screen.serve_start_script(phone, stream, line, "v2" in options, shell_packet)
            elif "v2" in options:
                serve_shell_v2(phone, stream, line)
            else:
                out, err, _code = phone.answer(line)
                stream.write(out + err)
        elif service.startswith("exec:"):
            line = service[5:]
            phone.record("exec", line)
            serve_exec(phone, stream, line)
        elif service == "sync:":
            serve_sync(phone, stream)
        elif service.startswith("localabstract:"):
            phone.record("forward", service)
            if not fake_screen.serve_abstract(phone, stream, service[len("localabstract:"):]):
                serve_forward(phone, stream, service[len("localabstract:"):])
        elif service.startswith("tcpip:"):
            phone.record("tcpip", service)
            stream.write(f"restarting in TCP mode port: {service[6:]}\n".encode())
            if phone.args.listen_on_tcpip:
                listen_tcpip(phone, service[6:])
        else:
            phone.record("other", service)
    finally:
        stream.close()


def serve_console(listener, phone, stop):
    """The emulator's text console, as `adb emu` speaks to it."""
    token_path = os.path.join(os.environ.get("HOME", "/"), ".emulator_console_auth_token")
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=console_session, args=(conn, phone, stop, token_path), daemon=True).start()


def console_session(conn, phone, stop, token_path):
    try:
        token = open(token_path, encoding="utf-8").read().strip()
    except OSError:
        token = ""
    out = conn.makefile("rwb", buffering=0)
    if token:
        out.write(b"Android Console: Authentication required\r\nAndroid Console: type 'auth <auth_token>' to "
                  b"authenticate\r\nAndroid Console: you can find your <auth_token> in \r\n'" +
                  token_path.encode() + b"'\r\nOK\r\n")
    else:
        out.write(b"Android Console: type 'help' for a list of commands\r\nOK\r\n")
    authed = not token
    for raw in out:
        line = raw.decode("utf-8", "replace").strip()
        phone.record("console", line)
        if line == "quit" or line == "exit":
            break
        if line.startswith("auth "):
            authed = line[5:].strip() == token
            out.write(b"Android Console: type 'help' for a list of commands\r\nOK\r\n" if authed
                      else b"KO: authentication token does not match ~/.emulator_console_auth_token\r\n")
        elif not authed:
            out.write(b"KO: unknown command, try 'help'\r\n")
        elif not line:
            continue
        elif line == "avd name":
            out.write(phone.args.avd.encode() + b"\r\nOK\r\n")
        elif line == "kill":
            out.write(b"OK: killing emulator, bye bye\r\n")
            stop.set()
            break
        else:
            out.write(b"KO: unknown command, try 'help'\r\n")
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def read_fields(data):
    fields, pos = {}, 0
    while pos < len(data):
        key, shift = 0, 0
        while True:
            b = data[pos]
            pos += 1
            key |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                break
        if key & 7 != 0:
            break
        value, shift = 0, 0
        while True:
            b = data[pos]
            pos += 1
            value |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                break
        fields[key >> 3] = value
    return fields


def serve_grpc(phone, port, token, stop):
    import grpc
    from concurrent import futures

    def image(request):
        asked = read_fields(request)
        width, height = phone.width, phone.height
        aw, ah = asked.get(3, 0), asked.get(4, 0)
        if aw and ah and (aw < width or ah < height):
            scale = min(aw / width, ah / height)
            width, height = max(1, int(width * scale)), max(1, int(height * scale))
        pixels = bytes((0x10, 0x20, 0x30)) * (width * height)
        fmt = b"\x08\x02" + b"\x18" + varint(width) + b"\x20" + varint(height)
        return b"\x0a" + varint(len(fmt)) + fmt + b"\x22" + varint(len(pixels)) + pixels

    def allowed(context):
        if token is None:
            return True
        meta = dict(context.invocation_metadata())
        if meta.get("authorization") != "Bearer " + token:
            context.abort(grpc.StatusCode.UNAUTHENTICATED, "missing or wrong token")
        return True

    def get_screenshot(request, context):
        allowed(context)
        phone.record("grpc", "getScreenshot")
        return image(request)

    def stream_screenshot(request, context):
        allowed(context)
        phone.record("grpc", "streamScreenshot")
        for _ in range(phone.args.stream_frames):
            if stop.is_set() or not context.is_active():
                return
            yield image(request)
            time.sleep(0.02)

    def send_input(name):
        def handler(request, context):
            allowed(context)
            phone.record("grpc", name + " " + request.hex())
            return b""
        return handler

    same = lambda b: b  # noqa: E731 - raw bytes in and out
    handlers = {
        "getScreenshot": grpc.unary_unary_rpc_method_handler(get_screenshot, same, same),
        "streamScreenshot": grpc.unary_stream_rpc_method_handler(stream_screenshot, same, same),
        "sendKey": grpc.unary_unary_rpc_method_handler(send_input("sendKey"), same, same),
        "sendTouch": grpc.unary_unary_rpc_method_handler(send_input("sendTouch"), same, same),
    }
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    server.add_generic_rpc_handlers(
        (grpc.method_handlers_generic_handler("android.emulation.control.EmulatorController", handlers),))
    bound = server.add_insecure_port(f"127.0.0.1:{port}")
    server.start()
    return server, bound


TCPIP_LISTENERS = {}


def listen_tcpip(phone, port_text):
    """After tcpip:PORT a phone answers on that port too, as one on Wi-Fi does."""
    try:
        port = int(port_text)
    except ValueError:
        return
    if port in TCPIP_LISTENERS:
        return
    try:
        sock = listen(port)
    except OSError:
        return
    TCPIP_LISTENERS[port] = sock

    def accept():
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=Transport(conn, phone).run, daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()


def listen(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(8)
    return sock


def register_emulator(server_port, adb_port):
    request = f"host:emulator:{adb_port}".encode()
    with socket.create_connection(("127.0.0.1", server_port), timeout=5) as sock:
        sock.sendall(f"{len(request):04x}".encode() + request)
        sock.recv(4)


def write_endpoint(console_port, grpc_port, token, avd):
    folder = os.path.join(os.environ.get("XDG_RUNTIME_DIR") or "/tmp", "avd", "running")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"pid_{os.getpid()}.ini")
    lines = [f"port.serial={console_port}", f"port.adb={console_port + 1}", f"avd.name={avd}",
             f"grpc.port={grpc_port}"]
    if token is not None:
        lines.append(f"grpc.token={token}")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0, help="transport port; 0 takes a free one")
    parser.add_argument("--model", default="Fake_Phone")
    parser.add_argument("--product", default="fake_product")
    parser.add_argument("--device", default="fake_device")
    parser.add_argument("--hardware", default="FAKE0001", help="ro.serialno")
    parser.add_argument("--release", default="14")
    parser.add_argument("--sdk", default="34")
    parser.add_argument("--front", default="com.example.app", help="the package in front")
    parser.add_argument("--screen", type=int, nargs=2, default=[1080, 2400])
    parser.add_argument("--unauthorized", action="store_true", help="never allow this computer")
    parser.add_argument("--record", help="file that every command line is appended to, as JSON lines")
    parser.add_argument("--answers", help="JSON file of {line: {stdout, stderr, exit}}, read for each command")
    parser.add_argument("--logcat", help="file whose lines answer logcat, dumped or streamed")
    parser.add_argument("--logcat-pace", type=float, default=0.0, help="seconds between streamed logcat lines")
    parser.add_argument("--logcat-gate", help="file whose making lets a followed logcat go on past --logcat-gate-at")
    parser.add_argument("--logcat-gate-at", type=int, default=0, help="fixture lines streamed before the gate")
    parser.add_argument("--logcat-hold", type=float, default=-1.0,
                        help="seconds a followed logcat stays open after its lines (below 0: until the host closes it)")
    parser.add_argument("--abstract", action="append", default=[], help="NAME=PORT: relay localabstract:NAME")
    parser.add_argument("--boot-after", type=int, default=0, help="boot queries that answer not booted yet")
    parser.add_argument("--emulator", action="store_true", help="register as an emulator and serve its console")
    parser.add_argument("--console-port", type=int, default=5554)
    parser.add_argument("--adb-server-port", type=int,
                        default=int(os.environ.get("ANDROID_ADB_SERVER_PORT") or 5037))
    parser.add_argument("--avd", default="Fake_AVD")
    parser.add_argument("--grpc-port", type=int, default=-1, help="serve gRPC here (0: a free port)")
    parser.add_argument("--grpc-token", default=None)
    parser.add_argument("--stream-frames", type=int, default=1000)
    parser.add_argument("--video", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "video",
                                                        "portrait.h264"),
                        help="the H.264 stream that screenrecord --output-format=h264 answers")
    parser.add_argument("--server-variant", default="normal",
                        choices=["normal", "size-mid", "oversize", "garbage", "error-exit", "stall"],
                        help="how the stand-in screen server behaves (see fake_screen.py)")
    parser.add_argument("--video-size", type=int, nargs=2, default=[720, 1280],
                        help="the size packet the stand-in screen server sends")
    parser.add_argument("--listen-on-tcpip", action="store_true",
                        help="after tcpip:PORT answer on that port too (left off: 5555 is an emulator's port)")
    parser.add_argument("--clipboard", default="fake clipboard", help="the device clipboard's text")
    parser.add_argument("--raw-frames", type=int, default=30, help="frames one raw screenrecord gives")
    args = parser.parse_args()

    phone = Phone(args)
    stop = threading.Event()
    endpoint = None
    server = None
    if args.emulator:
        transport = listen(args.console_port + 1)
        console = listen(args.console_port)
        threading.Thread(target=serve_console, args=(console, phone, stop), daemon=True).start()
        if args.grpc_port >= 0:
            server, grpc_port = serve_grpc(phone, args.grpc_port, args.grpc_token, stop)
            endpoint = write_endpoint(args.console_port, grpc_port, args.grpc_token, args.avd)
    else:
        transport = listen(args.port)
        if args.grpc_port >= 0:
            server, grpc_port = serve_grpc(phone, args.grpc_port, args.grpc_token, stop)
            print(f"grpc {grpc_port}", flush=True)

    def accept():
        while True:
            try:
                conn, _ = transport.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=Transport(conn, phone).run, daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    if args.emulator:
        try:
            register_emulator(args.adb_server_port, args.console_port + 1)
        except OSError:
            pass  # the server finds emulators by their ports too
    print(f"ready {transport.getsockname()[1]}", flush=True)
    try:
        stop.wait()
    except KeyboardInterrupt:
        pass
    finally:
        if endpoint:
            try:
                os.unlink(endpoint)
            except OSError:
                pass
        if server:
            server.stop(0)


if __name__ == "__main__":
    sys.exit(main())
