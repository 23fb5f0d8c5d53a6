"""A crowd of connections to one port that never send a request, each opened
again as soon as the far end closes it: how a careless or hostile network
looks to a service. Shared by the service's tests and its fault benchmark."""

import socket
import threading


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
