#!/usr/bin/env python3
"""rdstmcd attacked on loopback as careless or hostile clients and a faulty
world would, each case bounded in time, with the figures it holds to:

  tunes        one client sends 20 tunes; another pings every 10 ms meanwhile:
               the slowest pong (held: under 50 ms)
  siege        300 connections trickling a header byte every 5 s and 300 event
               streams that never read, from 600 addresses, for 25 s: the share
               of fresh requests answered within 1 s (held: at least 95 %) and
               the service's peak memory (held: under 64 MB)
  descriptors  1100 JSON clients at a limit of 1024 descriptors, the refused
               ones trying again every second: the service's processor share
               (held: under 5 % of a core) and how soon a fresh client is
               served once a slot frees (held: within 1 s)
  crowd        640 connections that never send a request, from 20 addresses,
               opened again whenever closed: the share of fresh requests
               answered within 1 s (held: at least 95 %)
  greedy       one address opens 1030 JSON clients asking for nothing: how
               many of 50 fresh clients from other addresses are served
               (held: all)
  replug       the module goes, and comes back 2 s later: how soon its traffic
               reaches clients again (held: within 3 s of its return)
  broker       an MQTT broker frozen (stopped, not closed) for 20 s at full
               replay speed: what the service's memory grew by
  broker-cut   a broker that acknowledges nothing, its link cut every 2 s, for
               20 s at full replay speed: what the memory grew by (held:
               under 0.25 MB; the growth, when the bound failed, was a copy of the
               picture per connection)
  fan-out      service_load.py's 200 clients: every change to every client,
               in order

usage: service_faults.py [--busy LOG] RDSTMCD EMULATOR RECORDING [CASE...]
RECORDING is the library's log (data/river-fm.log); LOG, played by the
broker and fan-out cases, one with many more changes (RECORDING by default;
bench/make_groups 200000 and rdstmc-convert make one). The exit status is 1
when a case could not run or a client lost a change; figures that miss
their bound are reported, not failed on (this is a benchmark)."""

import json
import os
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import service_load  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "tests", "service"))
from loopback import JsonLines, SilentCrowd, accepting, free_port, wait_for  # noqa: E402

WORK = tempfile.mkdtemp(prefix="rdstmcd-faults-")
results = []


def report(case, text, held=None):
    verdict = "" if held is None else ("  [held]" if held else "  [MISSED]")
    print("%-12s %s%s" % (case, text, verdict), flush=True)
    results.append((case, held))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Service:
    def __init__(self, binary, *args, descriptors=None, json_port=None):
        self.json_port = json_port or free_port()
        self.log_path = os.path.join(WORK, "rdstmcd-%d.log" % self.json_port)
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))) if descriptors else None
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen([binary, "--listen", "127.0.0.1:%d" % self.json_port] + list(args),
                                            stdout=log, stderr=log, preexec_fn=limit)
        wait_for(lambda: accepting(self.json_port), "JSON listener")

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def resident_kib(self):
        return service_load.resident_kib(self.process.pid)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Client(JsonLines):
    """A JSON client reading objects line by line."""

    def __init__(self, port, kinds=None, source="127.0.0.1"):
        super().__init__(port, source=source)
        if kinds:
            self.send({"kinds": kinds})

    def until(self, condition):
        while True:
            o = self.next()
            if o is None or condition(o):
                return o


