/* The library used from C, as a C program uses it. */
#define _POSIX_C_SOURCE 200809L
#include "c_client.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "rdstmc_c.h"

/* CHECK makes the enclosing function return the file name and the failed condition as text, while
   a function that passes returns NULL. do/while(0) lets the macro stand as one statement. A failed
   CHECK returns at once, leaving anything connected or opened before it as it was. */
#define CHECK(condition)                                   \
    do {                                                   \
        if (!(condition)) return __FILE__ ": " #condition; \
    } while (0)

/* What the callbacks heard; they run on the library's threads. */
typedef struct heard {
    /* One lock guards every field, because the callbacks write them on the library's threads while
       the test reads them. */
    pthread_mutex_t lock;
    int status, frequency, quality, tuner_mode;
    uint32_t pi;
    char station[32], text[256];
    uint16_t text_utf16[80];
    /* The group callbacks split their count between `first_groups` and `groups`, and the test
       checks how the split falls. */
    int af6, first_groups, groups, raw_groups, tmc_messages, status_changes;
    uint16_t location;
    /* The test creates the decoder before connecting and frees it only after disconnecting. */
    rdstmc_tmc_decoder* decoder;
} heard;

/* Only the lock is named in the initializer; every other field starts at zero. */
static heard g_heard = {.lock = PTHREAD_MUTEX_INITIALIZER};

