/*
 * rdstmc_ext: what the library offers beside the receiver interface of
 * rdstmc.h, with the same conventions (Tmc functions returning bool,
 * listener classes connected with Connect and Disconnect).
 *
 * The device behind an open port. A USB adapter can be pulled out, a
 * receiver lose power, the far end of a pseudo-terminal or bridge close.
 * The port then stays open (TmcIsOpen is true; TmcClose ends it as ever), the
 * status falls to TmcStatusNoRds as it would for a silent station, and the
 * library says the device has gone. About once a second it opens the device
 * anew by the name TmcOpen was given (a /dev/serial/by-id name survives a
 * change of socket); once that works, or the old device answers again,
 * reading goes on and the library says the device is back. Nothing is sent
 * to the module then: a program that wants its tuning back tunes again.
 */
#ifndef RDSTMC_EXT_H
#define RDSTMC_EXT_H

#include <stddef.h>

#include "rdstmc.h"

/* Hears when the open port's device goes away and when it is back. Called on
 * the library's reader thread, with the guarantees of rdstmc.h's listeners. */
class RDSTMC_API ITmcDeviceListener {
public:
    virtual ~ITmcDeviceListener();
    /* false: reads say the device has gone; true: it answers again. */
    virtual void OnDeviceChanged(bool present) = 0;
};

/* Store or empty the device listener's slot, as Connect and Disconnect in rdstmc.h. */
RDSTMC_API bool Connect(ITmcDeviceListener* listener);
RDSTMC_API bool Disconnect(ITmcDeviceListener* listener);

/* The FM broadcast band a tuner covers, in TmcTune's 100 kHz units:
 * 87.5 to 108.0 MHz. */
enum TmcBand { TmcBandBottom = 875, TmcBandTop = 1080 };

/* One RDS group as the module forwarded it: blocks A to D. */
struct TmcRdsGroup {
    unsigned short blocks[4];
};

/* Hears every RDS group the module forwards, in order of arrival, whatever
 * its type and whether or not it repeats the one before (the raw-data
 * listener hears only TMC-related groups, and only changes). Called on the
 * thread that handles the sentences (the reader, the replay, or the
 * program's own thread inside TmcFeed), before the group's other listeners,
 * with the guarantees of rdstmc.h's listeners. rdstmc_rds.h decodes them. */
class RDSTMC_API ITmcGroupListener {
public:
    virtual ~ITmcGroupListener();
    virtual void OnRdsGroup(const TmcRdsGroup& group) = 0;
};

/* The group a "$PLTTR" sentence of `length` bytes carries, its fields read
 * as the library reads them from the module (the checksum is not checked);
 * false for another sentence or a missing field. */
RDSTMC_API bool TmcReadGroupSentence(const char* sentence, size_t length, TmcRdsGroup& group);

/* Store or empty the group listener's slot, as Connect and Disconnect in rdstmc.h. */
RDSTMC_API bool Connect(ITmcGroupListener* listener);
RDSTMC_API bool Disconnect(ITmcGroupListener* listener);

/* Why the last TmcOpen, TmcReopen, TmcOpenFeed or TmcStartSimulation
 * returned false (TmcErrorNone after one that succeeded). */
enum TmcError {
    TmcErrorNone = 0,
    TmcErrorNotFound = 1,          /* no such device or file */
    TmcErrorPermissionDenied = 2,  /* this user may not open it */
    TmcErrorInUse = 3,             /* held by another program, or by this one */
    TmcErrorNotADevice = 4,        /* a regular file or a directory given as the port */
    TmcErrorBadRate = 5,           /* a line speed the system or the adapter does not support */
    TmcErrorAlreadyOpen = 6,       /* a port, feed or replay runs already */
    TmcErrorBadArgument = 7,       /* a null, empty, too long or unconvertible name or path */
    TmcErrorBusy = 8,              /* called from a callback, or the last run's callbacks have not returned */
    TmcErrorNoAnswer = 9,          /* the device took no command (the start-up sentences) */
    TmcErrorOther = 10             /* the system refused for another reason */
};

/* The reason of the last open or start of a run; each of them sets it. */
RDSTMC_API TmcError TmcGetLastError();
/* A sentence a person understands for `error`, in English. */
RDSTMC_API const char* TmcErrorText(TmcError error);

/* True while a port is open and its device has not gone away. */
RDSTMC_API bool TmcIsDevicePresent();

/* When the sentence being handled was received, as a millisecond tick: when
 * it was read from the port, or, in a replay, the stamp its record carries.
 * Called from a data listener's callback it is the time of the sentence that
 * caused the call, so a program replaying a recording learns the recording's
 * own time. Ticks wrap at 2^32 and have no fixed origin: only differences
 * count. False, writing nothing, unless a port is open or a replay runs. */
RDSTMC_API bool TmcGetSentenceTick(unsigned& tick);

