/*
 * Opens an IQ sample source for the band decoder: a radio through rtl_tcp or SoapySDR, a SigMF
 * recording, a WAV file, or raw samples from a file or standard input. File sources go through
 * StreamIq. It reads whole samples from a ByteStream and keeps bytes read ahead or a cut sample
 * for the next read. It holds to a byte count a header promised, so a cut-short file can be
 * reported afterwards. OpenIqInput picks the path, reads and checks headers or metadata against
 * the user's settings, and sets format, rate and centre with Describe. Every source must then pass
 * Decodable's checks of rate and tuning.
 */
#include "iq_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <rdstmc_ext.h>

#include "byte_stream.h"
#include "sigmf.h"
#include "tool_support.h"

namespace rdstmc::app {
namespace {

// Marks a length no header gave; left_ is then never counted down.
constexpr uint64_t kUnknown = UINT64_MAX;
// Metadata longer than this is no SigMF file of ours to read.
constexpr std::uintmax_t kMetaLimit = 1 << 20;

// The text is cut at 191 characters by snprintf if longer.
std::string Number(const char* format, double value) {
    char text[192];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Samples from a stream: bytes read ahead (a header looked at) come first,
// a sample cut by a read waits for the rest, and a length the header
// promised is held to.
class StreamIq final : public IqInput {
public:
    // Until Describe is called, the format is Cu8 and the rate and centre are 0.
    StreamIq(std::unique_ptr<ByteStream> stream, std::string described)
        : stream_(std::move(stream)), described_(std::move(described)) {}

    void Describe(BandSampleFormat format, double rate, double centreHz) {
        format_ = format, rate_ = rate, centreHz_ = centreHz;
    }
    // left_ counts down as samples are read; promised_ keeps the total for the message in Trouble.
    void Limit(uint64_t bytes) { left_ = promised_ = bytes; }
    // Replaces whatever was held ahead with these bytes.
    void PutBack(const unsigned char* bytes, size_t size) { ahead_.assign(reinterpret_cast<const char*>(bytes), size); }

    // Up to `size` bytes, from what was read ahead first: fewer only at the end.
    size_t ReadUpTo(unsigned char* bytes, size_t size, const std::atomic<bool>& stop) {
        // Held bytes go first. Stream reads then repeat until `size` is reached or a read gives 0,
        // at the end or on stop. These bytes are not counted against left_, so a header read this
        // way does not use up the promise.
        size_t have = TakeAhead(bytes, size);
        while (have < size) {
            const size_t got = stream_->Read(bytes + have, size - have, stop);
            if (got == 0) break;
            have += got;
        }
        return have;
    }
    bool ReadExactly(unsigned char* bytes, size_t size, const std::atomic<bool>& stop) {
        // True only when all `size` bytes arrived.
        return ReadUpTo(bytes, size, stop) == size;
    }

    size_t Read(unsigned char* bytes, size_t count, const std::atomic<bool>& stop) override {
        // Room for `count` samples of SampleBytes() bytes each.
        const size_t size = SampleBytes();
        const size_t room = count * size;
        if (room == 0) return 0;
        size_t have = TakeAhead(bytes, room);
        // Stops once one whole sample is held rather than when room is full, so a read returns as
        // soon as there is something to deliver.
        while (have < size) {
            // Never asks beyond what the header promised. Once the promise is used up, want is 0,
            // and that is treated as the end.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(room - have, left_));
            const size_t got = want == 0 ? 0 : stream_->Read(bytes + have, want, stop);
            if (got == 0) {
                // The trouble flags are recorded only for a real end, not a stop. cutInSample_ is
                // set when part of a sample was held, and shortOfPromise_ when a known length was
                // not reached.
                if (!stop.load()) {
                    cutInSample_ = have > 0;
                    shortOfPromise_ = left_ != kUnknown && left_ > 0;
                }
                return 0;
            }
            have += got;
            if (left_ != kUnknown) left_ -= got;
        }
        // With size 4 and 10 bytes held, two samples are delivered and the last 2 bytes wait for
        // the next call.
        const size_t whole = have / size;
        PutBack(bytes + whole * size, have - whole * size);
        delivered_ += whole;
        return whole;
    }

    BandSampleFormat Format() const override { return format_; }
    double Rate() const override { return rate_; }
    double CentreHz() const override { return centreHz_; }
    std::string Described() const override { return described_; }

    // Stream trouble comes first, then a short promise, then a cut sample. The result is empty
    // when there is none.
    std::string Trouble() const override {
        const std::string trouble = stream_->Trouble();
        if (!trouble.empty()) return trouble;
        if (shortOfPromise_) {
            return described_ + ": ends after " + std::to_string(delivered_) + " samples, short of the " +
                   std::to_string(promised_ / SampleBytes()) + " its header promised (cut short?)";
        }
        return cutInSample_ ? described_ + ": ends in the middle of a sample (cut short?)" : "";
    }

private:
    size_t TakeAhead(unsigned char* bytes, size_t room) {
        const size_t n = std::min(room, ahead_.size());
        std::memcpy(bytes, ahead_.data(), n);
        ahead_.erase(0, n);
        return n;
    }

    std::unique_ptr<ByteStream> stream_;
    const std::string described_;
    BandSampleFormat format_ = BandSampleFormat::Cu8;
    double rate_ = 0, centreHz_ = 0;
    std::string ahead_;
    uint64_t left_ = kUnknown, promised_ = kUnknown, delivered_ = 0;
    bool cutInSample_ = false, shortOfPromise_ = false;
};

// Little-endian. The top byte is widened to uint32 before its shift so it never lands in an int's
// sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A WAV file's header, read from the stream up to its samples.
bool ReadWavHeader(StreamIq& input, double& rate, std::string& error) {
    // Header reads are never stopped.
    const std::atomic<bool> never{false};
    const std::string name = input.Described();
    bool haveFormat = false;
    BandSampleFormat format = BandSampleFormat::Cs16;
    // Walks chunks, each with an 8-byte head of a four-character id and a little-endian 32-bit
    // length, until "data".
    for (;;) {
        unsigned char chunk[8];
        if (!input.ReadExactly(chunk, sizeof chunk, never)) return error = name + ": the WAV file has no samples", false;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return error = name + ": the WAV file's samples come before their format", false;
            // A writer that could not go back to say the length says 0 or all ones.
            if (size != 0 && size != UINT32_MAX) input.Limit(size);
            // The centre is left 0 here; the caller sets it from the settings.
            input.Describe(format, rate, 0);
            return true;
        }
        // Chunks are padded to even length: a 15-byte chunk occupies 16.
        const uint32_t padded = size + (size & 1);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // The bound on size also bounds padded to 40, so the read fits in fmt.
            if (size < 16 || size > sizeof fmt) return error = name + ": the WAV file's format is not one of PCM or float", false;
            if (!input.ReadExactly(fmt, padded, never)) return error = name + ": the WAV file ends in its header", false;
            uint16_t tag = Le16(fmt);
            const uint16_t channels = Le16(fmt + 2), bits = Le16(fmt + 14);
            // In the extensible form, the first two bytes of the subformat at offset 24 carry the
            // real tag.
            if (tag == 0xFFFE && size >= 26) tag = Le16(fmt + 24);  // the extensible form names its tag later
            rate = Le32(fmt + 4);
            if (channels != 2) return error = name + ": a WAV file of " + std::to_string(channels) + " channels; IQ has two, I and Q", false;
            if (tag == 1 && bits == 8) {
                format = BandSampleFormat::Cu8;
            } else if (tag == 1 && bits == 16) {
                format = BandSampleFormat::Cs16;
            } else if (tag == 3 && bits == 32) {
                format = BandSampleFormat::Cf32;
            } else {
                return error = name + ": WAV samples of " + std::to_string(bits) + " bits " +
                               (tag == 3 ? "float" : tag == 1 ? "PCM" : "in format " + std::to_string(tag)) +
                               " are not read (8 or 16-bit PCM and 32-bit float are)",
                       false;
            }
            haveFormat = true;
            continue;
        }
        // Any other chunk is skipped by reading it in 512-byte pieces.
        for (uint32_t skipped = 0; skipped < padded;) {
            unsigned char scrap[512];
            const uint32_t n = std::min<uint32_t>(sizeof scrap, padded - skipped);
            if (!input.ReadExactly(scrap, n, never)) return error = name + ": the WAV file ends in its header", false;
            skipped += n;
        }
    }
}

// A SigMF recording: its metadata read and checked against the data and
// against what the user said.
std::unique_ptr<StreamIq> OpenSigmf(const std::string& base, const IqSettings& settings, std::string& error) {
    const std::string metaName = base + ".sigmf-meta", dataName = base + ".sigmf-data";
    std::error_code code;
    // The error_code form reports failure through `code` instead of throwing.
    const std::uintmax_t metaSize = std::filesystem::file_size(PathOf(metaName), code);
    if (code) return error = metaName + ": cannot read the recording's metadata (" + code.message() + ")", nullptr;
    // Checked before the whole file is read into memory.
    if (metaSize > kMetaLimit) return error = metaName + ": too long for metadata", nullptr;
    std::ifstream file(PathOf(metaName), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    SigmfRecording r;
    if (!ReadSigmfMeta(text.str(), r, error)) return error = metaName + ": " + error, nullptr;
    // A rate the user gave must match exactly. The centre is compared only when both sides know
    // one.
    if (settings.rate > 0 && settings.rate != r.rate) {
        return error = metaName + Number(": says %.0f samples a second", r.rate) + Number(", not %.0f", settings.rate), nullptr;
    }
    if (settings.centreHz > 0 && r.centreHz > 0 && settings.centreHz != r.centreHz) {
        return error = metaName + Number(": says the radio was tuned to %.0f Hz", r.centreHz) +
                       Number(", not %.0f", settings.centreHz),
               nullptr;
    }
    const std::uintmax_t dataSize = std::filesystem::file_size(PathOf(dataName), code);
    if (code) return error = dataName + ": cannot read the recording's samples (" + code.message() + ")", nullptr;
    const size_t size = BandSampleBytes(r.format);
    // Compared in whole samples; dataSize / size rounds down, so trailing partial bytes do not
    // count.
    if (r.sampleStart > dataSize / size) {
        return error = metaName + ": its capture starts at sample " + std::to_string(r.sampleStart) + ", beyond the " +
                       std::to_string(dataSize / size) + " of " + dataName,
               nullptr;
    }
    std::unique_ptr<ByteStream> stream = OpenFileStream(dataName, error);
    if (!stream) return nullptr;
    auto input = std::make_unique<StreamIq>(std::move(stream), dataName);
    // The metadata's centre is preferred, with the user's as the fallback.
    input->Describe(r.format, r.rate, r.centreHz > 0 ? r.centreHz : settings.centreHz);
    const std::atomic<bool> never{false};
    // Skips sampleStart samples in 4096-byte pieces before Limit is called, so the skipped bytes
    // do not count against the promise.
    for (uint64_t skip = r.sampleStart * size; skip > 0;) {
        unsigned char scrap[4096];
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof scrap, skip));
        if (!input->ReadExactly(scrap, n, never)) return error = dataName + ": cannot read up to its capture", nullptr;
        skip -= n;
    }
    // The rest of the data file, as sized above, is the promise. A file that ends sooner shows as
    // short in Trouble.
    input->Limit(dataSize - r.sampleStart * size);
    return input;
}

