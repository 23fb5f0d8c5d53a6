/*
 * Decodes a whole multiplex input into either a hexadecimal group listing or a log-format
 * recording, counting the groups written. ConvertMpx reads the input in fixed chunks and sets the
 * writer's stamp from the samples read before each chunk. It then feeds the chunk to the decoder,
 * whose group callback, Writer::OnGroup, appends each group to the output.
 */
#include "mpx_convert.h"

#include <array>
#include <cstdio>

#include <rdstmc_mpx.h>

#include "converter.h"
#include "recording.h"
#include "sentences.h"

namespace rdstmc::app {
namespace {

struct Writer {
    MpxConversion& c;
    bool hex;
    int32_t stamp = convert::kFirstStamp;

    static void OnGroup(void* context, const MpxGroup& g) {
        auto* self = static_cast<Writer*>(context);
        const bool whole = WholeGroup(g);
        if (self->hex) {
            char line[24];
            char* at = line;
            for (int b = 0; b < 4; ++b) {
                if (g.states[b] == MpxBlockState::Lost) {
                    // Each block takes at most five characters plus the terminator, within the six
                    // allowed. The full line is 19 characters, so it fits in 24.
                    at += std::snprintf(at, 6, "----%s", b < 3 ? " " : "");
                } else {
                    at += std::snprintf(at, 6, "%04X%s", g.blocks[b], b < 3 ? " " : "");
                }
            }
            self->c.out.append(line, static_cast<size_t>(at - line)).append("\r\n");
        } else if (whole) {
            // A recording holds what a module sends: whole groups only.
            char sentence[kGroupSentenceSize];
            const size_t n = WriteGroupSentence(g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3], sentence);
            AppendLogRecord(self->c.out, self->stamp, std::string_view(sentence, n));
        } else {
            // In recording mode a group with a lost block is neither written nor counted.
            return;
        }
        ++self->c.groups;
        self->c.whole += whole;
    }
};

}  // namespace

MpxConversion ConvertMpx(MpxInput& input, bool hex, int wire) {
    MpxConversion c;
    MpxDecoder decoder(input.Rate());
    Writer writer{c, hex};
    decoder.OnGroup(&Writer::OnGroup, &writer);
    // The stop flag is never set, so reading goes on until the input itself ends.
    const std::atomic<bool> never{false};
    // Small enough that a group's stamp is its time within a few milliseconds.
    std::array<float, 1024> chunk{};
    uint64_t samples = 0;
    double nextReport = 0;
    for (;;) {
        const size_t n = input.Read(chunk.data(), chunk.size(), never);
        if (n == 0) break;
        // The stamp is milliseconds from the first sample of the chunk. At 171000 samples a
        // second, 171000 samples read give kFirstStamp + 1000.
        writer.stamp = convert::kFirstStamp + static_cast<int32_t>(static_cast<double>(samples) * 1000 / input.Rate());
        // A tuning report goes out at sample 0 and then once per second of samples, before the
        // chunk that crosses each mark.
        if (!hex && static_cast<double>(samples) >= nextReport) {
            AppendLogRecord(c.out, writer.stamp, TuningSentence(wire, MpxQuality(decoder.BlockErrorRate())));
            nextReport += input.Rate();
        }
        decoder.Process(chunk.data(), n);
        samples += n;
    }
    c.trouble = input.Trouble();
    c.pilot = decoder.PilotLocked();
    return c;
}

}  // namespace rdstmc::app