/* ---- Bring your own transport ------------------------------------------------
 *
 * A program that receives the module's bytes itself (a TCP serial bridge, a
 * Bluetooth serial profile, a USB endpoint, a recording it reads) opens the
 * library with TmcOpenFeed and hands it those bytes with TmcFeed. They are
 * processed exactly as bytes read from a port: the same framing and
 * carry-over of a sentence cut between two calls, checksums, decoders,
 * listeners, log records, status worker and activity events. TmcIsOpen is
 * true, the queries answer, TmcClose ends the feed; TmcOpen, TmcReopen and
 * TmcStartSimulation are refused while it runs, as a feed is refused while a
 * port is open or a replay runs.
 *
 * Threads: a receiver's callbacks run one at a time, whichever thread runs
 * them. TmcFeed called from your own thread waits its turn (behind another
 * thread's feed or a status callback), hands on first what callbacks left
 * before it, then its own bytes: when it returns they have reached every
 * listener, called on that thread. Called from inside a callback (of any
 * receiver) or a write function, it never waits: it takes all its bytes, in
 * order behind what came before, or none (false, when they do not fit the
 * 64 KiB the receiver keeps for them; try again later), and they reach the
 * listeners after the calls under way, on the thread that holds the turn or
 * the library's status worker. A receiver's own callbacks may not feed it
 * (refused): the bytes would land in the middle of the sentence being
 * handled. */

/* Takes the library's command sentences for the module, framed (checksum, CR
 * LF): the start-up sentences of TmcOpenFeed, TmcControlTuner, TmcSendCommand.
 * Called with no library lock held, one sentence at a time, 150 ms apart: on
 * the thread that sent the command, or, for one sent from a callback or from
 * inside a write function (queued: its sender is told true at once), on the
 * next thread to write, the status worker when no other. It may feed the
 * module's answer (taken without waiting) and start programs. Return true
 * when the bytes were sent. */
typedef bool (*TmcWriteFunction)(void* context, const char* bytes, unsigned length);

/* Opens a feed; `write` carries commands to the module (null for none: then
 * nothing is sent, and tuner commands return false). Sends the start-up
 * sentences, as TmcOpen does, and sets TmcStatusNoRds. False and no change
 * while a port, a feed or a replay runs, or from inside a callback. */
RDSTMC_API bool TmcOpenFeed(TmcWriteFunction write, void* context);

/* Hands the library `length` received bytes, in any chunking (one byte to
 * megabytes). False, taking nothing, when no feed is open. */
RDSTMC_API bool TmcFeed(const void* bytes, size_t length);

/* Hands the library one RDS group that came as a group (a hexadecimal list,
 * an RDS Spy log, a decoder of the program's own): it reaches the group's
 * decoders, listeners, activity events and log exactly as a "$PLTTR"
 * sentence carrying it would, but without a sentence to write and read back.
 * `tick` is when it was received, in milliseconds on any clock that wraps at
 * 2^32 (only differences count): the sentence tick its listeners see. The
 * library reads its own clock, for the activity events, only once a second
 * of `tick`, so groups handed over faster than they were received cost no
 * clock read each. As TmcFeed otherwise: false, taking nothing, when no
 * feed is open. */
RDSTMC_API bool TmcFeedGroup(const TmcRdsGroup& group, unsigned tick);

/* ---- A feed from a radio the program tunes itself ----------------------
 * A software radio (rtl_fm, an SDR) is no module: it takes tuner commands
 * as values, and its program knows what it is tuned to and how well it
 * hears without a sentence to write and read back. */

/* Takes the library's tuner commands as values: a tune or a step as the
 * frequency to tune to, in TmcTune's 100 kHz units, with `search` 0; a
 * search as its direction, `search` +1 up or -1 down, with `frequency` 0.
 * Called as a write function is (see TmcWriteFunction): no library lock
 * held, one command at a time, 150 ms apart, queued when sent from a
 * callback. Return true when the radio took it. */
typedef bool (*TmcTunerFunction)(void* context, int frequency, int search);

/* Opens a feed whose tuner commands go to `tune` as values; nothing is sent
 * at the open, as there is no module to bring into a known state. Otherwise
 * as TmcOpenFeed. */
RDSTMC_API bool TmcOpenTunerFeed(TmcTunerFunction tune, void* context);

/* What a module's tuning report ("$PLTTQ") would say: tuned to `frequency`
 * (100 kHz units) with reception `quality` (the module's quality sample:
 * about 60 for a clean signal, 24 and below for none). It reaches the
 * frequency listener, the health figure and the log exactly as the report
 * would. `tick` as TmcFeedGroup's; false, taking nothing, when no feed is
 * open. */
RDSTMC_API bool TmcFeedTuning(int frequency, int quality, unsigned tick);

/* What a module's station report ("$PLTCH") would say: the station's name,
 * eight characters of the RDS character set, padded with spaces. As
 * TmcFeedTuning otherwise. */
RDSTMC_API bool TmcFeedStationName(const char name[8], unsigned tick);

#endif /* RDSTMC_EXT_H */
