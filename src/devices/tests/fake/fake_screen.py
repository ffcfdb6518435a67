"""The fake phone's screen: a stand-in for the screen server the program
pushes and starts, and the raw frames of the device's own recorder.

The stand-in answers the program's start script (the line that begins with
START_MARK): it checks that the pushed archive has the size the script
waits for, prints server log lines, and serves localabstract:scrcpy_<id>
as the server does. Its bytes follow this table, taken from the screen
server's published protocol description (its developer documentation, for
version 5.0.1, with tunnel_forward=true and send_device_meta=false):

  connection  bytes                      meaning
  ----------  -------------------------  -----------------------------------------
  1st (video) 00                         the dummy byte of a forward tunnel
              68 32 36 34                codec id "h264", big-endian
              per packet: 12-byte header, big-endian
                [0..8)  pts and flags    top bit of byte 0 set: a size packet,
                                         then [4..8) width and [8..12) height,
                                         and no payload
                [8..12) payload length   media packets: Annex B bytes follow
  2nd (control) program -> device        control messages (their first byte is
                                         the type); each is recorded whole as
                                         hex under the service "control"
              device -> program          00, length u32, UTF-8 text: the
                                         device's clipboard

Variants (--server-variant): "normal"; "size-mid" (a size packet before
every key picture after the first); "oversize" (a header with a length of
64 MiB + 1 after the first pictures); "garbage" (media packets of noise
only); "error-exit" (an "ERROR:" line, then the shell ends); "stall" (the
codec id, then nothing).
"""
import struct
import threading
import time

START_MARK = "f=/data/local/tmp/quillmarch-scrcpy-server.jar;"
JAR_PATH = "/data/local/tmp/quillmarch-scrcpy-server.jar"

# Control message lengths by type: fixed, or (header, offset of a u32 length).
CONTROL_FIXED = {0: 14, 2: 32, 3: 21, 4: 2, 5: 1, 6: 1, 7: 1, 8: 2, 10: 2, 11: 1, 17: 1}
CONTROL_SIZED = {1: (5, 1), 9: (14, 10)}


def nal_units(data):
    """(type, bytes with a four-byte start code) for each unit of an Annex B stream."""
    starts = []
    at = data.find(b"\x00\x00\x01")
    while at >= 0:
        starts.append(at)
        at = data.find(b"\x00\x00\x01", at + 3)
    units = []
    for i, s in enumerate(starts):
        end = starts[i + 1] if i + 1 < len(starts) else len(data)
        body = data[s + 3:end].rstrip(b"\x00")
        if body:
            units.append((body[0] & 0x1F, b"\x00\x00\x00\x01" + body))
    return units


def packets(data):
    """The server's packets of a stream: the parameter sets, then one per picture."""
    config, pictures, pending = b"", [], b""
    for kind, unit in nal_units(data):
        if kind in (7, 8):
            config += unit
        elif kind in (1, 5):
            pictures.append((kind == 5, pending + unit))
            pending = b""
        else:
            pending += unit
    return config, pictures


def media_header(length, pts=0):
    return struct.pack(">QI", pts, length)


def size_header(width, height):
    return struct.pack(">III", 0x80000000, width, height)


class ScreenServers:
    """The stand-in servers running on one phone, by socket name."""

    def __init__(self, phone):
        self.phone = phone
        self.lock = threading.Lock()
        self.running = {}  # name -> {"connections": n, "stopped": Event}

    def connect(self, name):
        with self.lock:
            server = self.running.get(name)
            if server is None:
                return None, None
            server["connections"] += 1
            return server, server["connections"]


def script_numbers(line):
    """The archive size the script waits for and its connection id."""
    size = line.split("!= ", 1)[1].split(" ", 1)[0]
    scid = line.split("scid=", 1)[1].split(" ", 1)[0]
    return int(size), scid


def serve_start_script(phone, stream, line, v2, shell_packet):
    """The device shell that runs the stand-in; open until the host ends it."""

    def out(text):
        data = (text + "\n").encode()
        return stream.write(shell_packet(1, data) if v2 else data)

    servers = phone.screen_servers
    size, scid = script_numbers(line)
    for _ in range(100):
        if len(phone.files.get(JAR_PATH, (0, b"", 0))[1]) == size:
            break
        time.sleep(0.1)
    else:
        out("ERROR: the screen server's file did not arrive whole")
    variant = phone.args.server_variant
    out("[server] INFO: Device: [Fake] Fake_Phone (Android 14)")
    if variant == "error-exit":
        out("[server] ERROR: Could not open the video encoder")
        out("    at com.genymobile.scrcpy.Server.main(Server.java:1)")
        if v2:
            stream.write(shell_packet(3, bytes([1])))
        return
    out("[server] INFO: Using video encoder: 'c2.fake.avc.encoder'")
    name = "scrcpy_" + scid
    stopped = threading.Event()
    with servers.lock:
        servers.running[name] = {"connections": 0, "stopped": stopped}
    try:
        # The shell lives while the host keeps its end open.
        while True:
            data = stream.read_some()
            if not data and stream.closed:
                break
    finally:
        stopped.set()
        with servers.lock:
            servers.running.pop(name, None)


