/*
 * Take copies bytes in, at most Room() at a time, after any carried partial sentence. Received
 * hands the filled span, carried bytes first, to SplitSentences with the sink.
 */
#include "receiver/intake.h"

#include <cstring>

namespace rdstmc {

void Intake::Received(size_t count, SentenceSink sink, void* context) {
    SplitSentences(buffer_, buffer_ + carried_ + count, carried_, sink, context);
}

void Intake::Take(const char* bytes, size_t count, SentenceSink sink, void* context) {
    while (count > 0) {
        const size_t piece = count < Room() ? count : Room();
        std::memcpy(Space(), bytes, piece);
        Received(piece, sink, context);
        bytes += piece;
        count -= piece;
    }
}

}  // namespace rdstmc
