// The FM multiplex as a source: samples read on a thread of the source's
// own, decoded, and every whole group handed to the receiver on the group
// path, so that listeners, status, the log and the picture work as with a
// module. Once a second of signal the receiver is told the frequency and a
// quality that follows the share of blocks lost, and the station's name
// once it is known, as values. With rtl_fm run here, the receiver's tuning
// commands reach it as values: a tune starts it again on the new
// frequency, a seek steps through the band until a station's RDS is heard.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include <rdstmc_ext.h>
#include <rdstmc_mpx.h>

#include "mpx_input.h"
#include "receiver_source.h"

namespace rdstmc::app {
namespace {

constexpr size_t kChunk = 2048;
// The band a seek steps through, and its step, in 10 kHz units: rtl_fm is
// tuned to 10 kHz.
constexpr int kBandBottom = TmcBandBottom * 10, kBandTop = TmcBandTop * 10, kSeekStep = 10;
// A seek stays this long on a frequency for the pilot and blocks to come.
constexpr double kSeekListenSeconds = 2;
// A station is heard once its blocks come with at most this share lost.
constexpr double kHeardBlockErrorRate = 0.5;
// Seconds without a sample of any level before the input is called silent.
constexpr double kSilentSeconds = 3;

class MpxSource final : public ReceiverSource {
public:
    MpxSource(Receiver& receiver, const SourceSettings& settings, Note note)
        : ReceiverSource(receiver, settings.tellSteps, std::move(note)),
          name_(settings.mpx),
          rate_(settings.mpxRate),
          channel_(settings.channel),
          radio_(settings.radioHz > 0),
          wire_(static_cast<int>(std::lround(settings.radioHz / 10000))) {}
    ~MpxSource() override { Stop(); }

    bool Prepare(std::string& error) override {
        if (radio_) return true;
        input_ = OpenMpxInput(name_, rate_, channel_, error);
        return input_ != nullptr;
    }

    bool Start(std::string& error, Listeners& listeners) override {
        listeners_ = &listeners;
        if (radio_ && !Tune(wire_, error)) return false;
        decoder_ = std::make_unique<MpxDecoder>(input_->Rate());
        decoder_->OnGroup(&MpxSource::OnGroup, this);
        if (!receiver_.OpenTunerFeed(radio_ ? &MpxSource::TakeCommand : nullptr, this)) {
            error = std::string("the library refused to decode the multiplex: ") + TmcErrorText(receiver_.LastError());
            return false;
        }
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", input_->Rate());
        Step("decoding the multiplex of " + Described() + " at " + rate + " samples a second");
        stop_ = false;
        interrupt_ = false;
        ended_ = false;
        thread_ = std::thread(&MpxSource::Run, this);
        return true;
    }

    bool Ended() const override { return ended_.load(); }
    bool Live() const override { return radio_; }

    void Stop() override {
        stop_ = true;
        interrupt_ = true;
        if (thread_.joinable()) thread_.join();
        receiver_.Close();
    }

    bool SentenceTick(unsigned& tick) const override { return receiver_.GetSentenceTick(tick); }

private:
    std::string Described() const {
        if (radio_) return "rtl_fm on " + Megahertz(wire_.load());
        return name_ == "-" ? std::string("standard input") : name_;
    }

    static std::string Megahertz(int wire) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f MHz", wire / 100.0);
        return text;
    }

    // rtl_fm started (again) on `wire`, as the README's recipe runs it.
    bool Tune(int wire, std::string& error) {
        input_.reset();
        const std::string hz = std::to_string(static_cast<long long>(wire) * 10000);
        std::unique_ptr<ByteStream> stream =
            StartProgramStream({"rtl_fm", "-M", "fm", "-l", "0", "-A", "std", "-s", "171k", "-F", "9", "-f", hz, "-"}, error);
        if (!stream) {
            error += "; rtl_fm comes with the rtl-sdr package (Debian: apt install rtl-sdr)";
            return false;
        }
        input_ = RawMpxInput(std::move(stream), kRtlFmRate);
        wire_ = wire;
        if (decoder_) decoder_->Reset();
        if (listeners_ != nullptr) listeners_->StartAfresh();
        return true;
    }

    // The receiver's commands: a tune (100 kHz units) and the direction of
    // a seek are kept for the reading thread.
    static bool TakeCommand(void* context, int frequency, int search) {
        auto* self = static_cast<MpxSource*>(context);
        // Nothing runs to be tuned: the command fails rather than wait for
        // a radio that may never come back.
        if (self->ended_.load()) return false;
        if (search != 0) {
            self->pendingSeek_ = search;
        } else {
            self->pendingTune_ = frequency * 10;
            self->pendingSeek_ = 0;
        }
        // A read waiting on a silent rtl_fm gives way at once.
        self->interrupt_ = true;
        return true;
    }

