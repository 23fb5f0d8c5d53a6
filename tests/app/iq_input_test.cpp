// The band's inputs: SigMF metadata as a pure function of its text, and
// each kind of file opened, read to its end and refused with its reason.
#include "iq_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "sigmf.h"

namespace rdstmc {
namespace {

TEST(Sigmf, MetadataGivesTypeRateAndTuningAndBrokenOrLyingMetadataSaysWhy) {
    app::SigmfRecording r;
    std::string error;
    // SigmfMetaText builds the text from datatype, rate, centre and a description. Quotes inside
    // the description check that escaping survives the round trip. "ci16_le" comes back as Cs16.
    ASSERT_TRUE(app::ReadSigmfMeta(app::SigmfMetaText("ci16_le", 2400000, 98.0e6, "a \"test\""), r, error)) << error;
    EXPECT_EQ(r.format, BandSampleFormat::Cs16);
    EXPECT_EQ(r.rate, 2400000);
    EXPECT_EQ(r.centreHz, 98.0e6);
    // This text gives no "core:frequency" and carries annotations nested with arrays and a null,
    // so any unknown field must be skipped whatever its shape. `r` still holds 98e6 from the first
    // call, so the 0 expected below shows that a field absent from the text is reset rather than
    // kept.
    ASSERT_TRUE(app::ReadSigmfMeta(R"({"global":{"core:datatype":"cu8","core:sample_rate":1.024e6},
        "captures":[{"core:sample_start":10}],"annotations":[{"x":[1,2,{"y":null}]}]})", r, error)) << error;
    EXPECT_EQ(r.centreHz, 0) << "not said: the user gives it";
    EXPECT_EQ(r.sampleStart, 10u);
    // Each pair is a metadata text and a piece of the reason it must be refused with. The cases
    // are: a real-valued type, a big-endian integer type, a negative or missing rate, a frequency
    // given as text, two captures tuned differently, an unclosed object, text trailing the object,
    // nesting past the depth limit, and nothing at all.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"global":{"core:datatype":"rf32_le","core:sample_rate":1e6}})", "real samples"},
        {R"({"global":{"core:datatype":"ci32_be","core:sample_rate":1e6}})", "not read here"},
        {R"({"global":{"core:datatype":"cu8","core:sample_rate":-5}})", "no positive \"core:sample_rate\""},
        {R"({"global":{"core:datatype":"cu8"}})", "no positive \"core:sample_rate\""},
        {R"({"global":{"core:datatype":"cu8","core:sample_rate":1e6},"captures":[{"core:frequency":"98M"}]})", "no positive number"},
        {R"({"global":{"core:datatype":"cu8","core:sample_rate":1e6},"captures":[{"core:frequency":98e6},
            {"core:sample_start":5,"core:frequency":99e6}]})", "several frequencies"},
        {R"({"global":{"core:datatype":"cu8","core:sample_rate":1e6})", "not JSON"},
        {R"({"global":{"core:datatype":"cu8","core:sample_rate":1e6}} x)", "not JSON"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "too deep"},
        {"", "not JSON"},
    };
    // The same `r` and `error` serve every case, so each refusal must fail on its own text.
    for (const auto& [meta, why] : refused) {
        EXPECT_FALSE(app::ReadSigmfMeta(meta, r, error)) << meta;
        // Only a piece of the message is matched, so the rest of its wording may change; the text
        // and the whole error are printed when it fails.
        EXPECT_NE(error.find(why), std::string::npos) << meta << " -> " << error;
    }
}

// A folder of the test's own, removed with it.
class Folder {
public:
    // The folder name draws on std::random_device, so runs at the same time get different folders.
    // create_directories also makes any missing parents.
    Folder() : path_(std::filesystem::temp_directory_path() / ("rdstmc-iq-" + std::to_string(std::random_device()()))) {
        std::filesystem::create_directories(path_);
    }
    // remove_all takes the folder and all it holds when the Folder leaves scope. That includes an
    // ASSERT leaving the test early.
    ~Folder() { std::filesystem::remove_all(path_); }
    // File only joins a name under the folder; it creates nothing.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // whole before the next line opens it. Binary mode keeps bytes such as '\0' and '\n' exactly
    // as given.
    std::ofstream(path, std::ios::binary) << content;
}

// An empty format and a rate or centre of 0 mean "not given": the refusal test expects each
// missing one to be asked for by its option, or filled from the file.
app::IqSettings Iq(const std::string& name, const std::string& format, double rate, double centreHz) {
    app::IqSettings settings;
    settings.name = name, settings.format = format, settings.rate = rate, settings.centreHz = centreHz;
    return settings;
}

// All of `input` read: how many samples, with any trouble said.
size_t ReadAll(app::IqInput& input, std::string& trouble) {
    // `stop` is never set, so Read returns 0 only when the input ends.
    const std::atomic<bool> stop{false};
    // Dividing the buffer by SampleBytes turns bytes into the samples Read may fill. For example,
    // 4000 bytes hold 2000 cu8 samples of two bytes, or 500 cf32 samples of eight.
    unsigned char bytes[4000];
    size_t total = 0;
    while (size_t n = input.Read(bytes, sizeof bytes / input.SampleBytes(), stop)) total += n;
    // Trouble is read only after the last Read, when it says why the input stopped short. It is
    // empty after a clean end, as the SigMF case expects.
    trouble = input.Trouble();
    return total;
}

// Le writes `v` low byte first; for example, Le(16, 4) gives the bytes 10 00 00 00. Since & binds
// looser than >>, each byte is shifted down first and then masked.
std::string Le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

