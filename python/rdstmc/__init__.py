"""rdstmc: an FM RDS / RDS-TMC receiver module on a serial port, from Python.

    import rdstmc

    with rdstmc.Receiver("/dev/ttyUSB0", 38400) as receiver:
        receiver.on_station = lambda pi, name: print(f"{pi:04X} {name}")
        receiver.on_tmc_message = lambda message: print(message.events, message.location)
        time.sleep(60)

    for message in rdstmc.recording_messages("drive.log"):   # offline
        print(message)

Callbacks are called on the library's own threads (they take the GIL as
any Python code does). An exception a callback raises is reported through
sys.unraisablehook and the library goes on. A callback may set its own
property to None from inside itself. Setting a callback from your own thread
waits until a call of the one it replaces has ended, so do not do that while
holding a lock your callbacks take.
"""
import ctypes
import sys
import threading
import queue
import weakref
from dataclasses import dataclass, field
from typing import Callable, Iterator, List, Optional, Tuple

from ._native import (INTERFACE_VERSION, BandGroupFn, BandStationFn, ChangeFn, DeviceFn, EventProperties, FrequenciesFn, FrequencyFn, GroupFn,
                      MpxGroupFn, RadioTextFn, RawDataFn, RdsCallbacks, RecordedGroupFn, RecordedSentenceFn, StationFn, StatusFn,
                      StoredMessage as _CStored, TimeFn, TmcMessage as _CMessage, lib)

__all__ = ["Receiver", "TmcMessage", "TmcDecoder", "MpxDecoder", "MpxGroup", "BandDecoder", "TrafficPicture", "recording_messages", "recording_groups",
           "recording_sentences", "frame_sentence", "version", "STATUS_NAMES", "RdstmcError"]

STATUS_NAMES = {0: "stopped", 1: "open failed", 2: "no rds", 3: "rds only", 4: "tmc"}
_URGENCIES = {0: "normal", 1: "urgent", 2: "extremely urgent"}


class RdstmcError(OSError):
    """The library refused an operation. `reason` says why where the library
    knows: "not_found", "permission_denied", "in_use", "not_a_device",
    "bad_rate", "already_open", "bad_argument", "busy", "no_answer" or
    "other"; None elsewhere."""

    def __init__(self, message: str, reason: Optional[str] = None):
        super().__init__(message)
        self.reason = reason


def version() -> Tuple[str, int]:
    """The loaded library's version and its C interface version."""
    return lib.rdstmc_version().decode(), lib.rdstmc_interface_version()


@dataclass(frozen=True)
class TmcMessage:
    """One decoded Alert-C traffic message."""
    pi: int
    location: int
    events: Tuple[int, ...]
    extent: int
    negative_direction: bool
    duration: int
    diversion: bool
    urgency: str
    ltn: int
    groups: int
    encrypted: bool = False
    quantifiers: Tuple[Tuple[int, int, int], ...] = ()  # (event index, bits, value)
    supplementary: Tuple[int, ...] = ()
    diversion_route: Tuple[int, ...] = ()
    destinations: Tuple[int, ...] = ()
    length_of_route: int = -1
    speed_limit: int = -1
    start_time: int = -1
    stop_time: int = -1
    ecc: int = -1
    cross_links: Tuple[int, ...] = ()
    event_block: Tuple[int, ...] = ()  # information block of each event
    continuity_index: int = 0
    urgency_change: int = 0
    directionality_changed: bool = False
    duration_type_changed: bool = False
    spoken_duration_changed: bool = False
    reserved_labels: bool = False
    # The message as the library holds it, so handing it back loses nothing.
    _raw: bytes = field(default=b"", repr=False, compare=False)

    @staticmethod
    def _from_c(m: _CMessage) -> "TmcMessage":
        values = {name: getattr(m, name) for name in _MESSAGE_SCALARS}
        values.update({name: tuple(getattr(m, name)[:getattr(m, count)]) for name, count in _MESSAGE_ARRAYS.items()})
        return TmcMessage(**values, urgency=_URGENCIES.get(lib.rdstmc_urgency_of(ctypes.byref(m)), "normal"),
                          quantifiers=tuple((q.event, q.bits, q.value) for q in m.quantifiers[:m.quantifier_count]),
                          _raw=bytes(m))