def start_emulator(emulator, recording, link):
    process = subprocess.Popen([emulator, "--recording", recording, "--loop", "--link", link], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    process.stdout.readline()  # the device: it exists from here on
    threading.Thread(target=lambda: process.stdout.read(), daemon=True).start()
    return process


def brisk_recording(recording):
    """The recording from its first group on, ten times its pace: the module's
    own timing then adds little to what is measured."""
    path = os.path.join(WORK, "brisk.log")
    lines = [l for l in open(recording) if l.startswith("[")]
    first = next(int(l[1:l.index("]")]) for l in lines if "$PLTTR" in l)
    with open(path, "w") as f:
        for l in lines:
            stamp = int(l[1:l.index("]")])
            if stamp >= first:
                f.write("[%d]%s" % (first + (stamp - first) // 10, l[l.index("]") + 1:]))
    return path


def tunes(binary, emulator, recording):
    link = os.path.join(WORK, "tuner")
    module = start_emulator(emulator, recording, link)
    service = Service(binary, "--port", link, "--baud", "38400", "--allow-control")
    try:
        tuner, other = Client(service.json_port), Client(service.json_port)
        for c in (tuner, other):
            c.until(lambda o: o["event"] == "tmc_picture")
        replies = []
        reader = threading.Thread(target=lambda: tuner.until(
            lambda o: o["event"] == "reply" and replies.append(o) is None and len(replies) == 20), daemon=True)
        reader.start()
        for i in range(20):
            tuner.send({"tune": 90.0 + i / 10})
        waits = []
        while reader.is_alive() and len(waits) < 2000:
            start = time.perf_counter()
            other.send({"ping": len(waits)})
            other.until(lambda o: o["event"] == "reply" and "pong" in o)
            waits.append(time.perf_counter() - start)
            time.sleep(0.01)
        reader.join(timeout=60)
        report("tunes", "20 tunes answered (%d superseded) while %d pings waited at most %.1f ms, median %.1f ms" % (
            sum(1 for r in replies if "superseded" in r.get("error", "")), len(waits), max(waits) * 1e3,
            sorted(waits)[len(waits) // 2] * 1e3), max(waits) < 0.050)
    finally:
        service.stop()
        module.terminate()
        module.wait()


def fresh_requests(service, http, seconds, on_each=lambda: None, source="127.0.0.1"):
    """Fresh requests, ten a second for `seconds` after 2 s of the attack:
    how long each took to be answered (infinite when it was not)."""
    times = []
    time.sleep(2)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", http), timeout=2, source_address=(source, 0)) as s:
                s.sendall(b"GET /state.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                answered = s.recv(12).startswith(b"HTTP/1.1 200")
            times.append(time.monotonic() - start if answered else float("inf"))
        except OSError:
            times.append(float("inf"))
        on_each()
        time.sleep(0.1)
    return times


def http_service(case, binary):
    """The service with HTTP, and its port; None when this script may not
    hold the descriptors a siege of HTTP takes."""
    if resource.getrlimit(resource.RLIMIT_NOFILE)[0] < 800:
        report(case, "left out: this script may hold fewer than 800 descriptors")
        return None, None
    http = free_port()
    return Service(binary, "--http", "127.0.0.1:%d" % http), http


def siege(binary, seconds=25):
    service, http = http_service("siege", binary)
    if service is None:
        return
    stop = threading.Event()
    address = lambda n: "127.%d.%d.%d" % (1 + n // 62500, n // 250 % 250, n % 250 + 1)  # noqa: E731

    def connect(source):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((source, 0))
        s.settimeout(2)
        s.connect(("127.0.0.1", http))
        s.setblocking(False)
        return s

    def hold(numbers, opening, still_open, every):
        """Keeps a connection from each address numbered, opening it again
        whenever the service closes it; `still_open` pokes one, and raises
        BlockingIOError when there is nothing to read."""
        held = {}
        while not stop.is_set():
            for n in numbers:
                s = held.get(n)
                try:
                    if s is None:
                        held[n] = s = connect(address(n))
                        s.send(opening)
                    elif not still_open(s):
                        raise OSError
                except BlockingIOError:
                    pass
                except OSError:
                    if s is not None:
                        s.close()
                    held.pop(n, None)
            stop.wait(every)
        for s in held.values():
            s.close()

    def trickle(s):
        s.send(b"X")
        return s.recv(4096) != b""

    slowloris = lambda: hold(range(300), b"GET / HTTP/1.1\r\n", trickle, 5)  # noqa: E731
    # A refused stream is closed: it comes again.
    stalled_streams = lambda: hold(range(300, 600), b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n",  # noqa: E731
                                   lambda s: s.recv(1, socket.MSG_PEEK) != b"", 1)

    attackers = [threading.Thread(target=slowloris), threading.Thread(target=stalled_streams)]
    for t in attackers:
        t.start()
    peak = [0]
    try:
        times = fresh_requests(service, http, seconds, lambda: peak.__setitem__(0, max(peak[0], service.resident_kib())))
    finally:
        stop.set()
        for t in attackers:
            t.join()
        service.stop()
    within = sum(1 for t in times if t < 1.0) / len(times)
    finite = sorted(t for t in times if t != float("inf"))
    report("siege", "%.1f %% of %d fresh requests answered within 1 s (slowest answered %.0f ms)" % (
        within * 100, len(times), finite[-1] * 1e3 if finite else 0), within >= 0.95)
    report("siege", "peak memory %.1f MB" % (peak[0] / 1024), peak[0] < 64 * 1024)


def descriptors(binary):
    if resource.getrlimit(resource.RLIMIT_NOFILE)[0] < 1300:
        report("descriptors", "left out: this script may hold fewer than 1300 descriptors")
        return
    service = Service(binary, descriptors=1024)
    clients, refused = [], 0
    try:
        # From eight addresses: one may hold a quarter of the clients.
        for n in range(1100):
            c = Client(service.json_port, source="127.0.2.%d" % (1 + n % 8))
            first = c.next()
            if first and first["event"] == "hello":
                clients.append(c)
            else:
                refused += 1
                c.socket.close()
        before, start = cpu_seconds(service.process.pid), time.monotonic()
        end = start + 10
        while time.monotonic() < end:
            for n in range(refused):
                c = Client(service.json_port, source="127.0.2.%d" % (1 + n % 8))
                c.next()
                c.socket.close()
            for c in clients:
                c.socket.setblocking(False)
                try:
                    c.socket.recv(1 << 20)
                except BlockingIOError:
                    pass
            time.sleep(1)
        share = (cpu_seconds(service.process.pid) - before) / (time.monotonic() - start)
        report("descriptors", "%d clients served, %d refused and retrying each second: %.1f %% of a core" % (
            len(clients), refused, share * 100), share < 0.05)
        clients.pop().socket.close()
        freed = time.monotonic()
        while True:
            c = Client(service.json_port, source="127.0.3.1")
            if c.next()["event"] == "hello":
                break
            c.socket.close()
        waited = time.monotonic() - freed
        report("descriptors", "a fresh client served %.0f ms after a slot freed" % (waited * 1e3), waited < 1.0)
        c.socket.close()
    finally:
        for c in clients:
            c.socket.close()
        service.stop()


def replug(binary, emulator, recording):
    brisk = brisk_recording(recording)
    link = os.path.join(WORK, "replug")
    traffic = lambda o: o.get("group") == "8A"  # noqa: E731
    module = start_emulator(emulator, brisk, link)
    opened = time.monotonic()
    service = Service(binary, "--port", link, "--baud", "38400")
    try:
        watcher = Client(service.json_port, ["status", "raw"])
        watcher.until(traffic)
        first = time.monotonic() - opened
        module.terminate()
        module.wait()
        watcher.until(lambda o: o["event"] == "device" and not o["present"])
        time.sleep(2)
        module = start_emulator(emulator, brisk, link)
        back = time.monotonic()
        watcher.until(lambda o: o["event"] == "device" and o["present"])
        present = time.monotonic() - back
        watcher.until(traffic)
        again = time.monotonic() - back
        report("replug", "traffic again %.2f s after the module's return (found after %.2f s; at the first open "
               "%.2f s; the recording's first TMC group is 0.73 s in)" % (again, present, first), again < 3.0)
    finally:
        service.stop()
        module.terminate()
        module.wait()


def resident_over(service, seconds):
    """The service's resident memory now, and its peak over `seconds` (KiB)."""
    start = peak = service.resident_kib()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        peak = max(peak, service.resident_kib())
        time.sleep(0.5)
    return start, peak


def broker(binary, recording, seconds=20):
    mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
    port = free_port()
    config = os.path.join(WORK, "mosquitto.conf")
    with open(config, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
    process = subprocess.Popen([mosquitto, "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: accepting(port), "broker")
    service = Service(binary, "--replay", recording, "--speed", "max", "--loop", "--mqtt", "127.0.0.1:%d" % port)
    try:
        wait_for(lambda: "MQTT: connected" in service.log(), "MQTT connection")
        time.sleep(1)
        process.send_signal(signal.SIGSTOP)
        start, peak = resident_over(service, seconds)
        process.send_signal(signal.SIGCONT)
        lag = "is not acknowledging" in service.log()
        caught_up = wait_for(lambda: "acknowledging again" in service.log() or "MQTT: connected" in service.log()[
            service.log().index("not acknowledging"):], "catching up") if lag else False
        report("broker", "frozen %d s: memory grew %.1f MB (%.1f to %.1f); the log told the lag: %s, the catching up: %s"
               % (seconds, (peak - start) / 1024, start / 1024, peak / 1024, "yes" if lag else "no",
                  "yes" if caught_up else "no"), peak - start < 8 * 1024)
    finally:
        service.stop()
        process.send_signal(signal.SIGCONT)
        process.terminate()
        process.wait()


def crowd(binary, seconds=10):
    """20 addresses holding 32 connections each that never send a request,
    opened again as soon as they are closed: more than the 512 served."""
    service, http = http_service("crowd", binary)
    if service is None:
        return
    try:
        with SilentCrowd(http, ("127.0.4.%d" % (1 + i) for i in range(20))):
            times = fresh_requests(service, http, seconds, source="127.0.5.1")
    finally:
        service.stop()
    within = sum(1 for t in times if t < 1.0) / len(times)
    report("crowd", "640 silent connections from 20 addresses, reopened when closed: %.1f %% of %d fresh requests "
           "answered within 1 s" % (within * 100, len(times)), within >= 0.95)


def greedy(binary):
    """One address opens 1030 JSON clients that ask for nothing; then 50
    fresh clients come, from other addresses."""
    if resource.getrlimit(resource.RLIMIT_NOFILE)[0] < 1300:
        report("greedy", "left out: this script may hold fewer than 1300 descriptors")
        return
    service = Service(binary)
    greedy_clients, held = [], 0
    try:
        for _ in range(1030):
            c = Client(service.json_port, source="127.0.6.1")
            if c.next()["event"] == "hello":
                c.send({"kinds": []})
                held += 1
            greedy_clients.append(c)
        served = 0
        for n in range(50):
            c = Client(service.json_port, source="127.0.7.%d" % (1 + n))
            served += c.next()["event"] == "hello"
            greedy_clients.append(c)
        report("greedy", "one address asking for nothing holds %d of 1030 clients it opened; %d of 50 fresh clients "
               "from other addresses served" % (held, served), served == 50)
    finally:
        for c in greedy_clients:
            c.socket.close()
        service.stop()


def broker_cut(binary, recording, seconds=20):
    """A broker that acknowledges nothing, its link cut every 2 s, while the
    service plays a recording in a loop at full speed."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(1)
    stop = threading.Event()
    connections = [0]

    def serve():
        while not stop.is_set():
            try:
                peer, _ = listener.accept()
            except OSError:
                continue
            connections[0] += 1
            peer.settimeout(0.2)
            end = time.monotonic() + 2
            try:
                while time.monotonic() < end and not stop.is_set():
                    try:
                        data = peer.recv(65536)
                    except socket.timeout:
                        continue
                    if not data:
                        break
                    if data[0] >> 4 == 1:
                        peer.sendall(b"\x20\x02\x00\x00")  # accepted; nothing later is acknowledged
            except OSError:
                pass
            peer.close()

    server = threading.Thread(target=serve)
    server.start()
    service = Service(binary, "--replay", recording, "--speed", "max", "--loop", "--mqtt",
                      "127.0.0.1:%d" % listener.getsockname()[1])
    try:
        wait_for(lambda: connections[0] >= 2, "a second connection")
        start, peak = resident_over(service, seconds)
        report("broker-cut", "a broker acknowledging nothing, cut every 2 s, %d connections in %d s: memory grew "
               "%.2f MB" % (connections[0], seconds, (peak - start) / 1024), peak - start < 256)
    finally:
        service.stop()
        stop.set()
        server.join()
        listener.close()


def main():
    arguments = sys.argv[1:]
    busy = None
    if arguments[:1] == ["--busy"]:
        busy, arguments = arguments[1], arguments[2:]
    binary, emulator, recording = arguments[:3]
    busy = busy or recording
    cases = arguments[3:]
    # The sieges need more descriptors than a shell's usual 1024.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 8192), max(hard, 8192)))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    run = {
        "tunes": lambda: tunes(binary, emulator, recording),
        "siege": lambda: siege(binary),
        "crowd": lambda: crowd(binary),
        "descriptors": lambda: descriptors(binary),
        "greedy": lambda: greedy(binary),
        "replug": lambda: replug(binary, emulator, recording),
        "broker": lambda: broker(binary, busy),
        "broker-cut": lambda: broker_cut(binary, busy),
        "fan-out": lambda: service_load.fan_out(binary, busy, 200),
    }
    failed = False
    for case in cases or list(run):
        try:
            if case not in run:
                raise ValueError("no case " + case)
            # Only the fan-out says whether every client got every change.
            failed |= run[case]() is False
        except Exception as error:  # a case that cannot run fails the script
            print("%-12s could not run: %r" % (case, error), flush=True)
            failed = True
    shutil.rmtree(WORK, ignore_errors=True)
    missed = [case for case, held in results if held is False]
    print("bounds missed: %s" % (", ".join(missed) if missed else "none"))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
