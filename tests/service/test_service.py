"""rdstmcd end to end on loopback: JSON clients, HTTP, the page in a real
browser, and MQTT through a real broker. The formatting of each object and
the picture's rules have their own tests; these check the service."""

import base64
import fcntl
import json
import os
import re
import resource
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

import pytest

from loopback import JsonLines, SilentCrowd, accepting, free_port, wait_for

# A command line: a cross build's service runs under its emulator.
SERVICE = shlex.split(os.environ["RDSTMCD"])
EMULATOR = os.environ["RDSTMC_EMULATOR"]
MONITOR = os.environ["RDSTMC_MONITOR"]
BUNDLED = os.environ["RDSTMC_BUNDLED_RECORDING"]
MPX_SIGNAL = os.environ["RDSTMC_MPX_SIGNAL"]
IQ_SIGNAL = os.environ["RDSTMC_IQ_SIGNAL"]
ARTIFACTS = os.environ.get("RDSTMC_ARTIFACTS", tempfile.gettempdir())
# CI installs the browser and the broker; elsewhere their tests may be skipped.
REQUIRED = os.environ.get("RDSTMC_REQUIRE_PEERS") == "1"

DEADLINE = 30.0


def need(program):
    path = shutil.which(program) or (program if os.path.exists(program) else None)
    if path is None:
        if REQUIRED:
            raise AssertionError(program + " is required here")
        pytest.skip(program + " is not installed")
    return path


class Service:
    def __init__(self, *args, tmp, descriptors=None):
        self.json_port = free_port()
        self.http_port = free_port()
        self.log = open(os.path.join(tmp, "rdstmcd-%d.log" % self.json_port), "w+")
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))) if descriptors else None
        self.process = subprocess.Popen(
            SERVICE + ["--listen", "127.0.0.1:%d" % self.json_port, "--http", "127.0.0.1:%d" % self.http_port] + list(args),
            stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=limit)
        wait_for(self.listening, "the service to listen")

    def listening(self):
        assert self.process.poll() is None, self.output()
        return accepting(self.json_port) and accepting(self.http_port)

    def output(self):
        self.log.seek(0)
        return self.log.read()

    def get(self, path, method="GET"):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.http_port, path), method=method)
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                return response.status, response.headers.get("Content-Type"), response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get("Content-Type"), error.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            assert self.process.wait(timeout=15) == 0, self.output()
        self.log.close()


class Client(JsonLines):
    def __init__(self, port, receive_buffer=None, source="127.0.0.1"):
        super().__init__(port, source=source, timeout=DEADLINE, receive_buffer=receive_buffer)

    def until(self, predicate, what):
        seen = []
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            o = self.next()
            assert o is not None, "connection closed waiting for %s after %s" % (what, seen[-5:])
            seen.append(o)
            if predicate(o):
                return o, seen
        raise AssertionError("no " + what)


@pytest.fixture
def tmp():
    with tempfile.TemporaryDirectory() as d:
        yield d


@pytest.fixture
def emulator():
    process = subprocess.Popen([EMULATOR, "--recording", BUNDLED], stdout=subprocess.PIPE, text=True)
    device = process.stdout.readline().split()[-1]
    yield device
    process.terminate()
    process.wait(timeout=10)