# How the dataclass carries the C message: these fields as they are, these
# arrays as tuples of their counted part (events and event_block share one
# count), the quantifiers as (event, bits, value); nothing else.
_MESSAGE_SCALARS = ("pi", "location", "extent", "negative_direction", "duration", "diversion", "ltn", "groups",
                    "encrypted", "continuity_index", "urgency_change", "directionality_changed",
                    "duration_type_changed", "spoken_duration_changed", "length_of_route", "speed_limit",
                    "start_time", "stop_time", "reserved_labels", "ecc")
_MESSAGE_ARRAYS = {"events": "event_count", "event_block": "event_count", "supplementary": "supplementary_count",
                   "diversion_route": "diversion_count", "destinations": "destination_count",
                   "cross_links": "cross_link_count"}


class TmcDecoder:
    """Decodes one station's TMC groups into messages."""

    def __init__(self):
        self._handle = lib.rdstmc_tmc_decoder_new()
        if not self._handle:
            raise MemoryError("rdstmc: no decoder")
        self._c_message = _CMessage(size=ctypes.sizeof(_CMessage))

    def __del__(self):
        if getattr(self, "_handle", None):
            lib.rdstmc_tmc_decoder_free(self._handle)
            self._handle = None

    def feed(self, word0: int, word1: int) -> Optional[TmcMessage]:
        """Takes a group as raw data gives it (A << 16 | B, C << 16 | D); a message when one is complete."""
        if lib.rdstmc_tmc_decoder_feed(self._handle, word0, word1) != 2:
            return None
        if not lib.rdstmc_tmc_decoder_message(self._handle, ctypes.byref(self._c_message)):
            return None
        return TmcMessage._from_c(self._c_message)

    def feed_blocks(self, a: int, b: int, c: int, d: int) -> Optional[TmcMessage]:
        return self.feed(a << 16 | b, c << 16 | d)

    def reset(self) -> None:
        lib.rdstmc_tmc_decoder_reset(self._handle)


@dataclass(frozen=True)
class MpxGroup:
    """A group as received from the multiplex: each block "good", "corrected"
    (with the bits mended) or "lost" (its value then 0, saying nothing)."""
    blocks: Tuple[int, int, int, int]
    states: Tuple[str, str, str, str]
    corrected_bits: Tuple[int, int, int, int]

    @property
    def whole(self) -> bool:
        return "lost" not in self.states


_BLOCK_STATES = ("good", "corrected", "lost")