    static void OnGroup(void* context, const MpxGroup& g) {
        auto* self = static_cast<MpxSource*>(context);
        if (!WholeGroup(g)) return;
        ++self->groups_;
        const TmcRdsGroup group = {{g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]}};
        self->receiver_.FeedGroup(group, self->Tick());
        std::string name;
        if (self->listeners_->TakeNewName(name)) FeedNameAsModule(self->receiver_, name.c_str(), self->Tick());
    }

    unsigned Tick() const { return static_cast<unsigned>(static_cast<uint64_t>(static_cast<double>(samples_) * 1000 / input_->Rate())); }

    void Report() {
        receiver_.FeedTuning(radio_ ? wire_.load() / 10 : 0, MpxQuality(decoder_->BlockErrorRate()), Tick());
    }

    // A tune or a seek asked for since the last chunk; a seek under way
    // moves on when its time on a frequency is up without a station.
    bool FollowTuning() {
        std::string error;
        const int tune = pendingTune_.exchange(-1);
        const int seek = pendingSeek_.exchange(0);
        int next = -1;
        if (tune >= 0) {
            seeking_ = 0;
            next = tune;
        } else if (seek != 0) {
            seeking_ = seek;
            seekFrom_ = wire_.load();
            next = Stepped(seekFrom_);
        } else if (seeking_ != 0) {
            if (decoder_->PilotLocked() && groups_ > seekGroups_ && decoder_->BlockErrorRate() <= kHeardBlockErrorRate) {
                seeking_ = 0;
                note_("found a station on " + Megahertz(wire_.load()));
                return true;
            }
            if (static_cast<double>(samples_ - seekStart_) < kSeekListenSeconds * input_->Rate()) return true;
            next = Stepped(wire_.load());
            if (next == seekFrom_) {
                seeking_ = 0;
                note_("no station found in the band");
            }
        }
        if (next < 0) return true;
        if (!Tune(next, error)) {
            note_(error);
            return false;
        }
        seekStart_ = samples_;
        seekGroups_ = groups_;
        Step("rtl_fm tuned to " + Megahertz(next));
        Report();
        return true;
    }

    int Stepped(int wire) const {
        const int next = wire + seeking_ * kSeekStep;
        if (next > kBandTop) return kBandBottom;
        if (next < kBandBottom) return kBandTop;
        return next;
    }

    void Run() {
        std::array<float, kChunk> chunk{};
        const double rate = input_->Rate();
        double nextReport = rate;
        uint64_t lastSound = 0;
        bool toldSilent = false;
        if (radio_) Report();
        while (!stop_) {
            if (radio_ && !FollowTuning()) break;
            const size_t n = input_->Read(chunk.data(), chunk.size(), interrupt_);
            if (n == 0) {
                // Interrupted for a tune or a seek: follow it; else the end.
                if (!stop_ && interrupt_.exchange(false)) continue;
                break;
            }
            for (size_t i = 0; i < n; ++i) {
                if (chunk[i] != 0) lastSound = samples_ + i + 1;
            }
            decoder_->Process(chunk.data(), n);
            samples_ += n;
            if (static_cast<double>(samples_) >= nextReport) {
                Report();
                nextReport += rate;
            }
            if (!toldSilent && static_cast<double>(samples_ - lastSound) >= kSilentSeconds * rate) {
                toldSilent = true;
                note_(Described() + ": silence, no signal at all");
            }
        }
        if (!stop_) Finish();
        ended_ = true;
    }

    // The input ended by itself: why, if not simply at its end, and a word
    // when it carried no RDS at all.
    void Finish() {
        // A tune whose rtl_fm could not start has said why, and left no input.
        if (!input_) return;
        const std::string trouble = input_->Trouble();
        if (!trouble.empty()) note_(trouble);
        if (groups_ == 0) note_("no RDS groups in " + Described() + (decoder_->PilotLocked() ? "" : NoPilotWords(*input_, !radio_)));
    }

    const std::string name_;
    const double rate_;
    const int channel_;
    const bool radio_;
    std::unique_ptr<MpxInput> input_;
    std::unique_ptr<MpxDecoder> decoder_;
    // The program's listeners, whose RDS decoder finds the station's name.
    Listeners* listeners_ = nullptr;
    std::thread thread_;
    // interrupt_: set with stop_, and by a tune or seek, to end a read.
    std::atomic<bool> stop_{false}, interrupt_{false}, ended_{false};
    std::atomic<int> wire_{0}, pendingTune_{-1}, pendingSeek_{0};
    // The reading thread's alone.
    uint64_t samples_ = 0, seekStart_ = 0;
    uint64_t groups_ = 0, seekGroups_ = 0;
    int seeking_ = 0, seekFrom_ = 0;
};

}  // namespace

std::unique_ptr<Source> MakeMpxSource(Receiver& receiver, const SourceSettings& settings, Note note) {
    return std::make_unique<MpxSource>(receiver, settings, std::move(note));
}

}  // namespace rdstmc::app
