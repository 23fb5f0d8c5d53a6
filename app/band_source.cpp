/*
 * Reads a capture of the band on a thread of its own and feeds each station's own receiver.
 * Prepare opens the input and makes a BandDecoder whose station and group callbacks come back
 * here; Start needs that open input and launches Run. Run repeats ReadToTheEnd, which feeds chunks
 * to the decoder and calls Report once per second of samples, and when the input is lost it calls
 * Reopen if asked to look again. The decoder's callbacks, and so channels_, run on that thread;
 * stop_ and ended_ are the atomics other threads see. The ticks given to receivers are
 * milliseconds of samples read, not clock time. BandStationSource lets a station use the band as
 * its source.
 */
#include "band_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <rdstmc_ext.h>

#include "mpx_input.h"

namespace rdstmc::app {
namespace {

// Samples read at a time: a few milliseconds of a stick's capture.
constexpr size_t kChunk = 16384;

class BandStationSource final : public Source {
public:
    // Only references are kept: the band must outlive every station source made from it.
    BandStationSource(Receiver& receiver, const BandSource& band) : receiver_(receiver), band_(band) {}
    ~BandStationSource() override { Stop(); }

    bool Start(std::string& error, Listeners&) override {
        // Nothing is read here: the band's thread feeds the receiver, so starting only opens its
        // feed.
        if (receiver_.OpenTunerFeed(nullptr, nullptr)) return true;
        error = std::string("the library refused to decode the station: ") + TmcErrorText(receiver_.LastError());
        return false;
    }
    // Every station ends when the band's input ends.
    bool Ended() const override { return band_.Ended(); }
    void Stop() override { receiver_.Close(); }
    bool SentenceTick(unsigned& tick) const override { return receiver_.GetSentenceTick(tick); }

private:
    Receiver& receiver_;
    const BandSource& band_;
};

std::string Megahertz(double hz) {
    char text[32];
    // One decimal place, as a note reads it: 98200000 Hz gives "98.2 MHz".
    std::snprintf(text, sizeof text, "%.1f MHz", hz / 1e6);
    return text;
}

}  // namespace

BandSource::BandSource(IqSettings settings, Note note, bool lookAgain)
    : settings_(std::move(settings)), note_(std::move(note)), lookAgain_(lookAgain) {}

BandSource::~BandSource() { Stop(); }

bool BandSource::Prepare(std::string& error) {
    input_ = OpenIqInput(settings_, error);
    if (!input_) return false;
    // The decoder's channels follow the input's rate and centre; both callbacks get `this` back as
    // context.
    decoder_ = std::make_unique<BandDecoder>(input_->Rate(), input_->CentreHz());
    decoder_->OnGroup(&BandSource::TakeGroup, this);
    decoder_->OnStation(&BandSource::TakeStation, this);
    return true;
}

bool BandSource::Start(StationFound found, std::string& error) {
    // The comma expression sets the reason and returns false; Prepare must have succeeded first.
    if (!input_) return error = "the band's input is not open", false;
    found_ = std::move(found);
    char words[160];
    // The span is the centre plus and minus half the rate: centred on 98.0 MHz at 2400000 samples
    // a second, 96.800 to 99.200 MHz.
    std::snprintf(words, sizeof words, "every station from %.3f to %.3f MHz, %.0f samples a second",
                  (input_->CentreHz() - input_->Rate() / 2) / 1e6, (input_->CentreHz() + input_->Rate() / 2) / 1e6,
                  input_->Rate());
    note_("decoding " + input_->Described() + ": " + words);
    // Both flags are cleared before the thread starts so that it does not see a previous run's
    // stop or end.
    stop_ = false;
    ended_ = false;
    thread_ = std::thread(&BandSource::Run, this);
    return true;
}

void BandSource::Stop() {
    // The flag ends the read loop, a waiting Read and Reopen's pauses; the join means no callback
    // runs once Stop returns.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

unsigned BandSource::Tick() const {
    // Milliseconds of capture read: 2400000 samples at 2400000 a second give 1000. The cast to
    // unsigned keeps the value modulo 2^32.
    return static_cast<unsigned>(static_cast<uint64_t>(static_cast<double>(samples_) * 1000 / input_->Rate()));
}

void BandSource::TakeStation(void* context, double hz, bool heard) {
    auto* self = static_cast<BandSource*>(context);
    // The channel is made the first time a frequency is reported and never removed, so found_ is
    // asked once per frequency, even when it left the station out.
    auto [at, fresh] = self->channels_.try_emplace(hz);
    Channel& channel = at->second;
    if (fresh && self->found_) channel.feed = self->found_(hz);
    channel.heard = heard;
    if (!heard) self->note_("no more heard: " + Megahertz(hz));
    Receiver* receiver = channel.feed.receiver;
    // A station back after a silence starts its name afresh.
    if (receiver != nullptr && heard && !fresh) channel.feed.listeners->StartAfresh();
    double lost = 1, level = 0;
    bool pilot = false;
    // Only `lost` is used; if StationState fails it stays 1.
    self->decoder_->StationState(hz, lost, pilot, level);
    if (receiver != nullptr) {
        // The frequency goes in 100 kHz units, 98.2 MHz as 982; a station no longer heard reports
        // quality 0.
        receiver->FeedTuning(static_cast<int>(std::lround(hz / 1e5)), heard ? MpxQuality(lost) : 0, self->Tick());
    }
}

void BandSource::TakeGroup(void* context, double hz, const MpxGroup& g) {
    auto* self = static_cast<BandSource*>(context);
    auto at = self->channels_.find(hz);
    // Groups of frequencies never reported, or left out with a null receiver, go nowhere.
    if (at == self->channels_.end() || at->second.feed.receiver == nullptr) return;
    if (!WholeGroup(g)) return;
    const StationFeed& feed = at->second.feed;
    const TmcRdsGroup group = {{g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]}};
    feed.receiver->FeedGroup(group, self->Tick());
    std::string name;
    // A name goes to the receiver only when the listeners report a new one, as a module would send
    // it.
    if (feed.listeners->TakeNewName(name)) FeedNameAsModule(*feed.receiver, name.c_str(), self->Tick());
}

// Each heard station's reception, once a second, as a module reports it;
// and samples the radio dropped, at most once a minute of capture.
void BandSource::Report() {
    const uint64_t dropped = input_->Dropped();
    // droppedTold_ and nextDropNote_ start at 0, so the first drops are noted at once; later ones
    // wait a minute of capture.
    if (dropped != droppedTold_ && static_cast<double>(samples_) >= nextDropNote_) {
        note_(input_->Described() + ": the radio dropped samples " + std::to_string(dropped - droppedTold_) +
              (dropped - droppedTold_ == 1 ? " time" : " times") + " (this machine did not take them in time)");
        droppedTold_ = dropped;
        nextDropNote_ = static_cast<double>(samples_) + 60 * input_->Rate();
    }
    for (auto& [hz, channel] : channels_) {
        double lost = 1, level = 0;
        bool pilot = false;
        // Stations without a receiver, no longer heard, or that StationState does not know are
        // skipped.
        if (channel.feed.receiver == nullptr || !channel.heard || !decoder_->StationState(hz, lost, pilot, level)) continue;
        channel.feed.receiver->FeedTuning(static_cast<int>(std::lround(hz / 1e5)), MpxQuality(lost), Tick());
    }
}

void BandSource::ReadToTheEnd() {
    // Room for kChunk samples of the input's sample size.
    std::vector<unsigned char> bytes(kChunk * input_->SampleBytes());
    const double rate = input_->Rate();
    while (!stop_) {
        const size_t n = input_->Read(bytes.data(), kChunk, stop_);
        // Zero means the end of the input or a stop; Run looks at which.
        if (n == 0) break;
        decoder_->Process(input_->Format(), bytes.data(), n);
        samples_ += n;
        if (static_cast<double>(samples_) >= nextReport_) {
            Report();
            // The next report comes one second of samples later, since `rate` samples last a
            // second.
            nextReport_ = static_cast<double>(samples_) + rate;
        }
    }
}

bool BandSource::Reopen() {
    // A server takes one client at a time, and a stick one program: the
    // lost connection is let go before the next is made.
    const double rate = input_->Rate(), centreHz = input_->CentreHz();
    input_.reset();
    std::string told;
    // Pauses run 1, 2, 4, 8, 16 s, then 30 s from then on.
    for (int pause = 1;; pause = std::min(2 * pause, 30)) {
        const std::string waiting = "looking for the radio again in " + std::to_string(pause) + " s";
        // A note is given only when its text changes, so a radio that keeps failing is not
        // reported every round.
        if (waiting != told) note_(told = waiting);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(pause);
        // Short sleeps let a Stop end the wait within about 50 ms.
        while (std::chrono::steady_clock::now() < until) {
            if (stop_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string error;
        std::unique_ptr<IqInput> input = OpenIqInput(settings_, error);
        if (!input) {
            if (error != told) note_(told = error);
            continue;
        }
        // Another radio may offer another rate: the channels are laid out anew.
        if (input->Rate() != rate || input->CentreHz() != centreHz) {
            // A new decoder starts from nothing, but channels_ keeps each frequency's feed, so
            // stations heard again keep their receivers.
            decoder_ = std::make_unique<BandDecoder>(input->Rate(), input->CentreHz());
            decoder_->OnGroup(&BandSource::TakeGroup, this);
            decoder_->OnStation(&BandSource::TakeStation, this);
        }
        input_ = std::move(input);
        // The new input's dropped samples are counted from zero.
        droppedTold_ = 0;
        note_("reading " + input_->Described() + " again");
        return true;
    }
}

void BandSource::Run() {
    // The first report comes after one second of samples; samples_ keeps counting across reopens.
    nextReport_ = input_->Rate();
    for (;;) {
        ReadToTheEnd();
        if (stop_) break;
        const std::string trouble = input_->Trouble();
        if (!trouble.empty()) note_(trouble);
        // The loop ends for a recording, without lookAgain, or when Reopen gives up because the
        // band was stopped.
        if (!lookAgain_ || !input_->Tunable() || !Reopen()) break;
    }
    if (input_ && !stop_ && channels_.empty()) note_("no station with RDS in " + input_->Described());
    // Set however the loop ended, after a Stop too.
    ended_ = true;
}

std::unique_ptr<Source> MakeBandStationSource(Receiver& receiver, const BandSource& band) {
    return std::make_unique<BandStationSource>(receiver, band);
}

}  // namespace rdstmc::app