static void sleep_ms(long ms) {
    /* Milliseconds are split into seconds and nanoseconds; for example, 10 ms gives {0, 10000000}. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Polls `done` until it holds, for at most ten seconds. */
static int wait_for(int (*done)(void)) {
    /* 1000 polls of 10 ms bound the wait at about ten seconds, plus the time `done` takes. */
    for (int i = 0; i < 1000; ++i) {
        if (done()) return 1;
        sleep_ms(10);
    }
    return 0;
}

static void on_status(void* user, int status) {
    heard* h = user;
    pthread_mutex_lock(&h->lock);
    h->status = status;
    h->status_changes++;
    pthread_mutex_unlock(&h->lock);
}

static void on_frequency(void* user, int frequency, int quality, int tuner_mode) {
    heard* h = user;
    pthread_mutex_lock(&h->lock);
    h->frequency = frequency;
    h->quality = quality;
    h->tuner_mode = tuner_mode;
    pthread_mutex_unlock(&h->lock);
}

static void on_station(void* user, uint32_t pi, const char* name, const uint16_t* name_utf16) {
    heard* h = user;
    (void)name_utf16;
    pthread_mutex_lock(&h->lock);
    h->pi = pi;
    /* The name is passed as an argument to "%s", not as the format. snprintf cuts it to 31
       characters and always terminates it. */
    snprintf(h->station, sizeof h->station, "%s", name);
    pthread_mutex_unlock(&h->lock);
}

static void on_text(void* user, const char* text, const uint16_t* text_utf16) {
    heard* h = user;
    pthread_mutex_lock(&h->lock);
    snprintf(h->text, sizeof h->text, "%s", text);
    size_t n = 0;
    /* At most 79 units are copied, so the terminator at index n always fits in the 80. */
    while (text_utf16[n] != 0 && n < 79) {
        h->text_utf16[n] = text_utf16[n];
        ++n;
    }
    h->text_utf16[n] = 0;
    pthread_mutex_unlock(&h->lock);
}

static void on_frequencies(void* user, const int list[25]) {
    heard* h = user;
    pthread_mutex_lock(&h->lock);
    /* Only the entry at index 6 of the 25 is kept; the test expects 895 there. */
    h->af6 = list[6];
    pthread_mutex_unlock(&h->lock);
}

static void count(heard* h, int* counter) {
    pthread_mutex_lock(&h->lock);
    ++*counter;
    pthread_mutex_unlock(&h->lock);
}

static void on_group(void* user, const uint16_t blocks[4]) {
    heard* h = user;
    (void)blocks;
    count(h, &h->groups);
}

/* The first group's callback hands its slot to on_group from inside its
 * own call, which must neither wait for itself nor lose or repeat a group. */
static void on_first_group(void* user, const uint16_t blocks[4]) {
    heard* h = user;
    (void)blocks;
    count(h, &h->first_groups);
    /* Of the 14 groups sent, the checks below expect exactly one here and 13 in on_group. */
    rdstmc_connect_group(on_group, user);
}

/* Raw TMC groups go straight into a decoder, as a traffic program does. */
static void on_raw(void* user, uint32_t word0, uint32_t word1) {
    heard* h = user;
    /* Holding the lock while feeding also keeps the decoder from being used by two calls at once. */
    pthread_mutex_lock(&h->lock);
    h->raw_groups++;
    if (rdstmc_tmc_decoder_feed(h->decoder, word0, word1) == RDSTMC_TMC_MESSAGE) {
        rdstmc_tmc_message m;
        /* `size` is set before the call; a structure declared shorter is refused, as
           c_refuses_bad_arguments shows. */
        m.size = sizeof m;
        if (rdstmc_tmc_decoder_message(h->decoder, &m)) {
            h->tmc_messages++;
            h->location = m.location;
        }
    }
    pthread_mutex_unlock(&h->lock);
}

/* This helper always takes g_heard's lock, whichever int it reads. */
static int locked_int(const int* field) {
    pthread_mutex_lock(&g_heard.lock);
    const int value = *field;
    pthread_mutex_unlock(&g_heard.lock);
    return value;
}

/* The group listener has had all 14 groups of kStation, and the raw
 * listener both TMC messages. */
static int have_all_groups(void) {
    pthread_mutex_lock(&g_heard.lock);
    /* Both counters are summed, since the handover splits the 14 groups between them. */
    const int done = g_heard.first_groups + g_heard.groups >= 14 && g_heard.tmc_messages >= 2;
    pthread_mutex_unlock(&g_heard.lock);
    return done;
}
static int have_text(void) {
    pthread_mutex_lock(&g_heard.lock);
    const int done = g_heard.text[0] != 0;
    pthread_mutex_unlock(&g_heard.lock);
    return done;
}
static int have_tmc_status(void) { return locked_int(&g_heard.status) == RDSTMC_STATUS_TMC; }
/* This reads the status from the library directly, not from what on_status heard. */
static int is_stopped(void) { return rdstmc_get_status() == RDSTMC_STATUS_STOPPED; }

/* These are lines the harness sends as if from the receiver: a tuning report, a station name, then
   14 group lines. The checks below expect frequency 969 from the 9690 sent here. The PI 25089
   equals 0x6201. */
static const char* const kStation[] = {
    "$PLTTQ,9690,50,0,0,0",
    "$PLTCH,\"JACK FM \"",
    "$PLTTR,0,25089,247,59140,21321", "$PLTTR,0,25089,240,8727,22860",
    "$PLTTR,0,25089,241,4409,17696",  "$PLTTR,0,25089,242,2580,22859",
    "$PLTTR,0,51540,9456,19009,17227", "$PLTTR,0,51540,9457,8249,13870",
    "$PLTTR,0,51540,9458,14605,0",
    /* A TMC message of three groups, with the copies stations send. */
    "$PLTTR,0,41473,32776,18004,32919", "$PLTTR,0,41473,12304,100,52550",
    "$PLTTR,0,41473,32770,50753,31273", "$PLTTR,0,41473,32770,21527,18647",
    "$PLTTR,0,41473,12304,16384,52550", "$PLTTR,0,41473,32770,21527,18647",
    "$PLTTR,0,41473,32770,3731,59392",
};

/* Every callback is connected before the open, so no report from the module arrives unheard. */
const char* c_receives_station_text_and_tmc(const char* device, const c_harness* harness) {
    g_heard.decoder = rdstmc_tmc_decoder_new();
    CHECK(g_heard.decoder != NULL);
    /* The structure's own size comes first; the second callback slot is left unset. */
    rdstmc_rds_callbacks rds = {sizeof rds, on_text, NULL, on_station, on_frequencies};
    CHECK(rdstmc_connect_status(on_status, &g_heard));
    CHECK(rdstmc_connect_frequency(on_frequency, &g_heard));
    CHECK(rdstmc_connect_rds(&rds, &g_heard));
    CHECK(rdstmc_connect_group(on_first_group, &g_heard));
    CHECK(rdstmc_connect_raw_data(on_raw, &g_heard));

    CHECK(rdstmc_open(device, 38400));
    CHECK(rdstmc_is_open());
    for (size_t i = 0; i < sizeof kStation / sizeof *kStation; ++i) CHECK(harness->send(harness->self, kStation[i]));
    /* && runs each wait only after the one before has succeeded, each for up to ten seconds. */
    CHECK(wait_for(have_all_groups) && wait_for(have_text) && wait_for(have_tmc_status));

    pthread_mutex_lock(&g_heard.lock);
    /* The whole structure is copied under the lock, so the checks below see one consistent moment. */
    const heard h = g_heard;
    pthread_mutex_unlock(&g_heard.lock);
    CHECK(h.frequency == 969 && h.quality == 50 && h.tuner_mode == 1);
    CHECK(strcmp(h.station, "JACK FM ") == 0);
    /* "JACK 96.9" has nine characters, so the UTF-16 copy ends at index 9. */
    CHECK(strcmp(h.text, "JACK 96.9") == 0 && h.text_utf16[0] == 'J' && h.text_utf16[9] == 0);
    CHECK(h.af6 == 895);
    /* A single-group message, then the three-group one. */
    CHECK(h.first_groups == 1 && h.groups == 13);
    CHECK(h.tmc_messages == 2 && h.location == 31273);

    int frequency = 0, health = -1, af[25];
    uint32_t pi = 0, tick = 0;
    /* `small` holds four characters and a terminator, so the radio text must be cut to "JACK". */
    char name[25], text[193], small[5];
    uint16_t name16[9];
    CHECK(rdstmc_get_frequency(&frequency) && frequency == 969);
    CHECK(rdstmc_get_health(&health) && health == 9);
    CHECK(rdstmc_get_alternative_frequencies(af) && af[0] == 879);
    CHECK(rdstmc_get_station(&pi, name, sizeof name) && pi == 25089 && strcmp(name, "JACK FM ") == 0);
    /* Nine units hold the 8-character name with its terminator at index 8. */
    CHECK(rdstmc_get_station_utf16(&pi, name16, 9) && name16[0] == 'J' && name16[8] == 0);
    CHECK(rdstmc_get_radio_text(text, sizeof text) && strcmp(text, "JACK 96.9") == 0);
    CHECK(rdstmc_get_radio_text(small, sizeof small) && strcmp(small, "JACK") == 0);
    CHECK(rdstmc_get_sentence_tick(&tick));
    CHECK(rdstmc_is_device_present());

    CHECK(rdstmc_disconnect_rds());
    /* A second disconnect fails, since nothing is connected any more. */
    CHECK(!rdstmc_disconnect_rds());
    CHECK(rdstmc_close());
    CHECK(!rdstmc_is_open());
    /* The stop is reported asynchronously, so it is polled for before the status callback is
       checked. */
    CHECK(wait_for(is_stopped));
    CHECK(locked_int(&g_heard.status) == RDSTMC_STATUS_STOPPED);
    rdstmc_disconnect_status();
    rdstmc_disconnect_frequency();
    rdstmc_disconnect_group();
    rdstmc_disconnect_raw_data();
    /* The decoder is freed only after the raw callback is disconnected. */
    rdstmc_tmc_decoder_free(g_heard.decoder);
    g_heard.decoder = NULL;
    return NULL;
}

static int g_recorded;
static void count_group(void* user, uint32_t stamp, const uint16_t blocks[4]) {
    (void)stamp;
    (void)blocks;
    ++*(int*)user;
}

static const char* g_log_path;
static int log_has_the_station(void) {
    /* The log is read from its start on every poll, so the counter is reset each time. Exactly one
       group is expected, because only one group line is sent while logging. */
    g_recorded = 0;
    return rdstmc_read_recording(g_log_path, count_group, &g_recorded) && g_recorded == 1;
}
static int replay_gave_the_station(void) {
    uint32_t pi = 0;
    char name[25];
    return rdstmc_get_station(&pi, name, sizeof name) && pi == 0x6201;
}

const char* c_controls_logs_and_replays(const char* device, const c_harness* harness, const char* log_path) {
    g_log_path = log_path;
    CHECK(rdstmc_start_logging(log_path));
    /* Starting a log is refused while one is running. */
    CHECK(!rdstmc_start_logging(log_path));
    CHECK(rdstmc_open(device, 38400));
    CHECK(rdstmc_control_tuner(RDSTMC_TUNE, 969));
    /* Tuning to 969 must send "$PLTCM,H2,9690", which scales the value by ten as the reports do. */
    CHECK(harness->wait_for_lines(harness->self, "$PLTCM,H2,9690*", 1) == 1);
    /* 42 is no tuner command the library accepts. */
    CHECK(!rdstmc_control_tuner(42, 0));
    CHECK(rdstmc_send_command("$PLTFD,1"));
    CHECK(harness->wait_for_lines(harness->self, "$PLTFD,1*", 1) == 1);
    CHECK(!rdstmc_send_command("$PLT\xc3\xa9"));  /* commands are ASCII */

    CHECK(harness->send(harness->self, "$PLTTR,0,25089,0,0,0"));
    CHECK(wait_for(log_has_the_station));
    CHECK(rdstmc_close());
    CHECK(rdstmc_stop_logging());
    /* Stopping twice fails, just as starting twice did. */
    CHECK(!rdstmc_stop_logging());

    /* The log plays back in place of the receiver. */
    CHECK(rdstmc_start_simulation(log_path));
    /* The receiver cannot be opened while the log plays in its place. */
    CHECK(!rdstmc_open(device, 38400));
    /* 0x6201 is 25089, the PI of the one group logged above. */
    CHECK(wait_for(replay_gave_the_station));
    CHECK(rdstmc_stop_simulation());
    CHECK(!rdstmc_stop_simulation());
    return NULL;
}

typedef struct offline {
    rdstmc_tmc_decoder* decoder;
    rdstmc_picture* picture;
    int groups, messages, changes[4];
    uint32_t last_stamp;
} offline;

static void on_change(void* user, int change, const rdstmc_stored_message* stored) {
    offline* o = user;
    /* Only changes with an index in range and messages that carry events are counted. */
    if (change >= 0 && change < 4 && stored->message.event_count > 0) o->changes[change]++;
}

static void on_recorded_group(void* user, uint32_t stamp, const uint16_t blocks[4]) {
    offline* o = user;
    o->groups++;
    o->last_stamp = stamp;
    /* The blocks are packed in pairs, high block first; for example, 0x6201 and 0x0408 make
       0x62010408. */
    const uint32_t word0 = (uint32_t)blocks[0] << 16 | blocks[1], word1 = (uint32_t)blocks[2] << 16 | blocks[3];
    if (rdstmc_tmc_decoder_feed(o->decoder, word0, word1) != RDSTMC_TMC_MESSAGE) return;
    rdstmc_tmc_message m;
    m.size = sizeof m;
    if (!rdstmc_tmc_decoder_message(o->decoder, &m)) return;
    o->messages++;
    /* The time given is a fixed number of seconds plus the recording's stamp divided by 1000. */
    rdstmc_picture_apply(o->picture, &m, 1700000000 + stamp / 1000, on_change, o);
}

const char* c_decodes_and_keeps_messages(const char* recording) {
    offline o = {rdstmc_tmc_decoder_new(), rdstmc_picture_new(100), 0, 0, {0, 0, 0, 0}, 0};
    CHECK(o.decoder != NULL && o.picture != NULL);
    CHECK(rdstmc_read_recording(recording, on_recorded_group, &o));
    CHECK(o.groups > 100 && o.messages > 0);
    /* The check expects at least as many new-message changes as messages the picture keeps. */
    CHECK(o.changes[RDSTMC_CHANGE_NEW] > 0 && (size_t)o.changes[RDSTMC_CHANGE_NEW] >= rdstmc_picture_size(o.picture));

    rdstmc_stored_message stored;
    stored.size = sizeof stored;
    CHECK(rdstmc_picture_at(o.picture, 0, &stored));
    CHECK(stored.expires > stored.last_received && stored.message.event_count >= 1);
    /* An index equal to the size is out of range, so nothing is read. */
    CHECK(!rdstmc_picture_at(o.picture, rdstmc_picture_size(o.picture), &stored));
    /* With no buffer, serialize returns the length it needs, terminator included; the strlen check
       below confirms the count. */
    const size_t needed = rdstmc_picture_serialize(o.picture, NULL, 0);
    char text[8192];
    CHECK(needed > 1 && needed <= sizeof text);
    CHECK(rdstmc_picture_serialize(o.picture, text, sizeof text) == needed && strlen(text) == needed - 1);
    rdstmc_picture* copy = rdstmc_picture_new(100);
    char error[128];
    CHECK(rdstmc_picture_restore(copy, text, 1700000000, error, sizeof error));
    CHECK(rdstmc_picture_size(copy) == rdstmc_picture_size(o.picture));
    /* A failed restore must write a reason into `error`. */
    CHECK(!rdstmc_picture_restore(copy, "not a picture", 1700000000, error, sizeof error) && error[0] != 0);
    rdstmc_picture_free(copy);

    rdstmc_event_properties p;
    p.size = sizeof p;
    /* Code 1601 must describe itself with an update class; code 0 must not. */
    CHECK(rdstmc_event_info(1601, &p) && p.code == 1601 && p.update_class > 0);
    CHECK(!rdstmc_event_info(0, &p));
    CHECK(strcmp(rdstmc_urgency_name(RDSTMC_URGENCY_URGENT), "urgent") == 0);
    char quantity[64];
    CHECK(rdstmc_quantifier_text(0, 3, quantity, sizeof quantity) > 1 && quantity[0] != 0);
    CHECK(strcmp(rdstmc_rds_programme_type_name(1, false), "News") == 0);

    rdstmc_rds_decoder* rds = rdstmc_rds_decoder_new();
    rdstmc_rds_state state;
    state.size = sizeof state;
    /* The feed returns a set of flags, and the PI flag must be among them. */
    CHECK(rdstmc_rds_decoder_feed(rds, 0x6201, 0x0408, 0, 0) & RDSTMC_RDS_PI);
    CHECK(rdstmc_rds_decoder_state(rds, &state) && state.pi == 0x6201 && state.traffic_programme == 1);
    /* A state structure one byte short of the library's is refused. */
    state.size = sizeof state - 1;
    CHECK(!rdstmc_rds_decoder_state(rds, &state));
    rdstmc_rds_decoder_free(rds);
    rdstmc_tmc_decoder_free(o.decoder);
    rdstmc_picture_free(o.picture);
    return NULL;
}

const char* c_refuses_bad_arguments(void) {
    char version[32];
    /* The version is copied into a bounded buffer before it is inspected. */
    snprintf(version, sizeof version, "%s", rdstmc_version());
    CHECK(strchr(version, '.') != NULL);
    CHECK(rdstmc_interface_version() == RDSTMC_C_INTERFACE_VERSION);
    CHECK(!rdstmc_open(NULL, 38400));
    CHECK(!rdstmc_open_utf16(NULL, 38400));
    /* The refused open leaves OPEN_FAILED as the library's status. */
    CHECK(rdstmc_get_status() == RDSTMC_STATUS_OPEN_FAILED);
    CHECK(!rdstmc_get_frequency(NULL));
    CHECK(!rdstmc_connect_status(NULL, NULL));
    CHECK(!rdstmc_connect_rds(NULL, NULL));
    CHECK(!rdstmc_start_simulation("/nonexistent/recording.log"));
    CHECK(!rdstmc_read_recording("/nonexistent/recording.log", count_group, &g_recorded));
    rdstmc_tmc_message m;
    /* The same short `m` is used for both calls, so the refusal is tested with and without a
       decoder. */
    m.size = sizeof m - 1; /* an older, shorter structure is refused, not overrun */
    CHECK(!rdstmc_tmc_decoder_message(NULL, &m));
    rdstmc_tmc_decoder* decoder = rdstmc_tmc_decoder_new();
    CHECK(!rdstmc_tmc_decoder_message(decoder, &m));
    rdstmc_tmc_decoder_free(decoder);
    /* Freeing a null picture must do nothing. */
    rdstmc_picture_free(NULL);
    return NULL;
}

/* What one receiver's callbacks heard. */
typedef struct own {
    /* Each receiver gets its own record and lock, so their callbacks cannot mix. */
    pthread_mutex_t lock;
    int frequency, frequency_changes;
    char station[32];
} own;
static own g_own[2] = {{.lock = PTHREAD_MUTEX_INITIALIZER}, {.lock = PTHREAD_MUTEX_INITIALIZER}};

static void on_own_frequency(void* user, int frequency, int quality, int tuner_mode) {
    own* o = user;
    (void)quality;
    (void)tuner_mode;
    pthread_mutex_lock(&o->lock);
    o->frequency = frequency;
    o->frequency_changes++;
    pthread_mutex_unlock(&o->lock);
}

static void on_own_station(void* user, uint32_t pi, const char* name, const uint16_t* name_utf16) {
    own* o = user;
    (void)pi;
    (void)name_utf16;
    pthread_mutex_lock(&o->lock);
    snprintf(o->station, sizeof o->station, "%s", name);
    pthread_mutex_unlock(&o->lock);
}

static int station_is(own* o, const char* name) {
    pthread_mutex_lock(&o->lock);
    const int same = strcmp(o->station, name) == 0;
    pthread_mutex_unlock(&o->lock);
    return same;
}
/* Both names are padded to eight characters, as the reports send them. */
static int both_named(void) { return station_is(&g_own[0], "ALPHA   ") && station_is(&g_own[1], "BRAVO   "); }

const char* c_two_receivers_hear_each_their_own(const char* devices[2], const c_harness* harnesses[2]) {
    static const char* const kReports[2][2] = {{"$PLTTQ,9690,50,0,0,0", "$PLTCH,\"ALPHA   \""},
                                               {"$PLTTQ,10120,40,0,0,0", "$PLTCH,\"BRAVO   \""}};
    rdstmc_receiver* r[2] = {rdstmc_receiver_new(), rdstmc_receiver_new()};
    CHECK(r[0] != NULL && r[1] != NULL && r[0] != r[1]);
    /* Both receivers share one callback structure; only the user pointer tells them apart. */
    rdstmc_rds_callbacks rds = {sizeof rds, NULL, NULL, on_own_station, NULL};
    for (int i = 0; i < 2; ++i) {
        CHECK(rdstmc_receiver_connect_frequency(r[i], on_own_frequency, &g_own[i]));
        CHECK(rdstmc_receiver_connect_rds(r[i], &rds, &g_own[i]));
        CHECK(rdstmc_receiver_open(r[i], devices[i], 38400));
    }
    /* Opening receivers leaves the library's single default receiver closed and stopped. */
    CHECK(!rdstmc_is_open() && rdstmc_get_status() == RDSTMC_STATUS_STOPPED);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 2; ++k) CHECK(harnesses[i]->send(harnesses[i]->self, kReports[i][k]));
    }
    CHECK(wait_for(both_named));
    /* Each receiver had exactly one tuning report, so exactly one frequency change. */
    CHECK(locked_int(&g_own[0].frequency) == 969 && locked_int(&g_own[0].frequency_changes) == 1);
    CHECK(locked_int(&g_own[1].frequency) == 1012 && locked_int(&g_own[1].frequency_changes) == 1);
    int frequency = 0;
    uint32_t pi = 0;
    char name[25];
    CHECK(rdstmc_receiver_get_frequency(r[0], &frequency) && frequency == 969);
    CHECK(rdstmc_receiver_get_frequency(r[1], &frequency) && frequency == 1012);
    CHECK(rdstmc_receiver_get_station(r[1], &pi, name, sizeof name) && strcmp(name, "BRAVO   ") == 0);
    /* The default receiver is not open, so its getter fails. */
    CHECK(!rdstmc_get_frequency(&frequency));

    /* Commands go to their own module only. */
    CHECK(rdstmc_receiver_control_tuner(r[1], RDSTMC_TUNE, 1000));
    CHECK(harnesses[1]->wait_for_lines(harnesses[1]->self, "$PLTCM,H2,10000", 1) == 1);
    /* A count of 0 checks that the tune command did not reach receiver 0's module. */
    CHECK(harnesses[0]->wait_for_lines(harnesses[0]->self, "$PLTCM,H2,10000", 0) == 0);

    /* Closing receiver 0 leaves receiver 1 open. Receiver 1 is then freed while still open. */
    CHECK(rdstmc_receiver_close(r[0]));
    CHECK(!rdstmc_receiver_is_open(r[0]) && rdstmc_receiver_is_open(r[1]));
    rdstmc_receiver_free(r[0]);
    rdstmc_receiver_free(r[1]);
    return NULL;
}

