#!/usr/bin/env python3
"""rdstmcd under load on loopback. This script plays the receiver: rdstmcd
connects to it as to a network serial bridge (--port tcp:...), so the script
knows when each byte is fed.

  fan-out   N clients connect, then a recording's sentences are fed as fast as
            the connection takes them; every client must receive every change
            once, in order, by sequence number.
  latency   one sentence every few milliseconds that changes the reported
            frequency: the time from its last byte written to the line a
            client reads (with N clients connected and reading).
  memory    the service's resident size idle, with N clients after the
            fan-out, and with one client that stopped reading during it.

usage: service_load.py RDSTMCD RECORDING [CLIENTS]
RECORDING is in the library's log format (rdstmc-convert makes one from a
hexadecimal group list)."""

import os
import re
import selectors
import socket
import statistics
import subprocess
import sys
import time

# The library's own framing and recording reader, through its Python module
# (RDSTMC_LIBRARY names the built library when it is not installed).
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "service"))
import rdstmc  # noqa: E402
from loopback import free_port  # noqa: E402

SEQ = re.compile(rb'^\{"seq":(\d+),')


def checksum(body):
    return rdstmc.frame_sentence("$" + body)


def sentences(path):
    return [sentence for _stamp, sentence in rdstmc.recording_sentences(path)]


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class Module:
    """The receiver's end of the bridge."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.link = None

    def accept(self):
        self.link, _ = self.listener.accept()
        self.link.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.link.setblocking(True)


def start_service(binary, module_port, json_port, extra=()):
    log = open("/tmp/rdstmcd-load.log", "w")
    process = subprocess.Popen([binary, "--port", "tcp:127.0.0.1:%d" % module_port, "--listen",
                                "127.0.0.1:%d" % json_port] + list(extra), stdout=log, stderr=log)
    return process


def connect_clients(port, count):
    """`count` clients, from as many loopback addresses as the service's
    share for one address (a quarter of its clients) asks for."""
    clients = []
    for n in range(count):
        for _ in range(100):
            try:
                c = socket.create_connection(("127.0.0.1", port), source_address=("127.0.1.%d" % (1 + n % 8), 0))
                break
            except OSError:
                time.sleep(0.05)
        c.setblocking(False)
        clients.append(c)
    return clients


def read_lines(client, state):
    """Reads what is there; returns the sequence numbers of whole lines."""
    try:
        data = client.recv(1 << 20)
    except BlockingIOError:
        return []
    if not data:
        state["closed"] = True
        return []
    buffered = state["rest"] + data
    lines = buffered.split(b"\n")
    state["rest"] = lines.pop()
    numbers = []
    for line in lines:
        m = SEQ.match(line)
        if m and b'"event":"reply"' not in line[:40]:
            numbers.append((int(m.group(1)), line))
    return numbers


def fan_out(binary, recording, count):
    module = Module()
    json_port = free_port()
    service = start_service(binary, module.port, json_port)
    module.accept()
    time.sleep(0.5)
    idle = resident_kib(service.pid)
    clients = connect_clients(json_port, count)
    states = [{"rest": b"", "hello": None, "last": None, "count": 0, "closed": False, "gap": False} for _ in clients]
    selector = selectors.DefaultSelector()
    for i, c in enumerate(clients):
        selector.register(c, selectors.EVENT_READ, i)

    def drain(deadline):
        while time.monotonic() < deadline:
            events = selector.select(timeout=0.2)
            if not events:
                return
            for key, _ in events:
                s = states[key.data]
                for number, line in read_lines(clients[key.data], s):
                    if s["hello"] is None:
                        s["hello"] = number
                        continue
                    if number <= s["hello"]:
                        continue  # the state, numbered up to the hello's
                    if s["last"] is not None and number != s["last"] + 1:
                        s["gap"] = True
                    s["last"] = number
                    s["count"] += 1

    # Every kind: sequence numbers count every line, and a client that asked
    # for fewer kinds sees the others' numbers as gaps.
    for c in clients:
        c.sendall(b'{"kinds":["status","rds","tmc","raw"]}\n')
    drain(time.monotonic() + 5)
    assert all(s["hello"] is not None for s in states), "a client got no hello"
    feed = "".join(sentences(recording)).encode()
    started = time.monotonic()
    view = memoryview(feed)
    sent = 0
    module.link.setblocking(False)
    while sent < len(feed):
        try:
            sent += module.link.send(view[sent:sent + (1 << 16)])
        except BlockingIOError:
            pass
        drain(time.monotonic() + 0.001)
    module.link.setblocking(True)
    fed = time.monotonic() - started
    drain(time.monotonic() + 30)
    done = time.monotonic() - started
    busy = resident_kib(service.pid)
    final = max(s["last"] or 0 for s in states)
    complete = sum(1 for s in states if s["last"] == final and not s["gap"] and not s["closed"])
    print("fan-out: %d clients, %d sentences fed in %.2f s; %d changes each; %d of %d clients got every one in order "
          "(all done after %.2f s)" % (count, len(feed.splitlines()), fed, states[0]["count"], complete, count, done))
    print("memory: %d KiB idle, %d KiB with %d clients after the fan-out" % (idle, busy, count))
    for c in clients:
        c.close()
    service.terminate()
    service.wait()
    return complete == count


def latency(binary, count, samples=2000):
    module = Module()
    json_port = free_port()
    service = start_service(binary, module.port, json_port)
    module.accept()
    clients = connect_clients(json_port, count)
    probe = clients[0]
    probe.setblocking(True)
    probe.settimeout(5)
    selector = selectors.DefaultSelector()
    for c in clients[1:]:
        selector.register(c, selectors.EVENT_READ)
    rest = b""
    times = []
    for i in range(samples):
        frequency = 9000 + (i % 2) * 10
        line = checksum("PLTTQ,%d,%d,0,0,0" % (frequency, 20 + i % 30)).encode()
        module.link.sendall(line)
        written = time.perf_counter()
        want = b'"mhz":%d.%d,' % (frequency // 100, frequency // 10 % 10)
        while True:
            if b"\n" not in rest:
                rest += probe.recv(1 << 16)
                continue
            got, rest = rest.split(b"\n", 1)
            if b'"event":"frequency"' in got and want in got:
                times.append(time.perf_counter() - written)
                break
        for key, _ in selector.select(timeout=0):
            try:
                key.fileobj.recv(1 << 20)
            except BlockingIOError:
                pass
        time.sleep(0.002)
    service.terminate()
    service.wait()
    # The first report also waits for the library to finish opening.
    first, times = times[0], sorted(times[1:])
    print("latency with %d clients: median %.0f us, 99th percentile %.0f us, max %.0f us over %d changes "
          "(the first, while the library opens: %.0f ms)" % (
              count, statistics.median(times) * 1e6, times[int(len(times) * 0.99)] * 1e6, times[-1] * 1e6, len(times),
              first * 1e3))


def stalled(binary, recording):
    module = Module()
    json_port = free_port()
    service = start_service(binary, module.port, json_port)
    module.accept()
    stalled_client = socket.socket(socket.AF_INET)
    stalled_client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stalled_client.connect(("127.0.0.1", json_port))
    stalled_client.sendall(b'{"kinds":["status","rds","tmc","raw"]}\n')
    time.sleep(0.5)
    peak = 0
    # Several times over: far more than a client's queue may hold.
    feed = "".join(sentences(recording)).encode() * 4
    for at in range(0, len(feed), 1 << 16):
        module.link.sendall(feed[at:at + (1 << 16)])
        peak = max(peak, resident_kib(service.pid))
    time.sleep(2)
    after = resident_kib(service.pid)
    with open("/tmp/rdstmcd-load.log") as f:
        dropped = "dropped" in f.read()
    print("memory with one stalled client: %d KiB at most while fed, %d KiB after; the client %s" % (
        peak, after, "was dropped" if dropped else "was NOT dropped"))
    service.terminate()
    service.wait()


def main():
    binary, recording = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    ok = fan_out(binary, recording, count)
    latency(binary, 1)
    latency(binary, count)
    stalled(binary, recording)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