def write_location_table(directory):
    """Table 6 of country D (58): the places the bundled station reports."""
    files = {
        "README.DAT": "Location table 6, character set UTF-8\r\n",
        "COUNTRIES.DAT": "CID;ECC;CCD;CNAME\r\n58;E0;D;Deutschland\r\n",
        "NAMES.DAT": "CID;LID;NID;NAME;NCOMMENT;OFFICIALNAME\r\n58;1;1;Nord;;\r\n58;1;2;Mitte;;\r\n"
                     "58;1;3;S\u00fcd;;\r\n58;1;4;Hafen;;\r\n",
        "POINTS.DAT": "CID;TABCD;LCD;CLASS;TCD;STCD;JUNCTIONNUMBER;RNID;N1ID;N2ID;POL_LCD;OTH_LCD;SEG_LCD;ROA_LCD;"
                      "XCOORD;YCOORD\r\n"
                      "58;6;12345;P;1;3;;;1;;;;;;+00995000;+5355000\r\n"
                      "58;6;12346;P;1;3;;;2;;;;;;+00999000;+5350000\r\n"
                      "58;6;12405;P;1;3;;;3;;;;;;+01010000;+5340000\r\n"
                      "58;6;12406;P;1;3;;;2;;;;;;+01005000;+5345000\r\n"
                      "58;6;12407;P;1;3;;;1;;;;;;+01000000;+5352000\r\n"
                      "58;6;23011;P;1;3;;;4;;;;;;+00990000;+5354000\r\n",
        "POFFSETS.DAT": "CID;TABCD;LCD;NEG_OFF_LCD;POS_OFF_LCD\r\n58;6;12345;;12346\r\n58;6;12346;12345;\r\n"
                        "58;6;12405;;12406\r\n58;6;12406;12405;12407\r\n58;6;12407;12406;\r\n",
    }
    for name, text in files.items():
        with open(os.path.join(directory, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)


def tmc_groups():
    """The bundled station's TMC groups (the 3A announcement and its 8A
    messages), as blocks, read with the monitor."""
    out = subprocess.run([MONITOR, "--replay", BUNDLED, "--speed", "max", "--json", "--raw"], capture_output=True,
                         text=True, timeout=60, check=True).stdout
    return [o["blocks"] for o in map(json.loads, out.splitlines()) if o.get("event") == "tmc" and "blocks" in o]


def test_a_client_gets_the_state_then_every_change_and_may_tune_only_when_allowed(tmp, emulator):
    allowed = Service("--port", emulator, "--baud", "38400", "--allow-control", tmp=tmp)
    try:
        c = Client(allowed.json_port)
        hello = c.next()
        assert hello["event"] == "hello" and hello["control"] is True
        assert hello["protocol"] == 1 and re.fullmatch(r"\d+\.\d+\.\d+", hello["library"])
        # Changes as they happen: the station comes on air, then its traffic.
        _, seen = c.until(lambda o: o["event"] == "station" and o["name"] == "RIVER FM", "the station")
        _, more = c.until(lambda o: o["event"] == "tmc_change" and o["change"] == "new", "a traffic message")
        seen = [hello] + seen + more
        assert [o["seq"] for o in seen[1:]] == sorted(o["seq"] for o in seen[1:])
        c.send({"tune": 98.5})
        # The receiver's answer may come before the reply or after it.
        answered = []
        c.until(lambda o: answered.append(o) or (any(a["event"] == "reply" for a in answered) and
                                                 any(a["event"] == "frequency" and a["mhz"] == 98.5 for a in answered)),
                "the reply and the receiver tuned")
        assert [a["ok"] for a in answered if a["event"] == "reply"] == [True]

        # A client joining later gets the state first: what the first one saw.
        late = Client(allowed.json_port)
        first = [late.next() for _ in range(3)]
        assert first[0]["event"] == "hello"
        _, state = late.until(lambda o: o["event"] == "tmc_picture", "the picture")
        names = [o for o in first + state if o["event"] == "station"]
        assert names and names[0]["name"] == "RIVER FM"
        assert all(o["seq"] <= first[0]["seq"] for o in first[1:] + state)
        # Kinds: from the reply on, only traffic.
        late.send({"kinds": ["tmc"]})
        late.until(lambda o: o["event"] == "reply" and o["kinds"] == ["tmc"], "the kinds reply")
        late.send("not json")
        reply, after = late.until(lambda o: o["event"] == "reply", "the error reply")
        assert reply["ok"] is False and "JSON" in reply["error"]
        late.send({"ping": 1})
        _, after = late.until(lambda o: o["event"] == "reply" and o.get("pong"), "the pong")
        assert all(o["event"].startswith("tmc_") or o["event"] == "reply" for o in after), after
        c.close()
        late.close()
    finally:
        allowed.stop()

    refused = Service("--replay", BUNDLED, "--speed", "max", tmp=tmp)
    try:
        c = Client(refused.json_port)
        assert c.next()["control"] is False
        c.send({"seek": "up"})
        reply, _ = c.until(lambda o: o["event"] == "reply", "the reply")
        assert reply["ok"] is False and "--allow-control" in reply["error"]
    finally:
        refused.stop()


def test_a_stalled_client_is_dropped_while_another_reads_every_change(tmp):
    # The station's traffic groups over and over, at a hundred times their
    # pace: a steady stream a reader keeps up with and a stalled client cannot.
    recording = os.path.join(tmp, "groups.txt")
    with open(recording, "w") as f:
        f.write("\n".join(" ".join(b) for b in tmc_groups() * 300) + "\n")
    local = os.path.join(tmp, "rdstmcd.sock")
    service = Service("--replay", recording, "--speed", "100", "--queue-bytes", "65536", "--socket", local, tmp=tmp)
    try:
        # On the Unix socket the system buffers little for a reader that stops.
        stalled = socket.socket(socket.AF_UNIX)
        stalled.connect(local)
        stalled.sendall(b'{"kinds":["raw","tmc","rds","status"]}\n')
        reader = Client(service.json_port)
        reader.send({"kinds": ["raw", "tmc", "rds", "status"]})
        hello = reader.next()
        reader.until(lambda o: o["event"] == "reply", "the kinds reply")
        # From the reply on, every change in order; well past the drop.
        last, after_drop = None, 0
        end = time.monotonic() + 60
        while after_drop < 1000:
            assert time.monotonic() < end, "the stalled client was not dropped"
            o = reader.next()
            assert o is not None and o["event"] != "dropped", o
            assert last is None or o["seq"] == last + 1, (last, o)
            last = o["seq"]
            if "dropped" in service.output():
                after_drop += 1
        assert last > hello["seq"]
        # The stalled client finds its connection closed once it reads.
        stalled.settimeout(DEADLINE)
        while stalled.recv(65536):
            pass
        stalled.close()
    finally:
        service.stop()


def station_signal(tmp):
    """The bundled station as a multiplex rtl_fm would write."""
    signal = os.path.join(tmp, "station.s16")
    subprocess.run([MPX_SIGNAL, BUNDLED, signal], check=True, capture_output=True, timeout=120)
    return signal


def test_a_station_decoded_from_the_multiplex_of_a_file_or_a_retuned_rtl_fm_is_served(tmp):
    signal = station_signal(tmp)

    from_file = Service("--mpx", signal, tmp=tmp)
    try:
        # A file decodes at once; what it said stays served after its end.
        def state():
            c = Client(from_file.json_port)
            picture, seen = c.until(lambda o: o["event"] == "tmc_picture", "the picture")
            c.close()
            return len(picture["messages"]) == 3 and (picture, seen)

        picture, seen = wait_for(state, "the whole picture")
        assert any(o["event"] == "station" and o["name"] == "RIVER FM" for o in seen), seen
        assert sorted(m["location"] for m in picture["messages"]) == [12345, 12407, 23011]
    finally:
        from_file.stop()

    # rtl_fm as a script: it notes its frequency and plays the signal there only.
    bin_dir = os.path.join(tmp, "bin")
    os.mkdir(bin_dir)
    said = os.path.join(tmp, "frequencies")
    with open(os.path.join(bin_dir, "rtl_fm"), "w") as f:
        f.write('#!/bin/sh\necho "$@" >> %s\ncase "$*" in *101100000*) exec cat %s;; esac\nexec sleep 60\n'
                % (shlex.quote(said), shlex.quote(signal)))
    os.chmod(os.path.join(bin_dir, "rtl_fm"), 0o700)
    path = os.environ["PATH"]
    os.environ["PATH"] = bin_dir + os.pathsep + path
    try:
        radio = Service("--rtl-sdr", "94.5M", "--allow-control", tmp=tmp)
    finally:
        os.environ["PATH"] = path
    try:
        c = Client(radio.json_port)
        c.until(lambda o: o["event"] == "frequency" and o["mhz"] == 94.5, "the first frequency")
        c.send({"tune": 101.1})
        c.until(lambda o: o["event"] == "station" and o["name"] == "RIVER FM", "the station on the new frequency")
        c.until(lambda o: o["event"] == "tmc_change" and o["change"] == "new", "its traffic")
        with open(said) as f:
            assert [line.split()[-2] for line in f] == ["94500000", "101100000"]
        c.close()
    finally:
        radio.stop()


def stand_in_rtl_fm(tmp, script):
    """A directory with `rtl_fm` as the given shell script, for PATH."""
    bin_dir = os.path.join(tmp, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    with open(os.path.join(bin_dir, "rtl_fm"), "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(os.path.join(bin_dir, "rtl_fm"), 0o700)
    return bin_dir


def service_with_path(bin_dir, *args, tmp):
    path = os.environ["PATH"]
    os.environ["PATH"] = bin_dir + os.pathsep + path
    try:
        return Service(*args, tmp=tmp)
    finally:
        os.environ["PATH"] = path


def test_an_rtl_fm_that_quits_is_started_again_and_meanwhile_a_tune_fails(tmp):
    # rtl_fm as when its stick is pulled: it says why and quits.
    runs = os.path.join(tmp, "runs")
    bin_dir = stand_in_rtl_fm(tmp, "echo run >> %s\necho 'Failed to read samples: Device lost' >&2\nexit 1"
                              % shlex.quote(runs))
    radio = service_with_path(bin_dir, "--rtl-sdr", "101.1M", "--allow-control", tmp=tmp)
    try:
        started = lambda: os.path.exists(runs) and open(runs).read().count("run")
        wait_for(lambda: started() >= 3, "rtl_fm to be started again, twice")
        # A client that joins now is told why the input stands still.
        c = Client(radio.json_port)
        hello, state = c.until(lambda o: o["event"] == "hello", "the hello")
        told = [o["text"] for o in c.until(lambda o: o["event"] == "note", "the input's state")[1]
                if o["event"] == "note"]
        assert told, told

        def refused():
            c.send({"tune": 94.5})
            reply, _ = c.until(lambda o: o["event"] == "reply", "the reply")
            return not reply["ok"] and reply
        wait_for(refused, "a tune to be refused while no rtl_fm runs")
        c.close()
        log = radio.output()
        assert "Device lost" in log and "starting it again in 2 s" in log, log
    finally:
        radio.stop()


def test_an_rtl_fm_that_says_much_before_its_samples_is_still_decoded(tmp):
    signal = station_signal(tmp)
    # Four times what a pipe holds, before the first sample.
    bin_dir = stand_in_rtl_fm(tmp, "yes 'Found 1 device(s): a chatty stick' | head -c 262144 >&2\nexec cat %s"
                              % shlex.quote(signal))
    radio = service_with_path(bin_dir, "--rtl-sdr", "101.1M", tmp=tmp)
    try:
        c = Client(radio.json_port)
        c.until(lambda o: o["event"] == "station" and o["name"] == "RIVER FM", "the station")
        c.close()
    finally:
        radio.stop()


def test_a_tune_whose_rtl_fm_cannot_start_leaves_the_service_serving(tmp):
    bin_dir = stand_in_rtl_fm(tmp, "exec sleep 60")
    radio = service_with_path(bin_dir, "--rtl-sdr", "94.5M", "--allow-control", tmp=tmp)
    try:
        c = Client(radio.json_port)
        c.until(lambda o: o["event"] == "frequency" and o["mhz"] == 94.5, "the first frequency")
        # Removed, as a package upgrade does for a moment.
        os.remove(os.path.join(bin_dir, "rtl_fm"))
        c.send({"tune": 101.2})
        # "cannot be run"; under an emulator the spawn seems to succeed and the
        # program ends at once instead.
        c.until(lambda o: o["event"] == "note" and ("cannot be run" in o["text"] or "rtl_fm ended" in o["text"]),
                "why the tune failed")
        c.close()
        time.sleep(0.5)
        assert radio.process.poll() is None, radio.output()
        late = Client(radio.json_port)
        late.until(lambda o: o["event"] == "frequency", "the state, for a client joining later")
        late.close()
    finally:
        radio.stop()


def test_a_pipe_given_as_a_path_never_holds_the_start_or_the_stop(tmp):
    signal_file = station_signal(tmp)
    fifo = os.path.join(tmp, "mpx")
    os.mkfifo(fifo)
    # No writer yet: the service still listens, and still stops.
    for source in (["--mpx", fifo], ["--iq", fifo, "--rate", "1024000", "--center", "98M"]):
        waiting = Service(*source, tmp=tmp)
        started = time.monotonic()
        waiting.stop()
        assert time.monotonic() - started < 10
    # A writer that comes later is read from its first sample.
    service = Service("--mpx", fifo, tmp=tmp)
    try:
        with open(fifo, "wb") as writer, open(signal_file, "rb") as samples:
            writer.write(samples.read())
        c = Client(service.json_port)
        c.until(lambda o: o["event"] == "station" and o["name"] == "RIVER FM", "the station from the pipe")
        c.close()
    finally:
        service.stop()
    # A recording named as a pipe whose writer sends nothing: a stop while
    # it is read still ends the service at once.
    recording = os.path.join(tmp, "recording")
    os.mkfifo(recording)
    reading = subprocess.Popen(SERVICE + ["--replay", recording, "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)

    def writer():
        try:  # possible only once the service has the pipe open for reading
            return os.open(recording, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return None
    silent_writer = wait_for(writer, "the service to read the recording")
    reading.send_signal(signal.SIGTERM)
    try:
        assert reading.wait(timeout=10) == 0
        assert "stopping" in reading.stdout.read()
    finally:
        reading.kill()
        os.close(silent_writer)
    # A pipe is no place for the picture: refused at once, with why.
    picture = os.path.join(tmp, "picture")
    os.mkfifo(picture)
    run = subprocess.run(SERVICE + ["--picture-file", picture, "--replay", BUNDLED, "--listen", "127.0.0.1:0"],
                         capture_output=True, text=True, timeout=20)
    assert run.returncode == 1 and "not a regular file" in run.stderr, run.stderr


def ps_groups(pi, name):
    """The four 0A groups that send a station's name."""
    return [["%04X" % pi, "%04X" % (0x0540 | segment), "E0CD", "%02X%02X" % (ord(name[2 * segment]), ord(name[2 * segment + 1]))]
            for segment in range(4)]


def band_capture(tmp):
    """Three stations in 1 MHz about 98.4: 98.0 and 98.7 under one PI, sending
    the bundled station's name and traffic, and 98.3 under its own PI."""
    blocks = tmc_groups()
    pi = int(blocks[0][0], 16)
    groups = os.path.join(tmp, "groups.txt")
    with open(groups, "w") as f:
        # The name among the first messages: a station is found some way into its groups.
        name = ps_groups(pi, "RIVER FM") * 3
        f.write("\n".join(" ".join(b) for b in sum(([n, b] for n, b in zip(name, blocks)), []) + blocks[len(name):]) + "\n")
    capture = os.path.join(tmp, "band.cu8")
    subprocess.run([IQ_SIGNAL, "--rate", "1024000", "--center", "98.4M", "--lead", "0.2",
                    "--station", "98.0:" + groups, "--station", "98.3:" + groups, "--pi", "D333", "--level", "-18",
                    "--station", "98.7:" + groups, "--level", "-15", capture], check=True, timeout=120)
    return capture, "%04X" % pi


def wait_for_the_whole_band(service):
    """Until the service has every station of the band capture's name, and
    its six messages with their location table (a message may come before
    its service's system group)."""
    def whole():
        state = json.loads(service.get("/state.json")[2])
        named = [o for o in state if o["event"] == "station"]
        messages = state[-1]["messages"]
        return len(named) == 3 and len(messages) == 6 and all(m["ltn"] == 6 for m in messages)
    wait_for(whole, "every station's name and traffic", 120)


def test_every_station_of_a_band_is_served_with_its_frequency_and_their_traffic_as_one_picture(tmp):
    capture, pi = band_capture(tmp)
    broker, port = broker_on(tmp)
    service = Service("--iq", capture, "--rate", "1024000", "--center", "98.4M", "--mqtt", "127.0.0.1:%d" % port,
                      "--name", "band", tmp=tmp)
    try:
        wait_for_the_whole_band(service)
        client = Client(service.json_port)
        _, state = client.until(lambda o: o["event"] == "tmc_picture", "the picture")
        names = {(o["mhz"], o["pi"], o["name"]) for o in state if o["event"] == "station"}
        assert names == {(98.0, pi, "RIVER FM"), (98.3, "D333", "RIVER FM"), (98.7, pi, "RIVER FM")}, state
        # One entry for each message 98.0 and 98.7 both carry, and 98.3's own.
        stations = sorted(tuple(m["stations"]) for m in state[-1]["messages"])
        assert stations == [(98.0, 98.7)] * 3 + [(98.3,)] * 3, stations
        # The map layer is the same picture, served or kept by the monitor.
        features = json.loads(service.get("/picture.geojson")[2])["features"]
        assert sorted(tuple(f["properties"]["stations"]) for f in features) == stations
        layer = os.path.join(tmp, "band.geojson")
        subprocess.run([MONITOR, "--iq", capture, "--rate", "1024000", "--center", "98.4M", "--geojson", layer],
                       check=True, capture_output=True, timeout=60)
        with open(layer) as kept:
            assert sorted(tuple(f["properties"]["stations"]) for f in json.load(kept)["features"]) == stations
        client.send({"station": 98.7})
        reply, _ = client.until(lambda o: o["event"] == "reply", "the reply")
        assert reply["ok"] and reply["station"] == 98.7, reply
        client.send({"station": 99.9})
        reply, _ = client.until(lambda o: o["event"] == "reply", "the reply")
        assert reply["ok"] and reply["station"] == 99.9, reply
        client.send({"station": "none"})
        reply, _ = client.until(lambda o: o["event"] == "reply", "the reply")
        assert not reply["ok"] and "\"all\"" in reply["error"], reply
        client.close()
        # An event stream of one station starts with that station's state alone.
        status, _, body = service.get("/state.json")
        assert status == 200 and {o.get("mhz") for o in json.loads(body) if o["event"] == "station"} == {98.0, 98.3, 98.7}
        with urllib.request.urlopen("http://127.0.0.1:%d/events?station=98.3" % service.http_port, timeout=10) as events:
            lines = []
            while not lines or lines[-1]["event"] != "tmc_picture":
                line = events.readline().decode()
                if line.startswith("data: "):
                    lines.append(json.loads(line[len("data: "):]))
        assert {o["mhz"] for o in lines if "mhz" in o and o["event"] != "tmc_picture"} == {98.3}, lines
        assert [m["stations"] for m in lines[-1]["messages"]] == [[98.3]] * 3, "the traffic it carries"
        assert service.get("/events?station=nowhere")[0] == 400
        # On the broker, each station's state and traffic under its frequency
        # (a slow service may still be sending them).
        def published():
            lines = subprocess.run([need("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(port), "-t", "rdstmc/band/#",
                                    "-v", "-W", "1"], capture_output=True, text=True).stdout.split("\n")
            topics = {line.split(" ", 1)[0] for line in lines}
            under = lambda prefix: {t for t in topics if t.startswith(prefix)}
            return ({"rdstmc/band/98.0/station", "rdstmc/band/98.3/station", "rdstmc/band/98.7/station"} <= topics
                    and len(under("rdstmc/band/98.0/tmc/" + pi + "/")) == 3 and len(under("rdstmc/band/98.3/tmc/D333/")) == 3)
        wait_for(published, "each station's topics on the broker")
    finally:
        service.stop()
        broker.terminate()
        broker.wait(timeout=10)


class RtlTcpStandIn:
    """An rtl_tcp server with an R820T that sends a capture to each client
    that connects, then closes its side, keeping each client's commands."""

    def __init__(self, capture):
        with open(capture, "rb") as f:
            self.samples = f.read()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.commands = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            commands = []
            self.commands.append(commands)
            with client:
                try:
                    client.sendall(b"RTL0" + struct.pack(">II", 5, 29) + self.samples)
                    client.shutdown(socket.SHUT_WR)
                    received = b""
                    while True:  # until the client closes: an orderly end, not a reset
                        part = client.recv(4096)
                        if not part:
                            break
                        received += part
                        while len(received) >= 5:
                            commands.append(struct.unpack(">BI", received[:5]))
                            received = received[5:]
                except OSError:
                    pass

    def close(self):
        self.listener.close()


def test_a_bands_radio_that_is_lost_is_looked_for_again_and_its_stations_go_on(tmp):
    capture, _ = band_capture(tmp)
    server = RtlTcpStandIn(capture)
    service = Service("--rtl-tcp", "127.0.0.1:%d" % server.port, "--center", "98.4M", "--rate", "1024000", tmp=tmp)
    try:
        wait_for(lambda: "looking for the radio again in 1 s" in service.output(), "the radio's loss", 60)
        # A client that joins after the loss is still sent the stations' groups.
        client = Client(service.json_port)
        client.send({"kinds": ["raw"]})
        client.until(lambda o: o["event"] == "reply", "the reply")
        client.until(lambda o: o["event"] == "tmc" and o.get("mhz") == 98.3, "a group of 98.3 after the loss")
        client.close()
        log = service.output()
        lost = log.index("the rtl_tcp server closed the connection")
        assert lost < log.index("looking for the radio again in 1 s") < log.index("reading rtl_tcp"), log
        wait_for(lambda: len(server.commands) >= 2 and len(server.commands[1]) >= 3, "the second connection's commands")
        assert server.commands[1][:3] == [(2, 1024000), (1, 98400000), (3, 0)], server.commands
    finally:
        service.stop()
        server.close()


def test_a_damaged_picture_file_is_moved_aside_and_the_service_starts_with_an_empty_picture(tmp):
    for damage in (b"", b"rdstmc traffic picture 2\nnot a message\n", bytes(range(256))):
        picture_file = os.path.join(tmp, "picture")
        with open(picture_file, "wb") as f:
            f.write(damage)
        service = Service("--picture-file", picture_file, "--replay", BUNDLED, "--speed", "max", tmp=tmp)
        try:
            assert "moved aside to " + picture_file + ".damaged-" in service.output()
            aside = [n for n in os.listdir(tmp) if n.startswith("picture.damaged-")]
            assert len(aside) == 1
            with open(os.path.join(tmp, aside[0]), "rb") as f:
                assert f.read() == damage, "kept as it was"
            os.remove(os.path.join(tmp, aside[0]))
        finally:
            service.stop()


def test_a_picture_write_a_killed_service_left_unfinished_is_removed(tmp):
    # What a service killed between writing its new picture and the rename
    # leaves: the temporary file of a process that is no more.
    gone = subprocess.Popen(["true"])
    gone.wait()
    picture_file = os.path.join(tmp, "picture")
    leftovers = {picture_file + ".new-%d" % gone.pid: False, picture_file + ".new-%d" % os.getpid(): True,
                 picture_file + ".new-notapid": True}
    for name in leftovers:
        with open(name, "w") as f:
            f.write("rdstmc traffic picture")
    service = Service("--picture-file", picture_file, "--replay", BUNDLED, "--speed", "max", tmp=tmp)
    try:
        wait_for(lambda: os.path.exists(picture_file), "the picture to be written")
        wait_for(lambda: not os.path.exists(picture_file + ".new-%d" % gone.pid), "the dead write to be removed")
        assert {name: os.path.exists(name) for name in leftovers} == leftovers, "a live process's write was removed"
    finally:
        service.stop()


def test_http_serves_the_picture_the_state_and_events_and_refuses_the_rest(tmp):
    tables = os.path.join(tmp, "tables")
    os.mkdir(tables)
    write_location_table(tables)
    service = Service("--replay", BUNDLED, "--speed", "max", "--locations", tables, tmp=tmp)
    try:
        def picture():
            status, kind, body = service.get("/picture.geojson")
            layer = json.loads(body)
            return layer if len(layer["features"]) == 3 else None
        layer = wait_for(picture, "the picture of three messages")
        shapes = {f["properties"]["location"]: f["geometry"] for f in layer["features"]}
        assert shapes[12345]["type"] == "LineString" and shapes[23011]["type"] == "Point"
        status, kind, body = service.get("/state.json")
        state = json.loads(body)
        assert status == 200 and kind == "application/json"
        assert state[0]["event"] == "hello" and state[-1]["event"] == "tmc_picture"
        assert len(state[-1]["messages"]) == 3
        with urllib.request.urlopen("http://127.0.0.1:%d/events?kinds=tmc" % service.http_port, timeout=10) as events:
            assert events.headers.get("Content-Type") == "text/event-stream"
            sent = []
            while not sent or sent[-1]["event"] != "tmc_picture":
                line = events.readline().decode()
                if line.startswith("data: "):
                    sent.append(json.loads(line[len("data: "):]))
        assert sent[0]["event"] == "hello" and sent[-1]["event"] == "tmc_picture"
        assert {o["event"] for o in sent} <= {"hello", "tmc_system", "tmc_picture"}
        # SIGHUP reads the tables again: a renamed place shows under its new name.
        names = os.path.join(tables, "NAMES.DAT")
        with open(names, encoding="utf-8") as f:
            renamed = f.read().replace("Hafen", "Neuer Hafen")
        with open(names, "w", encoding="utf-8", newline="") as f:
            f.write(renamed)
        service.process.send_signal(signal.SIGHUP)
        wait_for(lambda: any(f["properties"].get("from") == "Neuer Hafen"
                             for f in json.loads(service.get("/picture.geojson")[2])["features"]), "the reloaded names")
        assert service.get("/picture.geojson", method="POST")[0] == 405
        assert service.get("/../../etc/passwd")[0] == 404
        assert service.get("/events?kinds=everything")[0] == 400
        # HTTP/1.1 without the host it asks: refused.
        with socket.create_connection(("127.0.0.1", service.http_port), timeout=DEADLINE) as raw:
            raw.sendall(b"GET /state.json HTTP/1.1\r\n\r\n")
            assert raw.recv(4096).startswith(b"HTTP/1.1 400")
    finally:
        service.stop()


def test_slow_peers_and_stalled_event_streams_leave_room_for_others(tmp):
    service = Service(tmp=tmp)
    held = []

    def connect(source):
        s = socket.socket()
        s.settimeout(DEADLINE)
        s.bind((source, 0))
        s.connect(("127.0.0.1", service.http_port))
        held.append(s)
        return s

    def stream(source):
        s = connect(source)
        s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
        answer = s.recv(64)
        if b" 503 " in answer:
            # Refused, and closed: it keeps no slot waiting for a next request.
            while answer:
                answer = s.recv(4096)
            return b"503"
        return answer.split(b" ")[1]

    def fresh(source):
        s = connect(source)
        s.sendall(b"GET /state.json HTTP/1.1\r\nHost: x\r\n\r\n")
        try:
            answer = s.recv(64)
        except ConnectionResetError:
            return b"reset"
        return answer.split(b" ")[1] if answer else b"closed"

    try:
        # Event streams never read, from four addresses (16 each at most):
        # 64 taken, then refused.
        statuses = [stream("127.0.0.%d" % (2 + i % 4)) for i in range(70)]
        assert statuses.count(b"200") == 64 and statuses.count(b"503") == 6, statuses
        # One address sending its headers a byte at a time takes its share and no more.
        slow = [connect("127.0.0.6") for _ in range(40)]
        for s in slow:
            s.sendall(b"G")
        assert wait_for(lambda: fresh("127.0.0.6") != b"200" or None, "the slow address held to its share")
        # Everyone else is still served.
        assert fresh("127.0.0.7") == b"200"
    finally:
        for s in held:
            s.close()
        service.stop()


def test_silent_connections_from_many_addresses_give_way_to_a_fresh_client(tmp):
    service = Service(tmp=tmp)
    # 20 addresses of 32 connections that never send a request, each opened
    # again as soon as it is closed: more than the 512 served at once.
    addresses = ("127.0.0.%d" % (10 + i) for i in range(20))
    try:
        with SilentCrowd(service.http_port, addresses, timeout=DEADLINE) as crowd:
            wait_for(lambda: crowd.opened >= 700, "the silent connections")
            answered = 0
            for _ in range(20):
                fresh = socket.socket()
                fresh.bind(("127.0.0.100", 0))
                fresh.settimeout(1)
                try:
                    fresh.connect(("127.0.0.1", service.http_port))
                    fresh.sendall(b"GET /config.json HTTP/1.1\r\nHost: x\r\n\r\n")
                    answered += fresh.recv(64).startswith(b"HTTP/1.1 200")
                except OSError:
                    pass
                fresh.close()
            assert answered >= 16, "%d of 20 requests answered within a second" % answered
    finally:
        service.stop()


def test_http_keeps_connections_answers_pipelined_requests_in_order_and_cuts_a_trickled_header(tmp):
    service = Service(tmp=tmp)
    try:
        with socket.create_connection(("127.0.0.1", service.http_port), timeout=DEADLINE) as s:
            asked = [b"/config.json", b"/nowhere", b"/state.json"]
            s.sendall(b"".join(b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path for path in asked))
            answers = b""
            while answers.count(b"HTTP/1.1 ") < 3 or not answers.rstrip().endswith(b"]"):
                part = s.recv(65536)
                assert part, answers
                answers += part
            assert re.findall(rb"HTTP/1\.1 (\d+)", answers) == [b"200", b"404", b"200"]
            assert b"Connection: close" not in answers
            # Still open for the next one.
            s.sendall(b"HEAD / HTTP/1.1\r\nHost: x\r\n\r\n")
            assert s.recv(4096).startswith(b"HTTP/1.1 200")
        # A header sent a byte at a time, however steadily, is cut off at its deadline.
        with socket.create_connection(("127.0.0.1", service.http_port), timeout=DEADLINE) as s:
            s.settimeout(0.5)
            started = time.monotonic()
            closed = False
            while not closed and time.monotonic() - started < 20:
                try:
                    s.sendall(b"X")
                    closed = s.recv(64) == b""
                except socket.timeout:
                    pass
                except OSError:
                    closed = True
            assert closed and 9 < time.monotonic() - started < 15
    finally:
        service.stop()


def above_four(fd):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return moved


def living_in_group(group):
    """Whether any process of the group is still running (zombies, which
    write nothing, do not count)."""
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            return True
    return False


class Browser:
    """Headless Chromium driven over its DevTools pipe (file descriptors 3
    and 4, messages ended by NUL): a page is loaded, its DOM read and its
    screen taken, while the page goes on running."""

    def __init__(self, program, profile):
        ours_in, theirs_out = os.pipe()
        theirs_in, ours_out = os.pipe()
        # Above 4, so that putting one end at 3 cannot overwrite the other.
        theirs_in, theirs_out = (above_four(fd) for fd in (theirs_in, theirs_out))
        arguments = [program, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--window-size=1200,800", "--remote-debugging-pipe", "about:blank"]
        # The pipe's ends become the browser's descriptors 3 and 4.
        self.process = subprocess.Popen(
            ["bash", "-c", 'exec "$0" "$@" 3<&%d 4>&%d' % (theirs_in, theirs_out)] + arguments,
            pass_fds=(theirs_in, theirs_out), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(theirs_in)
        os.close(theirs_out)
        self.send_fd, self.reader = ours_out, os.fdopen(ours_in, "rb")
        self.next_id = 0
        self.session = None

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.send_fd, json.dumps(message).encode() + b"\0")
        buffered = b""
        while True:
            chunk = self.reader.read1(65536)
            assert chunk, "the browser went away"
            buffered += chunk
            while b"\0" in buffered:
                raw, buffered = buffered.split(b"\0", 1)
                answer = json.loads(raw)
                if answer.get("id") == self.next_id:
                    assert "error" not in answer, answer
                    return answer["result"]

    def open(self, url):
        target = self.call("Target.createTarget", url=url)["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"]))

    def close(self):
        """Ends the browser and every helper it started (zygote, renderers,
        crash handler): they write to the profile until they are gone, so the
        profile can be removed only after this returns."""
        try:
            os.write(self.send_fd, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=10)
        wait_for(lambda: not living_in_group(self.process.pid), "the browser's helpers to end")
        os.close(self.send_fd)
        self.reader.close()


def open_stream(port, address):
    """An /events stream from `address`: its socket and the status of its answer."""
    s = socket.socket()
    s.bind((address, 0))
    s.settimeout(DEADLINE)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
    head = b""
    while b"\r\n" not in head:
        chunk = s.recv(256)
        if not chunk:
            break
        head += chunk
    return s, int(head.split(b" ")[1]) if head.startswith(b"HTTP/") else 0


def test_event_streams_are_shared_between_addresses_and_the_greediest_gives_way(tmp):
    service = Service("--replay", BUNDLED, "--speed", "max", tmp=tmp)
    held = []
    try:
        statuses = []
        for _ in range(16):
            s, status = open_stream(service.http_port, "127.0.0.1")
            held.append(s)
            statuses.append(status)
        assert statuses == [200] * 16, statuses
        s, status = open_stream(service.http_port, "127.0.0.1")
        held.append(s)
        assert status == 503, "one address holds at most 16"
        for address in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
            for _ in range(16):
                s, status = open_stream(service.http_port, address)
                held.append(s)
                assert status == 200, address
        # All 64 taken: a fifth address still gets one, in place of the
        # oldest of an address that holds the most.
        s, status = open_stream(service.http_port, "127.0.0.5")
        held.append(s)
        assert status == 200
        first = held[0]
        first.settimeout(DEADLINE)
        ended = False
        while not ended:
            chunk = first.recv(65536)
            ended = not chunk or chunk.endswith(b"0\r\n\r\n")
        assert ended
    finally:
        for s in held:
            s.close()
        service.stop()


def page_peers(tmp):
    """The browser, the map's library, and a location table to draw with."""
    chromium = need("chromium")
    if not os.path.exists("/usr/share/javascript/leaflet/leaflet.js"):
        if REQUIRED:
            raise AssertionError("libjs-leaflet is required here")
        pytest.skip("libjs-leaflet is not installed")
    tables = os.path.join(tmp, "tables")
    os.mkdir(tables)
    write_location_table(tables)
    return chromium, tables


def page_drawn(service, browser, features, ready, fields):
    """The page once the service's picture has `features` and the page has
    drawn them and is `ready` (JavaScript): its list's items and `fields`."""
    wait_for(lambda: len(json.loads(service.get("/picture.geojson")[2])["features"]) == features, "the picture", 120)
    browser.open("http://127.0.0.1:%d/" % service.http_port)
    return json.loads(wait_for(lambda: browser.evaluate(
        "document.body && document.body.dataset.drawn === '%d' && %s && "
        "JSON.stringify({items: [...document.querySelectorAll('#messages li')].map(li => li.textContent), %s})"
        % (features, ready, fields)), "the page to draw"))


def test_the_page_draws_the_picture_and_the_station_in_a_real_browser(tmp):
    chromium, tables = page_peers(tmp)
    service = Service("--replay", BUNDLED, "--speed", "max", "--locations", tables, tmp=tmp)
    browser = Browser(chromium, os.path.join(tmp, "profile"))
    try:
        page = page_drawn(service, browser, 3, "document.getElementById('station-name').textContent === 'RIVER FM'",
                          "name: document.getElementById('station-name').textContent,"
                          " status: document.getElementById('station-status').textContent,"
                          " shapes: document.querySelectorAll('path.leaflet-interactive').length,"
                          " urgencies: vocabulary.urgency, colours: vocabulary.urgency.map(u => colourOf({urgency: u}))")
        # Each urgency in the service's own words has its own colour.
        assert "extremely urgent" in page["urgencies"] and len(set(page["colours"])) == 3, page
        assert page["status"] in ("RDS only", "TMC", "stopped"), page
        assert len(page["items"]) == 3 and any("event 401" in item for item in page["items"]), page
        # Two stretches as lines and a point as a circle, drawn by the map.
        assert page["shapes"] == 3, page
        screenshot = os.path.join(ARTIFACTS, "rdstmcd-page.png")
        browser.screenshot(screenshot)
        assert os.path.getsize(screenshot) > 10000
    finally:
        browser.close()
        service.stop()


def test_the_page_applies_each_change_of_the_map_as_the_stream_tells_it_in_a_real_browser(tmp):
    chromium, tables = page_peers(tmp)
    # The station's name, its traffic, then the null message at 12345, sent
    # into a pipe part by part, each part once the page has shown the last.
    groups = tmc_groups()
    lead = ps_groups(int(groups[0][0], 16), "RIVER FM") * 8
    at_12345 = next(b for b in groups if b[3] == "3039")
    cancel = at_12345[:2] + ["%04X" % ((int(at_12345[2], 16) & 0xF800) | 2047), at_12345[3]]
    recording = os.path.join(tmp, "groups.txt")
    with open(recording, "w") as f:
        f.write("\n".join(" ".join(b) for b in lead + groups + [cancel] * 4) + "\n")
    signal = os.path.join(tmp, "signal.s16")
    subprocess.run([MPX_SIGNAL, recording, signal], check=True, capture_output=True, timeout=120)
    with open(signal, "rb") as f:
        samples = f.read()

    def past(sent):  # the signal's bytes to a little (under half a group) after `sent` groups, at 171000 samples a second
        return 2 * int((0.5 + sent * 104 / 1187.5 + 0.04) * 171000)
    fifo = os.path.join(tmp, "mpx")
    os.mkfifo(fifo)
    service = Service("--mpx", fifo, "--locations", tables, tmp=tmp)
    browser = Browser(chromium, os.path.join(tmp, "profile"))
    try:
        def shown(features, ready="true"):
            wait_for(lambda: browser.evaluate("document.body && document.body.dataset.drawn === '%d' && %s"
                                              % (features, ready)), "the page to show %d messages" % features)
        with open(fifo, "wb") as writer:
            writer.write(samples[:past(len(lead))])
            writer.flush()
            browser.open("http://127.0.0.1:%d/" % service.http_port)
            shown(0, "document.getElementById('station-name').textContent === 'RIVER FM'")
            writer.write(samples[past(len(lead)):past(len(lead) + len(groups))])
            writer.flush()
            shown(3)
            writer.write(samples[past(len(lead) + len(groups)):])
        wait_for(lambda: len(json.loads(service.get("/picture.geojson")[2])["features"]) == 2, "the cancellation")
        shown(2)
        page = json.loads(browser.evaluate(
            "JSON.stringify({fetched: document.body.dataset.fetched, ids: [...features.keys()].sort(),"
            " shapes: document.querySelectorAll('.leaflet-interactive').length})"))
        layer = json.loads(service.get("/picture.geojson")[2])
        assert page["ids"] == sorted(f["id"] for f in layer["features"]), (page, layer)
        assert page["shapes"] == 2, page
        # Fetched once, on connecting: every change after it came from the stream.
        assert page["fetched"] == "1", page
        # A revision missed (one skipped here) has the layer fetched again, as it stands.
        browser.evaluate("take({event: 'map_feature', revision: revision + 2, id: 'x', feature: null})")
        shown(2, "document.body.dataset.fetched === '2'")
    finally:
        browser.close()
        service.stop()


def test_the_page_lists_a_bands_stations_and_draws_their_traffic_once_in_a_real_browser(tmp):
    chromium, tables = page_peers(tmp)
    capture, _ = band_capture(tmp)
    service = Service("--iq", capture, "--rate", "1024000", "--center", "98.4M", "--locations", tables, tmp=tmp)
    browser = Browser(chromium, os.path.join(tmp, "profile"))
    try:
        wait_for_the_whole_band(service)
        page = page_drawn(service, browser, 6, "document.querySelectorAll('#stations tr').length === 3",
                          "rows: [...document.querySelectorAll('#stations tr')].map(r => r.textContent),"
                          " band: !document.getElementById('band').hidden,"
                          " single: !document.getElementById('station').hidden")
        assert page["band"] and not page["single"], page
        assert [row[:4] for row in page["rows"]] == ["98.0", "98.3", "98.7"], page
        assert all("RIVER FM" in row for row in page["rows"]), page
        assert sum("on 98.0, 98.7 MHz" in item for item in page["items"]) == 3, page
        assert sum("on 98.3 MHz" in item for item in page["items"]) == 3, page
        browser.screenshot(os.path.join(ARTIFACTS, "rdstmcd-band-page.png"))
    finally:
        browser.close()
        service.stop()


def test_mqtt_keeps_the_picture_retained_and_a_cancellation_clears_it(tmp):
    broker_program = need("/usr/sbin/mosquitto")
    subscriber = need("mosquitto_sub")
    port = free_port()
    config = os.path.join(tmp, "mosquitto.conf")
    with open(config, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
    broker = subprocess.Popen([broker_program, "-c", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: accepting(port), "the broker")

        # The bundled station's messages, then the null message at 12345:
        # everything there is removed.
        groups = tmc_groups()
        at_12345 = next(b for b in groups if b[3] == "3039")
        cancel = at_12345[:2] + ["%04X" % ((int(at_12345[2], 16) & 0xF800) | 2047), at_12345[3]]
        recording = os.path.join(tmp, "groups.txt")
        with open(recording, "w") as f:
            f.write("\n".join(" ".join(b) for b in groups + [cancel] * 4) + "\n")

        early = subprocess.Popen([subscriber, "-h", "127.0.0.1", "-p", str(port), "-t", "rdstmc/test/#", "-v"],
                                 stdout=subprocess.PIPE, text=True)
        heard = []
        listener = threading.Thread(target=lambda: heard.extend(iter(early.stdout.readline, "")), daemon=True)
        listener.start()

        def subscribed():
            subprocess.run([need("mosquitto_pub"), "-h", "127.0.0.1", "-p", str(port), "-t", "rdstmc/test/probe",
                            "-m", "probe"], check=True)
            return any(line.startswith("rdstmc/test/probe") for line in list(heard))
        wait_for(subscribed, "the early subscriber")
        # At the recording's own pace (groups 88 ms apart), so the service is
        # connected before the message comes and the early subscriber hears it.
        service = Service("--replay", recording, "--mqtt", "127.0.0.1:%d" % port, "--name", "test", tmp=tmp)
        try:
            topic = "rdstmc/test/tmc/D3C5/12345/positive/1"

            def late_view():
                out = subprocess.run([subscriber, "-h", "127.0.0.1", "-p", str(port), "-t", "rdstmc/test/#", "-v",
                                      "-W", "2"], capture_output=True, text=True).stdout
                return {line.split(" ", 1)[0]: line.split(" ", 1)[1] if " " in line else "" for line in out.splitlines()}
            # The picture once the recording has played: the cancelled message gone.
            retained = wait_for(lambda: (lambda v: "rdstmc/test/tmc/D3C5/23011/positive/5" in v and topic not in v and v)(
                late_view()), "the late subscriber's picture")
            assert retained["rdstmc/test/online"] == "true"
            assert json.loads(retained["rdstmc/test/tmc_system"])["aid"] == "CD46", sorted(retained)
            assert json.loads(retained["rdstmc/test/tmc/D3C5/23011/positive/5"])["events"] == [401]
        finally:
            service.stop()
        # mosquitto_sub shows an empty payload as "(null)".
        cleared = topic + " (null)"
        wait_for(lambda: any(line.rstrip("\n") == cleared for line in list(heard)), "the cancellation")
        early.terminate()
        early.wait(timeout=10)
        listener.join(timeout=10)
        published = [line.rstrip("\n") for line in heard if line.startswith(topic)]
        assert published and published[0].startswith(topic + " {") and published[-1] == cleared, published
    finally:
        broker.terminate()
        broker.wait(timeout=10)


def test_the_log_says_when_the_broker_is_connected_and_when_it_is_lost(tmp):
    port = free_port()
    config = os.path.join(tmp, "mosquitto.conf")
    with open(config, "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
    broker = subprocess.Popen([need("/usr/sbin/mosquitto"), "-c", config], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: accepting(port), "the broker")
        service = Service("--replay", BUNDLED, "--speed", "max", "--loop", "--mqtt", "127.0.0.1:%d" % port, "--name",
                          "log", tmp=tmp)
        try:
            wait_for(lambda: "rdstmcd: MQTT: connected to 127.0.0.1:%d\n" % port in service.output(), "the connection")
            # A broker that stops reading is not sent more and more: the
            # service says so, and catches up once the broker wakes.
            broker.send_signal(signal.SIGSTOP)
            wait_for(lambda: "rdstmcd: MQTT: 127.0.0.1:%d is not acknowledging" % port in service.output(), "the lag")
            broker.send_signal(signal.SIGCONT)
            wait_for(lambda: "rdstmcd: MQTT: 127.0.0.1:%d is acknowledging again\n" % port in service.output(),
                     "the catching up")
            broker.terminate()
            broker.wait(timeout=10)
            wait_for(lambda: "rdstmcd: MQTT: connection to 127.0.0.1:%d lost" % port in service.output(), "the loss")
        finally:
            service.stop()
    finally:
        if broker.poll() is None:
            broker.terminate()
            broker.wait(timeout=10)


def broker_on(tmp, settings=""):
    port = free_port()
    config = os.path.join(tmp, "mosquitto-%d.conf" % port)
    with open(config, "w") as f:
        f.write("listener %d 127.0.0.1\npersistence false\n%s" % (port, settings or "allow_anonymous true\n"))
    broker = subprocess.Popen([need("/usr/sbin/mosquitto"), "-c", config], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    wait_for(lambda: accepting(port), "the broker")
    return broker, port


def retained(port, topic):
    out = subprocess.run([need("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(port), "-t", topic, "-v", "-W", "2"],
                         capture_output=True, text=True).stdout
    return out.split()[-1] if out.strip() else None


def test_a_malformed_packet_from_the_broker_is_followed_by_a_new_connection(tmp):
    broker, port = broker_on(tmp)
    # A relay: the first connection is answered with a packet of a reserved
    # type; every later one goes to the broker untouched.
    relay = socket.socket()
    relay.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    relay.bind(("127.0.0.1", 0))
    relay.listen(8)
    first = []

    def pipe(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def serve():
        while True:
            try:
                peer, _ = relay.accept()
            except OSError:
                return
            if not first:
                first.append(peer)
                peer.recv(65536)
                peer.sendall(b"\xF0\x00")
                continue
            upstream = socket.create_connection(("127.0.0.1", port))
            threading.Thread(target=pipe, args=(peer, upstream), daemon=True).start()
            threading.Thread(target=pipe, args=(upstream, peer), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()
    try:
        service = Service("--replay", BUNDLED, "--speed", "max", "--mqtt", "127.0.0.1:%d" % relay.getsockname()[1],
                          "--name", "garbled", tmp=tmp)
        try:
            wait_for(lambda: first, "the first connection")
            wait_for(lambda: retained(port, "rdstmc/garbled/online") == "true", "the service on the broker")
            assert "MQTT: connected to" in service.output()
        finally:
            service.stop()
    finally:
        relay.close()
        broker.terminate()
        broker.wait(timeout=10)


def test_a_broker_cut_off_before_acknowledging_is_not_sent_the_picture_again_and_again(tmp):
    # A stand-in broker: the first three connections acknowledge nothing and
    # are cut after a while; the fourth acknowledges all it is sent.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    published = []  # per connection, the topics of the messages sent

    def read_packet(peer):
        head = peer.recv(1)
        if not head:
            return None, b""
        length, shift = 0, 0
        while True:
            byte = peer.recv(1)[0]
            length += (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                break
        body = b""
        while len(body) < length:
            body += peer.recv(length - len(body))
        return head[0], body

    def serve():
        for connection in range(4):
            peer, _ = listener.accept()
            peer.settimeout(0.8 if connection < 3 else 3)
            topics = []
            published.append(topics)
            try:
                while True:
                    kind, body = read_packet(peer)
                    if kind is None:
                        break
                    if kind >> 4 == 1:
                        peer.sendall(b"\x20\x02\x00\x00")
                    elif kind >> 4 == 8:
                        peer.sendall(b"\x90\x03" + body[:2] + b"\x01")
                    elif kind >> 4 == 3:
                        size = int.from_bytes(body[:2], "big")
                        topics.append(body[2:2 + size].decode())
                        if connection == 3 and kind & 0x06:
                            peer.sendall(b"\x40\x02" + body[2 + size:4 + size])
                    elif kind >> 4 == 12:
                        peer.sendall(b"\xD0\x00")
            except (socket.timeout, OSError):
                pass
            peer.close()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    service = Service("--replay", BUNDLED, "--speed", "max", "--mqtt", "127.0.0.1:%d" % listener.getsockname()[1],
                      tmp=tmp)
    try:
        server.join(timeout=60)
        assert len(published) == 4 and published[0], published
        # The picture's messages the library sends again, and nothing more:
        # not a fresh copy of them for every connection that was cut.
        picture = set(t for topics in published for t in topics)
        assert len(published[3]) < 2 * len(picture), (len(published[3]), len(picture))
        assert set(published[3]) == picture
    finally:
        service.stop()
        listener.close()


def test_a_broker_refusing_every_connection_is_said_once(tmp):
    broker, port = broker_on(tmp, "allow_anonymous false\n")
    try:
        service = Service("--replay", BUNDLED, "--mqtt", "127.0.0.1:%d" % port, tmp=tmp)
        try:
            wait_for(lambda: "refused the connection" in service.output(), "the refusal")
            time.sleep(4)  # libmosquitto tries again every second meanwhile
            said = [line for line in service.output().splitlines() if "MQTT" in line]
            assert len(said) == 1, said
        finally:
            service.stop()
    finally:
        broker.terminate()
        broker.wait(timeout=10)


def test_json_clients_fit_the_descriptors_with_a_share_per_address_and_the_idle_or_greediest_give_way(tmp):
    # HTTP's 512 connections and 64 for the rest are set aside.
    service = Service(tmp=tmp, descriptors=700)
    try:
        assert "at most 124 JSON clients: the process may hold 700 descriptors" in service.output()

        def join(address):
            c = Client(service.json_port, source=address)
            return c, c.next()

        # The listener probes made while the service started may still be
        # counted for a moment: a refused client tries again.
        def served(address):
            c, first = join(address)
            if first["event"] == "hello":
                return c
            c.close()
            return None

        quiet = wait_for(lambda: served("127.0.0.9"), "a slot")
        quiet.send({"kinds": []})
        quiet.until(lambda o: o["event"] == "reply", "the reply")
        asked_nothing = time.monotonic()
        clients = {a: [wait_for(lambda: served(a), "a slot") for _ in range(31)] for a in ("127.0.0.2", "127.0.0.3")}
        refused, first = join("127.0.0.2")
        assert first == {"event": "error", "error": "too many clients"}, "one address holds a quarter at most"
        assert refused.next() is None
        clients["127.0.0.4"] = [wait_for(lambda: served("127.0.0.4"), "a slot") for _ in range(30)]
        clients["127.0.0.5"] = [wait_for(lambda: served("127.0.0.5"), "a slot") for _ in range(31)]
        # All 124 taken. The client that asked for nothing and has said
        # nothing for ten seconds gives way first...
        time.sleep(max(0.0, asked_nothing + 10.5 - time.monotonic()))
        newcomer, first = join("127.0.0.6")
        assert first["event"] == "hello"
        assert quiet.next()["error"] == "closed to make room for other clients"
        # ...then the oldest of an address holding the most.
        second, first = join("127.0.0.6")
        assert first["event"] == "hello"
        oldest = clients["127.0.0.2"][0]
        assert oldest.until(lambda o: o["event"] == "error", "its notice")[0]["error"] == \
            "closed to make room for other clients"
        assert oldest.next() is None
        # An address holding no fewer than the most minus one gets nothing.
        third, first = join("127.0.0.4")
        assert first == {"event": "error", "error": "too many clients"}
        for c in [quiet, newcomer, second, refused, third] + [c for held in clients.values() for c in held]:
            c.close()
    finally:
        service.stop()


def test_tunes_from_one_client_hold_up_no_other_and_the_last_one_wins(tmp, emulator):
    service = Service("--port", emulator, "--baud", "38400", "--allow-control", tmp=tmp)
    try:
        tuner, other = Client(service.json_port), Client(service.json_port)
        for c in (tuner, other):
            c.until(lambda o: o["event"] == "tmc_picture", "the state")
        for i in range(20):
            tuner.send({"tune": 90.0 + i / 10})
        # Each tune takes the module 150 ms; another client is answered meanwhile.
        start = time.monotonic()
        other.send({"ping": 1})
        other.until(lambda o: o["event"] == "reply" and o.get("pong"), "the pong")
        waited = time.monotonic() - start
        assert waited < 0.5, "a ping waited %.3f s behind another client's tunes" % waited
        # Every tune is answered; the last one is carried out (the module's
        # report of it may come before its reply or after).
        seen = []
        tuner.until(lambda o: seen.append(o) or (sum(1 for x in seen if x["event"] == "reply") == 20 and
                                                 any(x["event"] == "frequency" and x["mhz"] == 91.9 for x in seen)),
                    "the replies and the last tune")
        replies = [x for x in seen if x["event"] == "reply"]
        assert replies[-1]["ok"] is True and replies[-1]["tune"] == 91.9, replies[-1]
        assert sum(1 for r in replies if r.get("error") == "superseded by a newer tune") >= 10, replies
    finally:
        service.stop()