/* What the multiplex decoder gave. */
typedef struct mpx_heard {
    /* `whole` counts the groups in which none of the four blocks was lost. */
    int groups, whole;
    uint16_t first[4];
} mpx_heard;

static void take_mpx_group(void* user, const rdstmc_mpx_group* group) {
    mpx_heard* heard = user;
    int whole = 1;
    for (int b = 0; b < 4; ++b) whole = whole && group->states[b] != RDSTMC_BLOCK_LOST;
    /* The post-increment copies only the first group's blocks. */
    if (heard->groups++ == 0) memcpy(heard->first, group->blocks, sizeof heard->first);
    heard->whole += whole;
}

const char* c_decodes_the_multiplex(const int16_t* samples, size_t count, int sent, const uint16_t second[4]) {
    /* A rate of 96000 is refused, and processing with no decoder consumes nothing. */
    CHECK(rdstmc_mpx_decoder_new(96000, take_mpx_group, NULL) == NULL);
    CHECK(rdstmc_mpx_decoder_process_s16(NULL, samples, count) == 0);
    mpx_heard heard = {0, 0, {0, 0, 0, 0}};
    rdstmc_mpx_decoder* decoder = rdstmc_mpx_decoder_new(171000, take_mpx_group, &heard);
    CHECK(decoder != NULL);
    /* Before any samples, the pilot is unlocked and the block error rate is 1. */
    CHECK(!rdstmc_mpx_decoder_pilot_locked(decoder) && rdstmc_mpx_decoder_block_error_rate(decoder) == 1);
    size_t completed = 0;
    /* Chunks of 4099 samples make groups end in the middle of a chunk. The last chunk takes
       whatever remains. */
    for (size_t at = 0; at < count; at += 4099) {
        completed += rdstmc_mpx_decoder_process_s16(decoder, samples + at, count - at < 4099 ? count - at : 4099);
    }
    CHECK(rdstmc_mpx_decoder_pilot_locked(decoder));
    rdstmc_mpx_decoder_free(decoder);
    /* The first group goes to finding the stream. */
    CHECK((int)completed == heard.groups && heard.groups == sent - 1 && heard.whole == heard.groups);
    CHECK(memcmp(heard.first, second, sizeof heard.first) == 0);
    return NULL;
}
