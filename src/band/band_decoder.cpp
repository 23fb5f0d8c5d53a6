/*
 * Decodes every station of a complex capture at once. Process balances the samples and lets the
 * channel bank split them into per-channel streams, which it hands to Deliver. It also counts
 * capture time, and Survey runs each time timing_.survey seconds of that time have passed. Survey
 * gives each new carrier a Station with its own FM demodulator and multiplex decoder, and drops
 * carriers not heard within the trial time and stations silent for the silence time. Groups return
 * through the static TakeGroup with the Station as context, which reports the station heard once
 * and forwards each group with its frequency.
 */
#include "band/band_decoder.h"

#include <algorithm>
#include <cmath>

namespace rdstmc::band {

// `owner` lets the static TakeGroup reach the decoder; `since` and `lastHeard` are in capture
// seconds, not wall time.
struct BandDecoder::Station {
    BandDecoder* owner = nullptr;
    double hz = 0, offsetHz = 0;
    FmDemodulator fm;
    MpxDecoder decoder;
    double since = 0, lastHeard = 0;
    double power = 0;  // the channel's mean power, over about a second
    bool heard = false;
    Station(double rate) : fm(rate), decoder(rate) {}
};

BandDecoder::BandDecoder(double sampleRate, double centreHz, BandTiming timing)
    : sampleRate_(sampleRate), centreHz_(centreHz), timing_(timing), balance_(sampleRate), bank_(sampleRate) {}

BandDecoder::~BandDecoder() = default;

// Empty channel slots are skipped, and the result is sorted ascending whatever the channel order.
std::vector<double> BandDecoder::Watched() const {
    std::vector<double> hz;
    for (const auto& s : stations_) {
        if (s) hz.push_back(s->hz);
    }
    std::sort(hz.begin(), hz.end());
    return hz;
}

bool BandDecoder::StationState(double stationHz, double& blockErrorRate, bool& pilot, double& levelDb) const {
    for (const auto& s : stations_) {
        // Stations are matched by exact equality of hz, so the caller must pass a frequency
        // exactly as Watched returned it.
        if (!s || s->hz != stationHz) continue;
        blockErrorRate = s->decoder.BlockErrorRate();
        pilot = s->decoder.PilotLocked();
        // The floor of 1e-30 keeps log10 finite on a silent channel, which then reads -300 dB.
        levelDb = 10 * std::log10(std::max(s->power, 1e-30));
        return true;
    }
    return false;
}

void BandDecoder::Process(std::complex<float>* iq, size_t count) {
    balance_.Process(iq, count);
    bank_.Process(iq, count, [this](size_t channel, const std::complex<float>* samples, size_t n) {
        Deliver(channel, samples, n);
    });
    // Time comes from the sample count, not a clock: 1,024,000 samples at 2.048 MHz add 0.5 s,
    // enough with the default survey of 0.5 to start a survey.
    seconds_ += static_cast<double>(count) / sampleRate_;
    if (seconds_ - lastSurvey_ >= timing_.survey) Survey();
}

void BandDecoder::Deliver(size_t channel, const std::complex<float>* samples, size_t count) {
    // A channel with no station, such as one just removed, is ignored.
    if (channel >= stations_.size() || !stations_[channel]) return;
    Station& s = *stations_[channel];
    double power = 0;
    for (size_t i = 0; i < count; ++i) power += std::norm(samples[i]);
    constexpr double kLevelSeconds = 1;
    // The mean moves toward the block's own mean by the block's share of a second: a tenth of a
    // second moves it 10%, and a second or more replaces it.
    const double weight = std::min(1.0, static_cast<double>(count) / (kLevelSeconds * bank_.ChannelRate()));
    s.power += weight * (power / static_cast<double>(std::max<size_t>(count, 1)) - s.power);
    // The shared multiplex buffer only grows, so one allocation serves every station's blocks.
    multiplex_.resize(std::max(multiplex_.size(), count));
    s.fm.Process(samples, count, multiplex_.data());
    s.decoder.Process(multiplex_.data(), count);
    // A locked pilot alone keeps a station alive, just as each group does in TakeGroup.
    if (s.decoder.PilotLocked()) s.lastHeard = seconds_;
}

void BandDecoder::TakeGroup(void* context, const MpxGroup& group) {
    auto* s = static_cast<Station*>(context);
    BandDecoder& owner = *s->owner;
    s->lastHeard = owner.seconds_;
    if (!s->heard) {
        s->heard = true;
        // The heard report fires once per Station, on its first group here or on its first pilot
        // lock in Survey, whichever comes first.
        if (owner.onStation_) owner.onStation_(owner.stationContext_, s->hz, true);
    }
    if (owner.onGroup_) owner.onGroup_(owner.groupContext_, s->hz, group);
}

void BandDecoder::Survey() {
    lastSurvey_ = seconds_;
    const std::vector<double>& found = survey_.Find(bank_.TakeSpectrum(), bank_.BinHz(), centreHz_);
    // Rests whose end has passed are forgotten first, so their carriers can be tried again in this
    // same survey.
    resting_.erase(std::remove_if(resting_.begin(), resting_.end(), [&](const auto& r) { return r.second <= seconds_; }),
                   resting_.end());
    for (double offset : found) {
        const bool watched = std::any_of(stations_.begin(), stations_.end(),
                                         [&](const auto& s) { return s && s->offsetHz == offset; });
        const bool resting = std::any_of(resting_.begin(), resting_.end(), [&](const auto& r) { return r.first == offset; });
        if (watched || resting) continue;
        const size_t channel = bank_.AddChannel(offset);
        // The bank's channel number indexes stations_, which grows to fit it; a reused number
        // fills its old null slot.
        if (channel >= stations_.size()) stations_.resize(channel + 1);
        auto s = std::make_unique<Station>(bank_.ChannelRate());
        s->owner = this;
        s->offsetHz = offset;
        s->hz = centreHz_ + offset;
        s->since = s->lastHeard = seconds_;
        // The Station's own address is the decoder's context; the unique_ptr keeps that address
        // fixed when stations_ is resized.
        s->decoder.OnGroup(&BandDecoder::TakeGroup, s.get());
        stations_[channel] = std::move(s);
    }
    for (size_t channel = 0; channel < stations_.size(); ++channel) {
        Station* s = stations_[channel].get();
        if (s == nullptr) continue;
        // The pilot alone says a station too: a mono one with RDS still has groups.
        if (!s->heard && s->decoder.PilotLocked()) {
            s->heard = true;
            if (onStation_) onStation_(stationContext_, s->hz, true);
        }
        // With the default timing, a carrier not heard within 8 s is let go and left alone for 60
        // s, while a heard station with neither pilot nor group for 30 s is reported lost and
        // dropped.
        const bool untried = !s->heard && seconds_ - s->since >= timing_.trial;
        const bool gone = s->heard && seconds_ - s->lastHeard >= timing_.silence;
        if (!untried && !gone) continue;
        // Only untried carriers rest; a dropped station can be found again at the very next
        // survey.
        if (untried) resting_.emplace_back(s->offsetHz, seconds_ + timing_.rest);
        if (gone && onStation_) onStation_(stationContext_, s->hz, false);
        // The bank's channel is removed and the slot nulled together, so stations_ keeps matching
        // the bank's channels.
        bank_.RemoveChannel(channel);
        stations_[channel].reset();
    }
}

}  // namespace rdstmc::band
