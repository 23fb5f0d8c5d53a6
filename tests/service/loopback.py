"""The service's clients on loopback, shared by its tests and its
benchmarks: a port to listen on, a JSON line client, and a silent crowd."""

import json
import socket
import threading
import time


def wait_for(condition, what, seconds=30.0):
    """The condition's first true value, looked for until the deadline."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepting(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class JsonLines:
    """A connection that sends requests and reads one JSON object a line."""

    def __init__(self, port, source="127.0.0.1", timeout=30, receive_buffer=None):
        self.socket = socket.socket()
        self.socket.bind((source, 0))
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(timeout)
        self.socket.connect(("127.0.0.1", port))
        self.buffer = b""

    def send(self, request):
        line = request if isinstance(request, str) else json.dumps(request)
        self.socket.sendall(line.encode() + b"\n")

    def next(self):
        """The next object, or None once the service has closed the connection."""
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self.socket.close()


# A crowd of connections that never send a request, each opened again as soon
# as the far end closes it: how a careless or hostile network looks to a
# service.

class SilentCrowd:
    """While inside `with`, `per_address` connections from each of
    `addresses` are held open to 127.0.0.1:`port`. `opened` counts every
    connection made, reopenings included."""

    def __init__(self, port, addresses, per_address=32, timeout=2):
        self.port = port
        self.addresses = list(addresses)
        self.per_address = per_address
        self.timeout = timeout
        self.opened = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._hold)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _open(self, address):
        s = socket.socket()
        s.bind((address, 0))
        s.settimeout(self.timeout)
        s.connect(("127.0.0.1", self.port))
        s.setblocking(False)
        self.opened += 1
        return s

    def _hold(self):
        held = [(a, self._open(a)) for a in self.addresses for _ in range(self.per_address)]
        while not self._stop.is_set():
            for i, (address, s) in enumerate(held):
                try:
                    if s.recv(64) == b"":
                        raise ConnectionResetError
                except BlockingIOError:
                    continue
                except OSError:
                    s.close()
                    try:
                        held[i] = (address, self._open(address))
                    except OSError:
                        pass
            self._stop.wait(0.01)
        for _, s in held:
            s.close()
