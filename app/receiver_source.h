// What every source has: the receiver it reads into, and a voice for what
// it does and, when asked, for each step.
#pragma once
#include <string>
#include <utility>

#include "source.h"

namespace rdstmc::app {

class ReceiverSource : public Source {
protected:
    ReceiverSource(Receiver& receiver, bool tellSteps, Note note)
        : receiver_(receiver), tellSteps_(tellSteps), note_(std::move(note)) {}
    void Step(const std::string& what) const {
        if (tellSteps_) note_(what);
    }

    Receiver& receiver_;
    const bool tellSteps_;
    const Note note_;
};

// The source of the FM multiplex `settings` name (a file, standard input,
// or rtl_fm run on a frequency).
std::unique_ptr<Source> MakeMpxSource(Receiver& receiver, const SourceSettings& settings, Note note);

}  // namespace rdstmc::app