// What makes a capture one the band decoder can take.
bool Decodable(const IqInput& input, std::string& error) {
    const std::string name = input.Described();
    if (input.Rate() < BandDecoder::kMinSampleRate) {
        return error = name + Number(": %.0f samples a second are too few for a station, which takes 200 kHz;", input.Rate()) +
                       Number(" the band needs %.0f or more", BandDecoder::kMinSampleRate),
               false;
    }
    if (input.Rate() > 1e9) return error = name + Number(": %.0f samples a second is no radio's rate", input.Rate()), false;
    if (input.CentreHz() <= 0) return error = name + ": where the radio was tuned is not known: give --center", false;
    // The capture covers the centre plus or minus half the rate. A centre of 98e6 at 2.4e6 samples
    // a second spans 96.8 to 99.2 MHz, and it is refused only if that whole span lies outside the
    // band.
    const double low = input.CentreHz() - input.Rate() / 2, high = input.CentreHz() + input.Rate() / 2;
    if (high < TmcBandBottom * 1e5 || low > TmcBandTop * 1e5) {
        return error = name + Number(": %.3f", low / 1e6) + Number(" to %.3f MHz holds no part of the FM band", high / 1e6), false;
    }
    return true;
}

}  // namespace

std::unique_ptr<IqInput> OpenIqInput(const IqSettings& settings, std::string& error) {
    if (!settings.rtlTcp.empty() || !settings.sdr.empty()) {
        // When both are given, --sdr is used and the rtl_tcp setting is ignored.
        std::unique_ptr<IqInput> radio = settings.sdr.empty() ? OpenRtlTcp(settings, error) : OpenSoapySdr(settings, error);
        if (!radio || !Decodable(*radio, error)) return nullptr;
        return radio;
    }
    std::unique_ptr<StreamIq> input;
    std::string base;
    // "-" always means standard input and is never taken as a SigMF name.
    if (settings.name != "-" && IsSigmfName(settings.name, base)) {
        if (!settings.format.empty()) return error = "--format is for raw samples; a SigMF recording says its own", nullptr;
        input = OpenSigmf(base, settings, error);
    } else {
        std::unique_ptr<ByteStream> stream = OpenFileStream(settings.name, error);
        if (!stream) return nullptr;
        input = std::make_unique<StreamIq>(std::move(stream), settings.name == "-" ? "standard input" : settings.name);
        // A WAV file says what it is in its first bytes; raw samples are
        // handed back as samples. A pipe's are not looked at: the look
        // would wait for its writer, deaf to a stop; what a pipe carries is
        // raw samples.
        unsigned char head[12] = {};
        const std::atomic<bool> never{false};
        std::error_code ignored;
        // If is_fifo fails, its error is ignored and the file is treated as no pipe.
        const bool pipe = settings.name == "-" || std::filesystem::is_fifo(PathOf(settings.name), ignored);
        // A file shorter than 12 bytes fails the WAV test below and is read as raw samples.
        const size_t have = pipe ? 0 : input->ReadUpTo(head, sizeof head, never);
        if (have == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
            if (!settings.format.empty()) return error = "--format is for raw samples; a WAV file says its own", nullptr;
            double rate = 0;
            if (!ReadWavHeader(*input, rate, error)) return nullptr;
            if (settings.rate > 0 && settings.rate != rate) {
                return error = settings.name + Number(": its header says %.0f samples a second", rate) +
                               Number(", not %.0f", settings.rate),
                       nullptr;
            }
            // The format and rate come from the header; the centre comes from the user.
            input->Describe(input->Format(), rate, settings.centreHz);
        } else {
            // The looked-at bytes go back, so the first samples still contain them.
            input->PutBack(head, have);
            BandSampleFormat format = BandSampleFormat::Cu8;
            if (!settings.format.empty() && !BandSampleFormatNamed(settings.format.c_str(), format)) {
                return error = "--format " + settings.format + ": not a sample format (cu8, cs8, cs16 or cf32)", nullptr;
            }
            if (settings.rate <= 0) return error = input->Described() + ": raw samples carry no rate: give --rate", nullptr;
            input->Describe(format, settings.rate, settings.centreHz);
        }
    }
    // input is null when OpenSigmf failed, with its error already set.
    if (!input || !Decodable(*input, error)) return nullptr;
    return input;
}

}  // namespace rdstmc::app