// Wav writes a PCM header with a LIST chunk before "fmt ", so a reader must step over unknown
// chunks. The LIST chunk says 3 bytes but writes 4, the pad byte RIFF requires after an odd size.
// The data chunk promises `dataBytes` while only `actualBytes` of 0x80 follow, which makes a cut
// file.
std::string Wav(int channels, int bits, int tag, uint32_t rate, uint32_t dataBytes, size_t actualBytes) {
    // The byte rate is rate × channels × bits / 8 and the block size is channels × bits / 8. For
    // stereo 16-bit samples at 1024000 Hz, that is 4096000 bytes a second in blocks of 4.
    std::string fmt = Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * channels * bits / 8, 4) + Le(channels * bits / 8, 2) + Le(bits, 2);
    return "RIFF" + Le(36 + dataBytes, 4) + "WAVE" + "LIST" + Le(3, 4) + std::string("abc\0", 4) + "fmt " + Le(16, 4) + fmt + "data" +
           Le(dataBytes, 4) + std::string(actualBytes, '\x80');
}

TEST(IqInput, EachKindOpensReadsToItsEndAndSaysWhatWasCutShort) {
    Folder dir;
    // The SigMF path has no extension: its two files take ".sigmf-meta" and ".sigmf-data" below.
    const std::string raw = dir.File("capture.cu8"), wav = dir.File("capture.wav"), sigmf = dir.File("capture");
    std::string error, trouble;
    // 2001 bytes are 1000 samples of two bytes plus one stray byte.
    WriteFile(raw, std::string(2 * 1000 + 1, '\x7F'));  // a byte of a sample too many
    // No format is given, yet the 1000 samples expected from 2001 bytes show that two bytes are
    // read per sample.
    auto input = app::OpenIqInput(Iq(raw, "", 1e6, 98e6), error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(ReadAll(*input, trouble), 1000u);
    EXPECT_NE(trouble.find("in the middle of a sample"), std::string::npos) << trouble;

    // The header promises 500 frames of four bytes (stereo, 16-bit, tag 1), but only 300 are
    // present.
    WriteFile(wav, Wav(2, 16, 1, 1024000, 4 * 500, 4 * 300));
    // The rate is 0 because the WAV header supplies 1024000 itself.
    input = app::OpenIqInput(Iq(wav, "", 0, 98e6), error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->Format(), BandSampleFormat::Cs16);
    EXPECT_EQ(input->Rate(), 1024000);
    EXPECT_EQ(ReadAll(*input, trouble), 300u) << "samples before the cut are all read";
    EXPECT_NE(trouble.find("short of the 500 its header promised"), std::string::npos) << trouble;

    // cf32_le takes 8 bytes a sample, so 5600 bytes are exactly 700 samples and nothing is left
    // over.
    WriteFile(sigmf + ".sigmf-meta", app::SigmfMetaText("cf32_le", 2.4e6, 97.5e6, ""));
    WriteFile(sigmf + ".sigmf-data", std::string(8 * 700, '\0'));
    // The recording is opened by its data file with no rate or centre: both must come from the
    // metadata beside it.
    input = app::OpenIqInput(Iq(sigmf + ".sigmf-data", "", 0, 0), error);
    ASSERT_TRUE(input) << error;
    EXPECT_EQ(input->CentreHz(), 97.5e6);
    EXPECT_EQ(ReadAll(*input, trouble), 700u);
    EXPECT_EQ(trouble, "");
}

// Each case must fail to open, giving a reason that names what is wrong or which option to give.
TEST(IqInput, WhatCannotBeDecodedIsRefusedWithItsReason) {
    Folder dir;
    const std::string raw = dir.File("capture.raw"), wav = dir.File("mono.wav"), sigmf = dir.File("lying");
    WriteFile(raw, std::string(64, '\x80'));
    WriteFile(wav, Wav(1, 16, 1, 1024000, 200, 200));
    // The capture starts at sample 1000, but the data file holds only 1998 bytes, which is 999 cu8
    // samples.
    WriteFile(sigmf + ".sigmf-meta", R"({"global":{"core:datatype":"cu8","core:sample_rate":1e6},
        "captures":[{"core:sample_start":1000,"core:frequency":98e6}]})");
    WriteFile(sigmf + ".sigmf-data", std::string(2 * 999, '\x80'));
    // A rate of 200000 is refused as too narrow, and a centre of 150e6 with a 1 MHz span reaches
    // no FM channel. The SigMF cases open the recording by its metadata name and check that a rate
    // or centre given against the metadata is refused.
    const std::pair<app::IqSettings, const char*> refused[] = {
        {Iq(raw, "", 0, 98e6), "carry no rate: give --rate"},
        {Iq(raw, "", 1e6, 0), "give --center"},
        {Iq(raw, "", 200000, 98e6), "too few for a station"},
        {Iq(raw, "", 1e6, 150e6), "holds no part of the FM band"},
        {Iq(wav, "", 0, 98e6), "1 channels; IQ has two"},
        {Iq(wav, "cs16", 0, 98e6), "a WAV file says its own"},
        {Iq(sigmf + ".sigmf-meta", "", 0, 0), "starts at sample 1000, beyond the 999"},
        {Iq(sigmf + ".sigmf-meta", "", 2e6, 0), "says 1000000 samples a second, not 2000000"},
        {Iq(sigmf + ".sigmf-meta", "", 0, 99e6), "says the radio was tuned to 98000000 Hz, not 99000000"},
        {Iq(dir.File("none.sigmf-data"), "", 0, 0), "cannot read the recording's metadata"},
    };
    for (const auto& [settings, why] : refused) {
        // Each case starts with a fresh `error`, so a message left by an earlier case cannot
        // satisfy the find.
        std::string error;
        EXPECT_FALSE(app::OpenIqInput(settings, error)) << settings.name;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace rdstmc
