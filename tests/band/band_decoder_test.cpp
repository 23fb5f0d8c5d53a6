// The band decoder against a capture of our own making: FM stations at
// offsets from the centre, with noise and a receiver's spike at the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "band/band_decoder.h"
#include "band/fft.h"
#include "band/fm_demodulator.h"
#include "band/iq_balance.h"
#include "band/iq_format.h"
#include "mpx_signal.h"
#include "rdstmc_mpx.h"

namespace rdstmc {
namespace {

using Iq = std::complex<float>;

TEST(Fft, ATransformAndItsInverseGiveBackTheSamplesAndATonesBinStandsAlone) {
    band::Fft fft(64);
    std::vector<Iq> x(64);
    for (size_t n = 0; n < x.size(); ++n) x[n] = std::polar(1.0f, static_cast<float>(2 * band::kPi * 5 * n / 64.0));
    std::vector<Iq> y = x;
    fft.Forward(y.data());
    for (size_t k = 0; k < y.size(); ++k) EXPECT_NEAR(std::abs(y[k]), k == 5 ? 64.0f : 0.0f, 1e-3f) << k;
    fft.Inverse(y.data());
    for (size_t n = 0; n < x.size(); ++n) EXPECT_NEAR(std::abs(y[n] / 64.0f - x[n]), 0.0f, 1e-5f);
}

TEST(FmDemodulator, ItsAngleIsTheLibrarysToAHundredThousandthOfARadianAllRoundAndAtTheAxes) {
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        const double a = -band::kPi + 2 * band::kPi * i / 20000;
        for (float r : {1e-6f, 0.3f, 40.0f}) {
            const float x = r * static_cast<float>(std::cos(a)), y = r * static_cast<float>(std::sin(a));
            worst = std::max(worst, static_cast<double>(std::fabs(band::Angle(y, x) - std::atan2(y, x))));
        }
    }
    EXPECT_LT(worst, 1.2e-5);
    EXPECT_EQ(band::Angle(0, 0), 0);
    EXPECT_NEAR(band::Angle(0, -1), band::kPi, 1e-6);
    EXPECT_NEAR(band::Angle(-1, 0), -band::kPi / 2, 1e-6);
}

TEST(IqFormat, EachFormatGivesFullScaleAndItsMiddleAndANonNumberIsZero) {
    band::IqFormat format;
    ASSERT_TRUE(band::IqFormatNamed("ci16_le", format));
    EXPECT_EQ(format, band::IqFormat::kCs16);
    EXPECT_FALSE(band::IqFormatNamed("cu16", format));
    Iq out[2];
    const unsigned char cu8[] = {0, 255, 127, 128};
    band::ConvertIq(band::IqFormat::kCu8, cu8, 2, out);
    EXPECT_EQ(out[0], Iq(-1, 1));
    EXPECT_NEAR(out[1].real(), -out[1].imag(), 1e-7f) << "127 and 128 lie either side of the middle";
    const unsigned char cs8[] = {0x80, 0x40};
    band::ConvertIq(band::IqFormat::kCs8, cs8, 1, out);
    EXPECT_EQ(out[0], Iq(-1, 0.5f));
    const unsigned char cs16[] = {0x00, 0x80, 0x00, 0x40};
    band::ConvertIq(band::IqFormat::kCs16, cs16, 1, out);
    EXPECT_EQ(out[0], Iq(-1, 0.5f));
    const float floats[] = {0.25f, std::nanf("")};
    unsigned char cf32[8];
    std::memcpy(cf32, floats, sizeof cf32);  // little-endian, as every target this builds for
    band::ConvertIq(band::IqFormat::kCf32, cf32, 1, out);
    EXPECT_EQ(out[0], Iq(0.25f, 0));
}

// The mirror image of a tone at `hz`, in dB against the tone, over `iq`.
double ImageDb(const std::vector<Iq>& iq, size_t from, double hz, double rate) {
    std::complex<double> tone = 0, image = 0;
    for (size_t n = from; n < iq.size(); ++n) {
        const double phase = 2 * band::kPi * hz * static_cast<double>(n) / rate;
        tone += std::complex<double>(iq[n]) * std::polar(1.0, -phase);
        image += std::complex<double>(iq[n]) * std::polar(1.0, phase);
    }
    return 20 * std::log10(std::abs(image) / std::abs(tone));
}

TEST(IqBalance, AStickLikeGainAndPhaseErrorIsUndoneOnceLearnedAndABalancedCaptureLeftAlone) {
    const double rate = 2.4e6, hz = 310000;
    for (const bool skewed : {false, true}) {
        // Blocks as a radio hands them over, the first one tiny.
        std::vector<Iq> iq(rate / 2);
        const float gain = skewed ? std::pow(10.0f, 0.5f / 20) : 1, skew = skewed ? 3 * static_cast<float>(band::kPi) / 180 : 0;
        for (size_t n = 0; n < iq.size(); ++n) {
            const Iq x = std::polar(0.2f, static_cast<float>(2 * band::kPi * hz * static_cast<double>(n) / rate));
            iq[n] = {x.real() + 0.02f, gain * (x.imag() * std::cos(skew) + x.real() * std::sin(skew)) - 0.01f};
        }
        const double before = ImageDb(iq, 0, hz, rate);
        band::IqBalance balance(rate);
        for (size_t at = 0, n = 6; at < iq.size(); at += n, n = 4096) balance.Process(iq.data() + at, std::min(n, iq.size() - at));
        const double after = ImageDb(iq, iq.size() / 2, hz, rate);
        if (skewed) {
            EXPECT_GT(before, -30) << "the error is one a stick has";
        }
        EXPECT_LT(after, -60) << skewed;
        std::complex<double> dc = 0;
        for (size_t n = iq.size() / 2; n < iq.size(); ++n) dc += std::complex<double>(iq[n]);
        EXPECT_LT(std::abs(dc) / static_cast<double>(iq.size() / 2), 1e-3) << "the DC offset is gone too";
    }
}

struct Station {
    double offsetHz;
    uint16_t pi;
    float amplitude;
};

std::vector<mpx::Group> GroupsOf(uint16_t pi, int count) {
    std::vector<mpx::Group> groups;
    for (int i = 0; i < count; ++i) {
        groups.push_back({{pi, static_cast<uint16_t>(0x0400 | (i % 4)), static_cast<uint16_t>(0x1000 + i),
                           static_cast<uint16_t>(0x4142 + i)}});
    }
    return groups;
}

// When a station is off the air, in seconds of the capture.
struct Silence {
    double from, to;
};

// A capture: each station's multiplex frequency-modulated at 75 kHz for
// full scale and moved to its offset, white noise, and a DC offset. A
// station with PI 0 is a carrier that is no FM station: noise as wide as a
// station's signal, without pilot or RDS. A station is off the air during
// its `silences` (by index; none for one not listed).
std::vector<Iq> Capture(const std::vector<Station>& stations, double rate, int groups,
                        const std::vector<Silence>& silences = {}) {
    std::vector<Iq> iq;
    std::mt19937 random(3);
    std::normal_distribution<float> unit(0, 1);
    for (size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        mpx::SignalSettings settings;
        settings.sampleRate = rate;
        std::vector<float> multiplex = mpx::MakeMultiplex(GroupsOf(s.pi == 0 ? 1 : s.pi, groups), settings, 0.3);
        if (s.pi == 0) {
            float wander = 0;  // 0.7 of full scale, below 2 kHz: a spread like a station's
            for (float& m : multiplex) m = wander = 0.99f * wander + 0.1f * unit(random);
        }
        if (iq.empty()) iq.assign(multiplex.size(), Iq(0.15f, -0.12f));
        double phase = 0;
        for (size_t n = 0; n < std::min(iq.size(), multiplex.size()); ++n) {
            phase += 2 * band::kPi * (75000 * multiplex[n] + s.offsetHz) / rate;
            phase = std::remainder(phase, 2 * band::kPi);
            const double t = static_cast<double>(n) / rate;
            if (i < silences.size() && t >= silences[i].from && t < silences[i].to) continue;
            iq[n] += std::polar(s.amplitude, static_cast<float>(phase));
        }
    }
    std::normal_distribution<float> gauss(0, 0.003f);
    for (Iq& x : iq) x += Iq(gauss(random), gauss(random));
    return iq;
}

struct Heard {
    std::map<double, std::vector<MpxGroup>> groups;
    std::vector<double> stations;
    static void Group(void* context, double hz, const MpxGroup& g) { static_cast<Heard*>(context)->groups[hz].push_back(g); }
    static void Found(void* context, double hz, bool heard) {
        if (heard) static_cast<Heard*>(context)->stations.push_back(hz);
    }
};

TEST(BandDecoder, FindsEachStationButNoneAtTheCentresSpikeAndDecodesEachApart) {
    // Centred on a raster point, where a receiver's spike stands.
    const double rate = 1024000, centre = 98.0e6;
    const std::vector<Station> stations = {{-300000, 0xD3C5, 0.3f}, {200000, 0x1234, 0.1f}};
    std::vector<Iq> iq = Capture(stations, rate, 20);

    band::BandDecoder band(rate, centre);
    Heard heard;
    band.OnGroup(&Heard::Group, &heard);
    band.OnStation(&Heard::Found, &heard);
    // In pieces, as a radio hands them over.
    for (size_t at = 0; at < iq.size(); at += 16384) band.Process(iq.data() + at, std::min<size_t>(16384, iq.size() - at));

    std::sort(heard.stations.begin(), heard.stations.end());
    EXPECT_EQ(heard.stations, (std::vector<double>{97.7e6, 98.2e6}));
    EXPECT_EQ(band.Watched(), (std::vector<double>{97.7e6, 98.2e6})) << "nothing else is tried";
    for (const Station& s : stations) {
        int whole = 0;
        for (const MpxGroup& g : heard.groups[centre + s.offsetHz]) {
            bool good = true;
            for (MpxBlockState state : g.states) good = good && state != MpxBlockState::Lost;
            if (!good) continue;
            EXPECT_EQ(g.blocks[0], s.pi) << "a station's groups come from it alone";
            ++whole;
        }
        // The first half second goes to finding the carriers.
        EXPECT_GE(whole, 13) << s.offsetHz;
    }
}

// A station that fades away is dropped after its silence and taken up again
// when it comes back; a carrier that is no FM station is tried, let go and
// left alone for a rest, and never said to be a station. Patience shortened
// to fit a few seconds.
TEST(BandDecoder, AFadedStationIsDroppedAndTakenUpAgainAndACarrierWithoutMultiplexIsLetGoAndRested) {
    const double rate = 1024000, centre = 98.0e6, a = 97.7e6, b = 98.2e6, c = 97.9e6;
    const std::vector<Station> stations = {{a - centre, 0x1111, 0.3f}, {b - centre, 0x2222, 0.3f}, {c - centre, 0, 0.3f}};
    std::vector<Iq> iq = Capture(stations, rate, 75, {{0, 0}, {2, 4}});
    band::BandTiming timing;
    timing.survey = 0.25, timing.trial = 0.75, timing.rest = 2, timing.silence = 1;
    band::BandDecoder band(rate, centre, timing);

    struct Told {
        double seconds = 0;
        std::vector<std::pair<double, double>> heard, lost;  // seconds, station
        std::vector<double> groupsOfB;                        // seconds of each whole group of B
    } told;
    band.OnStation([](void* context, double hz, bool heard) {
        Told& t = *static_cast<Told*>(context);
        (heard ? t.heard : t.lost).emplace_back(t.seconds, hz);
    }, &told);
    band.OnGroup([](void* context, double hz, const MpxGroup& g) {
        Told& t = *static_cast<Told*>(context);
        if (hz == 98.2e6 && g.blocks[0] == 0x2222 && g.states[0] != MpxBlockState::Lost) t.groupsOfB.push_back(t.seconds);
    }, &told);
    std::vector<std::pair<double, bool>> triedC;  // seconds, whether the carrier was watched
    const size_t chunk = static_cast<size_t>(rate / 20);
    for (size_t at = 0; at < iq.size(); at += chunk) {
        band.Process(iq.data() + at, std::min(chunk, iq.size() - at));
        told.seconds = static_cast<double>(at + chunk) / rate;
        const std::vector<double> watched = band.Watched();
        triedC.emplace_back(told.seconds, std::find(watched.begin(), watched.end(), c) != watched.end());
    }

    std::map<double, std::vector<double>> heard;  // station: when
    for (const auto& [seconds, hz] : told.heard) heard[hz].push_back(seconds);
    ASSERT_EQ(heard.size(), 2u) << "A and B; the carrier never";
    EXPECT_EQ(heard[a].size(), 1u);
    ASSERT_EQ(heard[b].size(), 2u) << "B heard, then heard again";
    ASSERT_EQ(told.lost.size(), 1u) << "A never lost";
    EXPECT_EQ(told.lost[0].second, b);
    EXPECT_GE(told.lost[0].first, 2.9) << "a second of silence after B went off at 2 s";
    EXPECT_LE(told.lost[0].first, 3.6);
    EXPECT_GE(heard[b][1], 4.0);
    EXPECT_GE(std::count_if(told.groupsOfB.begin(), told.groupsOfB.end(), [](double t) { return t > 4.5; }), 10)
        << "B decoded again once back";
    auto tried = [&](double from, double to) {
        return std::any_of(triedC.begin(), triedC.end(), [&](const auto& p) { return p.first >= from && p.first < to && p.second; });
    };
    EXPECT_TRUE(tried(0, 1.2)) << "the carrier is tried";
    EXPECT_FALSE(tried(1.6, 2.9)) << "then let go, and rested";
    EXPECT_TRUE(tried(3.0, 4.0)) << "and tried again after its rest";
}

}  // namespace
}  // namespace rdstmc
