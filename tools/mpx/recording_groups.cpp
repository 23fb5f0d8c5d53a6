/*
 * Reads a recording in any form the converter accepts and appends each sentence that parses as an
 * RDS group as its four blocks, skipping the rest; it fails, with the reason in error, when the
 * recording can't be read or yields no group.
 */
#include "recording_groups.h"

#include <rdstmc_ext.h>

#include "replay_source.h"

namespace rdstmc::mpx {

bool ReadRecordingGroups(const std::string& path, std::vector<Group>& groups, std::string& error) {
    std::vector<app::RecordedSentence> records;
    if (!app::ReadAnyRecording(path, records, error)) return false;
    for (const app::RecordedSentence& r : records) {
        TmcRdsGroup g;
        if (TmcReadGroupSentence(r.sentence.data(), r.sentence.size(), g)) {
            groups.push_back({{g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]}});
        }
    }
    if (groups.empty()) error = path + " holds no RDS group";
    return !groups.empty();
}

}  // namespace rdstmc::mpx