def serve_video(phone, stream, stopped):
    variant = phone.args.server_variant
    with open(phone.args.video, "rb") as f:
        config, pictures = packets(f.read())
    if not stream.write(b"\x00" + b"h264"):
        return
    if variant == "stall":
        while not stopped.wait(0.2) and not stream.closed:
            pass
        return
    if not stream.write(size_header(phone.args.video_size[0], phone.args.video_size[1])):
        return
    if variant == "garbage":
        # Units that claim to be key pictures and hold noise.
        noise = b"\x00\x00\x00\x01\x65" + bytes((i * 37 + 11) & 0xFF for i in range(400))
        while not stopped.is_set():
            if not stream.write(media_header(len(noise)) + noise):
                return
            time.sleep(0.05)
        return
    stream.write(media_header(len(config)) + config)
    pts, shown = 0, 0
    while not stopped.is_set():
        for key, payload in pictures:
            if variant == "size-mid" and key and shown > 0:
                if not stream.write(size_header(phone.args.video_size[1], phone.args.video_size[0])):
                    return
            if variant == "oversize" and shown >= 2:
                stream.write(media_header(64 * 1024 * 1024 + 1))
                while not stopped.wait(0.2) and not stream.closed:
                    pass
                return
            if not stream.write(media_header(len(payload), pts) + payload):
                return
            pts += 33333
            shown += 1
            time.sleep(1 / 30)


def serve_control(phone, stream):
    buffer = bytearray()
    while True:
        data = stream.read_some()
        if not data:
            return
        buffer += data
        while buffer:
            kind = buffer[0]
            if kind in CONTROL_FIXED:
                length = CONTROL_FIXED[kind]
            elif kind in CONTROL_SIZED:
                head, at = CONTROL_SIZED[kind]
                if len(buffer) < head:
                    break
                length = head + struct.unpack(">I", bytes(buffer[at:at + 4]))[0]
            else:
                length = len(buffer)
            if len(buffer) < length:
                break
            message = bytes(buffer[:length])
            del buffer[:length]
            phone.record("control", message.hex())
            if kind == 8:
                text = phone.args.clipboard.encode()
                stream.write(b"\x00" + struct.pack(">I", len(text)) + text)


def serve_abstract(phone, stream, name):
    """True when a stand-in server took the connection."""
    server, number = phone.screen_servers.connect(name)
    if server is None:
        return False
    if number == 1:
        serve_video(phone, stream, server["stopped"])
    elif number == 2:
        serve_control(phone, stream)
    return True


def serve_exec_in(phone, stream, path):
    """`adb exec-in "cat > PATH"`: the bytes the host sends become the file."""
    data = bytearray()
    while True:
        piece = stream.read_some()
        if not piece:
            break
        data += piece
    folder = path.rpartition("/")[0] or "/"
    if folder in phone.folders:
        phone.files[path] = (0o100644, bytes(data), int(time.time()))


def raw_frames(width, height, count):
    """Records of `screenrecord --output-format=frames`: moving RGB bars."""
    stride = width * 3
    bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255)]
    for n in range(count):
        row = bytearray()
        for x in range(width):
            row += bytes(bars[((x * len(bars)) // width + n) % len(bars)])
        pixels = bytes(row) * height
        yield struct.pack("<IIIII", 16 + len(pixels), width, height, stride, 0) + pixels


def serve_interactive_shell(phone, stream, v2, shell_packet):
    """`adb shell` without a command: each line read runs as `;`-separated commands."""
    pending = bytearray()
    text = bytearray()
    while True:
        data = stream.read_some()
        if not data:
            return
        if not v2:
            text += data
        else:
            pending += data
            while len(pending) >= 5:
                kind, length = struct.unpack("<BI", bytes(pending[:5]))
                if len(pending) < 5 + length:
                    break
                if kind == 0:
                    text += pending[5:5 + length]
                elif kind == 4:
                    return
                del pending[:5 + length]
        while b"\n" in text:
            line, _, rest = bytes(text).partition(b"\n")
            text = bytearray(rest)
            out = b""
            for command in line.decode("utf-8", "replace").split(";"):
                command = command.strip()
                if not command:
                    continue
                phone.record("shell", command)
                answer, _err, _code = phone.answer(command)
                out += answer
            if out and not stream.write(shell_packet(1, out) if v2 else out):
                return


def list_folder(phone, arguments):
    """`ls -la FOLDER/` over the fake's folders and files, toybox style (the arguments after -la)."""
    if not arguments:
        return b"", b"ls: bad argument\n", 1
    folder = arguments[0]
    folder = folder.rstrip("/") or "/"
    if folder not in phone.folders:
        return b"", f"ls: {folder}/: No such file or directory\n".encode(), 1
    prefix = folder.rstrip("/") + "/"
    rows = ["drwxrwx--x 2 root sdcard_rw 4096 2026-12-28 12:00 .",
            "drwxrwx--x 2 root sdcard_rw 4096 2026-12-28 12:00 .."]
    for name in sorted(phone.folders):
        if name.startswith(prefix) and name != prefix and "/" not in name[len(prefix):]:
            rows.append(f"drwxrwx--x 2 root sdcard_rw 4096 2026-12-28 12:00 {name[len(prefix):]}")
    for name, (_mode, data, _mtime) in sorted(phone.files.items()):
        if name.startswith(prefix) and "/" not in name[len(prefix):]:
            rows.append(f"-rw-rw---- 1 root sdcard_rw {len(data)} 2026-12-28 12:00 {name[len(prefix):]}")
    return ("total %d\n" % len(rows) + "\n".join(rows) + "\n").encode(), b"", 0