class MpxDecoder:
    """RDS groups from samples of the FM multiplex (what rtl_fm -M fm writes,
    or a sound file's), taken at any rate from 128000 a second up."""

    def __init__(self, sample_rate: float):
        received = self._received = []

        def take(_user, group):
            g = group.contents
            received.append(MpxGroup(tuple(g.blocks), tuple(_BLOCK_STATES[s] for s in g.states),
                                     tuple(g.corrected_bits)))

        self._thunk = MpxGroupFn(take)
        self._carry = b""
        self._handle = lib.rdstmc_mpx_decoder_new(float(sample_rate), self._thunk, None)
        if not self._handle:
            raise ValueError(f"rdstmc: the multiplex needs 128000 samples a second or more, not {sample_rate}")

    def __del__(self):
        if getattr(self, "_handle", None):
            lib.rdstmc_mpx_decoder_free(self._handle)
            self._handle = None

    def process(self, samples) -> List[MpxGroup]:
        """Takes samples and returns the groups they completed: bytes of raw
        signed 16-bit little-endian samples (an odd byte waits for the next
        call), an array of 'h' or 'f', or a sequence of floats of full scale ±1."""
        if isinstance(samples, (bytes, bytearray, memoryview)):
            data = self._carry + bytes(samples)
            whole = len(data) // 2 * 2
            self._carry = data[whole:]
            values = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, whole, 2)] \
                if sys.byteorder != "little" else None
            buffer = (ctypes.c_int16 * (whole // 2)).from_buffer_copy(data[:whole]) if values is None \
                else (ctypes.c_int16 * len(values))(*values)
            lib.rdstmc_mpx_decoder_process_s16(self._handle, buffer, len(buffer))
        elif getattr(samples, "typecode", None) == "h":
            buffer = (ctypes.c_int16 * len(samples)).from_buffer_copy(samples)
            lib.rdstmc_mpx_decoder_process_s16(self._handle, buffer, len(buffer))
        else:
            buffer = (ctypes.c_float * len(samples))(*samples)
            lib.rdstmc_mpx_decoder_process_float(self._handle, buffer, len(buffer))
        groups, self._received[:] = list(self._received), []
        return groups

    @property
    def pilot_locked(self) -> bool:
        return bool(lib.rdstmc_mpx_decoder_pilot_locked(self._handle))

    @property
    def block_error_rate(self) -> float:
        """The share of recent blocks lost, 0 to 1 (1 before a stream is found)."""
        return lib.rdstmc_mpx_decoder_block_error_rate(self._handle)

    def reset(self) -> None:
        lib.rdstmc_mpx_decoder_reset(self._handle)
        self._carry = b""


_IQ_FORMATS = {"cu8": (0, 2), "cs8": (1, 2), "cs16": (2, 4), "cf32": (3, 8)}


class BandDecoder:
    """Every station of a radio's capture of the band at once: complex
    samples in (bytes in `sample_format`: "cu8" as rtl_sdr writes them,
    "cs8", "cs16" or "cf32"), each station's groups out with its frequency
    in Hz. `sample_rate` from 250000 up; `centre_hz` where the radio is tuned."""

    def __init__(self, sample_rate: float, centre_hz: float, sample_format: str = "cu8"):
        if sample_format not in _IQ_FORMATS:
            raise ValueError(f"rdstmc: {sample_format!r} is not a sample format (cu8, cs8, cs16, cf32)")
        self._format, self._size = _IQ_FORMATS[sample_format]
        received = self._received = []
        heard = self.heard = {}

        def take(_user, hz, group):
            g = group.contents
            received.append((hz, MpxGroup(tuple(g.blocks), tuple(_BLOCK_STATES[s] for s in g.states),
                                          tuple(g.corrected_bits))))

        def station(_user, hz, now_heard):
            heard[hz] = bool(now_heard)

        self._group_thunk, self._station_thunk = BandGroupFn(take), BandStationFn(station)
        self._carry = b""
        self._handle = lib.rdstmc_band_decoder_new(float(sample_rate), float(centre_hz), self._group_thunk,
                                                   self._station_thunk, None)
        if not self._handle:
            raise ValueError(f"rdstmc: a capture of {sample_rate} samples a second on {centre_hz} Hz cannot be decoded "
                             "(it needs 250000 or more)")

    def __del__(self):
        if getattr(self, "_handle", None):
            lib.rdstmc_band_decoder_free(self._handle)
            self._handle = None

    def process(self, samples) -> List[Tuple[float, MpxGroup]]:
        """Takes bytes of samples (a sample cut between calls waits for its
        rest) and returns the groups they completed, each with its station's
        frequency in Hz. `heard` tells, by frequency, which stations are heard now."""
        data = self._carry + bytes(samples)
        whole = len(data) // self._size * self._size
        self._carry = data[whole:]
        if whole:
            buffer = ctypes.create_string_buffer(data[:whole], whole)
            lib.rdstmc_band_decoder_process(self._handle, self._format, buffer, whole // self._size)
        groups, self._received[:] = list(self._received), []
        return groups

    @property
    def watched(self) -> List[float]:
        """The frequencies watched now, heard or still being tried, lowest first."""
        count = lib.rdstmc_band_decoder_watched(self._handle, None, 0)
        found = (ctypes.c_double * max(count, 1))()
        count = lib.rdstmc_band_decoder_watched(self._handle, found, count)
        return list(found[:count])

    def station(self, hz: float) -> Optional[Tuple[float, bool, float]]:
        """The share of recent blocks lost, whether the pilot is heard and the
        level in dB of full scale, of the station on `hz`; None for a frequency
        not watched."""
        lost, pilot, level = ctypes.c_double(), ctypes.c_bool(), ctypes.c_double()
        if not lib.rdstmc_band_decoder_station(self._handle, float(hz), ctypes.byref(lost), ctypes.byref(pilot),
                                               ctypes.byref(level)):
            return None
        return lost.value, pilot.value, level.value


def recording_groups(path: str) -> List[Tuple[int, Tuple[int, int, int, int]]]:
    """Every valid RDS group of a recording, with its millisecond stamp, read without playing it."""
    groups = []

    def take(_user, stamp, blocks):
        groups.append((stamp, (blocks[0], blocks[1], blocks[2], blocks[3])))

    if not lib.rdstmc_read_recording(path.encode(), RecordedGroupFn(take), None):
        raise RdstmcError(f"rdstmc: cannot read the recording {path}")
    return groups


def recording_sentences(path: str) -> List[Tuple[int, str]]:
    """Every valid sentence of a recording, from its '$' through its line feed,
    with its millisecond stamp, read as the library reads it."""
    sentences = []

    def take(_user, stamp, sentence, length):
        sentences.append((stamp, ctypes.string_at(sentence, length).decode("latin-1")))

    if not lib.rdstmc_read_recording_sentences(path.encode(), RecordedSentenceFn(take), None):
        raise RdstmcError(f"rdstmc: cannot read the recording {path}")
    return sentences


def frame_sentence(body: str) -> str:
    """A sentence as the module sends it: `body` with its checksum, CR and LF."""
    out = ctypes.create_string_buffer(256)
    if lib.rdstmc_frame_sentence(body.encode("latin-1"), out, len(out)) == 0:
        raise ValueError("rdstmc: a sentence body of at most 250 bytes")
    return out.value.decode("latin-1")


def recording_messages(path: str) -> Iterator[TmcMessage]:
    """The TMC messages of a recording, in order, decoded offline (one decoder per station)."""
    decoders = {}
    for _stamp, (a, b, c, d) in recording_groups(path):
        decoder = decoders.setdefault(a, TmcDecoder())
        message = decoder.feed_blocks(a, b, c, d)
        if message is not None:
            yield message


@dataclass
class StoredMessage:
    """A message as the traffic picture keeps it; times in seconds since 1970, UTC."""
    message: TmcMessage
    update_class: int
    first_received: int
    last_received: int
    expires: int


class TrafficPicture:
    """The messages valid now, kept by message management (see rdstmc_tmc.h)."""

    CHANGES = ("new", "update", "cancel", "expire")

    def __init__(self, capacity: int = 1000):
        self._handle = lib.rdstmc_picture_new(capacity)
        if not self._handle:
            raise MemoryError("rdstmc: no picture")

    def __del__(self):
        if getattr(self, "_handle", None):
            lib.rdstmc_picture_free(self._handle)
            self._handle = None

    @staticmethod
    def _stored(s) -> StoredMessage:
        return StoredMessage(TmcMessage._from_c(s.message), s.update_class, s.first_received, s.last_received,
                             s.expires)

    def _observer(self, changes):
        def told(_user, change, stored):
            changes.append((self.CHANGES[change], self._stored(stored.contents)))
        return ChangeFn(told)

    def set_local_offset(self, minutes: int) -> None:
        lib.rdstmc_picture_set_local_offset(self._handle, minutes)

    def apply(self, message: TmcMessage, now: int) -> List[Tuple[str, StoredMessage]]:
        """Applies a message received at `now`; returns the changes it made."""
        changes = []
        c = _to_c(message)
        lib.rdstmc_picture_apply(self._handle, ctypes.byref(c), now, self._observer(changes), None)
        return changes

    def advance(self, now: int) -> List[Tuple[str, StoredMessage]]:
        """Expires what ended by `now`; returns those expiries."""
        changes = []
        lib.rdstmc_picture_advance(self._handle, now, self._observer(changes), None)
        return changes

    def __len__(self) -> int:
        return lib.rdstmc_picture_size(self._handle)

    def __iter__(self) -> Iterator[StoredMessage]:
        stored = _CStored(size=ctypes.sizeof(_CStored))
        for index in range(len(self)):
            if lib.rdstmc_picture_at(self._handle, index, ctypes.byref(stored)):
                yield self._stored(stored)


def _to_c(message: TmcMessage) -> _CMessage:
    if len(message._raw) == ctypes.sizeof(_CMessage):
        return _CMessage.from_buffer_copy(message._raw)
    c = _CMessage(size=ctypes.sizeof(_CMessage))
    for name in _MESSAGE_SCALARS:
        setattr(c, name, getattr(message, name))
    for name, count in _MESSAGE_ARRAYS.items():
        values = getattr(message, name)[:len(getattr(c, name))]
        getattr(c, name)[:len(values)] = values
        if name != "event_block":
            setattr(c, count, len(values))
    c.quantifier_count = min(len(message.quantifiers), len(c.quantifiers))
    for i, (event, bits, value) in enumerate(message.quantifiers[:c.quantifier_count]):
        c.quantifiers[i].event, c.quantifiers[i].bits, c.quantifiers[i].value = event, bits, value
    return c


_local = threading.local()


def _report(error: BaseException, callback) -> None:
    hook = getattr(sys, "unraisablehook", None)
    if hook is None:
        return
    hook(type("UnraisableHookArgs", (), {"exc_type": type(error), "exc_value": error,
                                         "exc_traceback": error.__traceback__,
                                         "err_msg": "rdstmc: exception in callback", "object": callback})())


def _guarded(call):
    """Runs a Python callback on a library thread: an exception is reported, never
    passed into the library, and the thread is marked as inside a callback."""
    depth = getattr(_local, "depth", 0)
    _local.depth = depth + 1
    try:
        call()
    except BaseException as error:  # noqa: B902 - nothing may escape into C
        _report(error, call)
    finally:
        _local.depth = depth


class _Thunks:
    """The C function objects a slot has handed the library. One that was
    replaced stays alive until a replacement made outside any callback has
    returned, when the library guarantees no call still runs in it."""

    def __init__(self):
        self.current = None
        self.retired = []

    def replace(self, thunk, store: Callable[[], bool]) -> bool:
        if self.current is not None:
            self.retired.append(self.current)
        self.current = thunk
        result = store()
        if getattr(_local, "depth", 0) == 0:
            self.retired.clear()
        return result


_to_free: "queue.Queue" = queue.Queue()
_freer_started = threading.Lock()
_freer: List[threading.Thread] = []


def _free_later(handle, keep_alive) -> None:
    """Frees a receiver handle on a thread of this module's, outside every callback."""
    def run():
        while True:
            handle, _kept = _to_free.get()
            lib.rdstmc_receiver_free(handle)
    with _freer_started:
        if not _freer:
            _freer.append(threading.Thread(target=run, name="rdstmc-free", daemon=True))
            _freer[0].start()
    _to_free.put((handle, keep_alive))


def _weak_call(receiver: "weakref.ref", method: str, *bound):
    """A callback that calls `method` (with `bound` first) on the receiver
    while it lives: the library's function objects must not keep their
    receiver alive. The thread counts as inside a callback until the receiver
    is let go again, so a receiver dropped there is not freed on its own worker."""
    def call(*arguments):
        depth = getattr(_local, "depth", 0)
        _local.depth = depth + 1
        try:
            r = receiver()
            if r is not None:
                getattr(r, method)(*bound, *arguments)
            r = None
        finally:
            _local.depth = depth
    return call


class _Bound:
    """The receiver functions of one receiver handle: rdstmc_open(...) calls
    rdstmc_receiver_open(handle, ...)."""

    def __init__(self, handle):
        self._handle = handle

    def __getattr__(self, name):
        function = getattr(lib, "rdstmc_receiver_" + name[len("rdstmc_"):])
        handle = self._handle
        return lambda *arguments: function(handle, *arguments)


class Receiver:
    """The receiver module on a serial port, or a recording played in its place.

    Each Receiver is a receiver of its own: any number may run at once in one
    process, each on its own port or recording. open() opens the port (or
    starts the replay), close() closes it and removes the callbacks; as a
    context manager it does both. Callback properties take a callable, or
    None to remove it; they are called on the library's threads."""

    def __init__(self, port: Optional[str] = None, baud: int = 38400, recording: Optional[str] = None):
        if (port is None) == (recording is None):
            raise ValueError("rdstmc: give a port or a recording")
        self.port, self.baud, self.recording = port, baud, recording
        self._thunks = {slot: _Thunks() for slot in ("frequency", "rds", "status", "raw", "group", "device")}
        self._callbacks = {}
        self._decoders = {}
        handle = lib.rdstmc_receiver_new()
        if not handle:
            raise MemoryError("rdstmc: no memory for a receiver")
        self._handle = handle
        self._lib = _Bound(handle)

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if not handle:
            return
        if getattr(_local, "depth", 0) > 0:
            # Dropped inside a callback, perhaps on this receiver's own worker,
            # which cannot free it: close it now, free it on another thread.
            # The thunks go along, as the library may call them until then.
            lib.rdstmc_receiver_close(handle)
            lib.rdstmc_receiver_stop_simulation(handle)
            _free_later(handle, self._thunks)
        else:
            lib.rdstmc_receiver_free(handle)

    # ---- opening and closing
    def __enter__(self) -> "Receiver":
        return self.open()

    def open(self) -> "Receiver":
        """Opens the port, or starts the replay; raises RdstmcError when refused."""
        if self.recording is not None:
            if not self._lib.rdstmc_start_simulation(self.recording.encode()):
                self._refused(f"cannot play {self.recording}")
        elif not self._lib.rdstmc_open(self.port.encode(), self.baud):
            self._refused(f"cannot open {self.port} at {self.baud} bits/s")
        return self

    def _refused(self, what: str) -> None:
        error = self._lib.rdstmc_last_error()
        raise RdstmcError(f"rdstmc: {what}: {lib.rdstmc_error_text(error).decode()}",
                          lib.rdstmc_error_name(error).decode())

    def __exit__(self, *_exc) -> None:
        self.close()

    def close(self) -> None:
        """Closes the port or stops the replay, then removes every callback."""
        if self.recording is not None:
            self._lib.rdstmc_stop_simulation()
        else:
            self._lib.rdstmc_close()
        for name in list(self._callbacks):
            setattr(self, name, None)

    # ---- queries: None unless a port is open or a replay runs
    @property
    def status(self) -> str:
        return STATUS_NAMES.get(self._lib.rdstmc_get_status(), "unknown")

    @property
    def is_open(self) -> bool:
        return self._lib.rdstmc_is_open()

    @property
    def frequency(self) -> Optional[int]:
        """The tuned frequency in 100 kHz units (969 = 96.9 MHz)."""
        value = ctypes.c_int()
        return value.value if self._lib.rdstmc_get_frequency(ctypes.byref(value)) else None

    @property
    def health(self) -> Optional[int]:
        value = ctypes.c_int()
        return value.value if self._lib.rdstmc_get_health(ctypes.byref(value)) else None

    @property
    def station(self) -> Optional[Tuple[int, str]]:
        pi, name = ctypes.c_uint32(), ctypes.create_string_buffer(32)
        return (pi.value, name.value.decode()) if self._lib.rdstmc_get_station(ctypes.byref(pi), name, 32) else None

    @property
    def radio_text(self) -> Optional[str]:
        text = ctypes.create_string_buffer(256)
        return text.value.decode() if self._lib.rdstmc_get_radio_text(text, 256) else None

    @property
    def alternative_frequencies(self) -> Optional[List[int]]:
        values = (ctypes.c_int * 25)()
        return [v for v in values if v] if self._lib.rdstmc_get_alternative_frequencies(values) else None

    # ---- control and recording
    def tune(self, frequency: int) -> bool:
        """Tunes to `frequency` in 100 kHz units; True when the command was written."""
        return self._lib.rdstmc_control_tuner(0, frequency)

    def control(self, command: int, value: int = 0) -> bool:
        """Any tuner command of rdstmc_c.h (RDSTMC_STEP_UP = 1, ...)."""
        return self._lib.rdstmc_control_tuner(command, value)

    def send_command(self, text: str) -> bool:
        return self._lib.rdstmc_send_command(text.encode())

    def start_logging(self, path: str) -> bool:
        return self._lib.rdstmc_start_logging(path.encode())

    def stop_logging(self) -> bool:
        return self._lib.rdstmc_stop_logging()

    # ---- callbacks
    def _set(self, name: str, callback) -> None:
        if callback is None:
            self._callbacks.pop(name, None)
        else:
            self._callbacks[name] = callback
        self._reconnect(name)

    def _call(self, name: str, *arguments) -> None:
        callback = self._callbacks.get(name)
        if callback is not None:
            _guarded(lambda: callback(*arguments))

    def _reconnect(self, name: str) -> None:
        c, me = self._callbacks, weakref.ref(self)
        if name == "on_frequency":
            self._store("frequency", c.get(name) and FrequencyFn(
                lambda _u, f, q, mode, call=_weak_call(me, "_call", name): call(f, q, mode)),
                self._lib.rdstmc_connect_frequency, self._lib.rdstmc_disconnect_frequency)
        elif name == "on_status":
            self._store("status", c.get(name) and StatusFn(
                lambda _u, s, call=_weak_call(me, "_call", name): call(STATUS_NAMES.get(s, "unknown"))),
                self._lib.rdstmc_connect_status, self._lib.rdstmc_disconnect_status)
        elif name == "on_group":
            self._store("group", c.get(name) and GroupFn(
                lambda _u, b, call=_weak_call(me, "_call", name): call((b[0], b[1], b[2], b[3]))),
                self._lib.rdstmc_connect_group, self._lib.rdstmc_disconnect_group)
        elif name == "on_device":
            self._store("device", c.get(name) and DeviceFn(lambda _u, present, call=_weak_call(me, "_call", name): call(bool(present))),
                        self._lib.rdstmc_connect_device, self._lib.rdstmc_disconnect_device)
        elif name in ("on_raw_data", "on_tmc_message"):
            wanted = c.get("on_raw_data") or c.get("on_tmc_message")
            self._store("raw", wanted and RawDataFn(lambda _u, w0, w1, call=_weak_call(me, "_raw"): call(w0, w1)),
                        self._lib.rdstmc_connect_raw_data, self._lib.rdstmc_disconnect_raw_data)
        else:
            self._reconnect_rds()

    def _raw(self, word0: int, word1: int) -> None:
        self._call("on_raw_data", word0, word1)
        if "on_tmc_message" in self._callbacks:
            decoder = self._decoders.setdefault(word0 >> 16, TmcDecoder())
            message = decoder.feed(word0, word1)
            if message is not None:
                self._call("on_tmc_message", message)

    def _reconnect_rds(self) -> None:
        c, me = self._callbacks, weakref.ref(self)
        names = ("on_radio_text", "on_time", "on_station", "on_alternative_frequencies")
        if not any(n in c for n in names):
            self._store("rds", None, None, self._lib.rdstmc_disconnect_rds)
            return
        table = RdsCallbacks(size=ctypes.sizeof(RdsCallbacks))
        if "on_radio_text" in c:
            table.radio_text = RadioTextFn(lambda _u, text, _w, call=_weak_call(me, "_call", "on_radio_text"): call(text.decode()))
        if "on_time" in c:
            table.time = TimeFn(lambda _u, t, call=_weak_call(me, "_call", "on_time"): call((t.contents.year, t.contents.month,
                                t.contents.day, t.contents.hour, t.contents.minute)))
        if "on_station" in c:
            table.station_name = StationFn(lambda _u, pi, name, _w, call=_weak_call(me, "_call", "on_station"): call(pi, name.decode()))
        if "on_alternative_frequencies" in c:
            table.alternative_frequencies = FrequenciesFn(
                lambda _u, values, call=_weak_call(me, "_call", "on_alternative_frequencies"):
                call([v for v in values[:25] if v]))
        self._store("rds", table, lambda t, _u: self._lib.rdstmc_connect_rds(ctypes.byref(t), None),
                    self._lib.rdstmc_disconnect_rds)

    def _store(self, slot: str, thunk, connect, disconnect) -> None:
        if thunk:
            self._thunks[slot].replace(thunk, lambda: connect(thunk, None))
        else:
            self._thunks[slot].replace(None, disconnect)


def _callback_property(name: str, doc: str) -> property:
    return property(lambda self: self._callbacks.get(name), lambda self, fn: self._set(name, fn), doc=doc)


for _name, _doc in [
    ("on_frequency", "f(frequency, quality, tuner_mode): each change of the tuned frequency"),
    ("on_status", "f(status name): each change of the reception status"),
    ("on_station", "f(pi, name): every station-name report"),
    ("on_radio_text", "f(text): each new, complete radio text"),
    ("on_time", "f((year, month, day, hour, minute)): every clock-time group (UTC)"),
    ("on_alternative_frequencies", "f([frequency, ...]): a new alternative-frequency list"),
    ("on_raw_data", "f(word0, word1): each new TMC-related group"),
    ("on_tmc_message", "f(TmcMessage): each decoded traffic message"),
    ("on_group", "f((a, b, c, d)): every RDS group"),
    ("on_device", "f(present): the open port's device went away (False) or is back (True)"),
]:
    setattr(Receiver, _name, _callback_property(_name, _doc))
