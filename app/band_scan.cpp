/*
 * Gathers what each station's whole groups say, one record per frequency. The band decoder calls
 * TakeGroup for every group it finds; TakeGroup keeps an RDS decoder and a TMC decoder per
 * frequency in a map and copies their state into that frequency's ScannedStation after each group.
 * Process only passes samples on, so Stations shows whatever has been decoded so far, lowest
 * frequency first as the map orders it. ScanTable turns those records into fixed-width text lines.
 */
#include "band_scan.h"

#include <cstdio>

#include "mpx_input.h"

namespace rdstmc::app {

BandScan::BandScan(double sampleRate, double centreHz) : decoder_(sampleRate, centreHz) {
    // The decoder calls back with `this` as context, so the object must stay where it is while
    // samples are processed; copying is deleted.
    decoder_.OnGroup(&BandScan::TakeGroup, this);
}

void BandScan::Process(BandSampleFormat format, const unsigned char* samples, size_t count) {
    decoder_.Process(format, samples, count);
}

void BandScan::TakeGroup(void* context, double hz, const MpxGroup& g) {
    // Groups that WholeGroup rejects are dropped before the map is touched, so a frequency is
    // listed only after its first whole group.
    if (!WholeGroup(g)) return;
    auto* self = static_cast<BandScan*>(context);
    Heard& heard = self->heard_[hz];
    ScannedStation& s = heard.station;
    s.hz = hz;
    ++s.groups;
    heard.rds.Feed(g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]);
    const RdsState& rds = heard.rds.State();
    s.pi = rds.pi;
    s.name = rds.serviceName;
    s.programmeType = rds.programmeType;
    // The service is taken only from system information, and a negative part keeps the value heard
    // before, so a service once heard stays.
    if (heard.tmc.FeedBlocks(g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]) == TmcDecoder::Result::SystemInfo) {
        const TmcSystemInfo& system = heard.tmc.SystemInfo();
        if (system.ltn >= 0) s.ltn = system.ltn;
        if (system.sid >= 0) s.sid = system.sid;
    }
    // Only the level is kept; lost and pilot just fill StationState's outputs.
    double lost = 1;
    bool pilot = false;
    self->decoder_.StationState(hz, lost, pilot, s.levelDb);
}

std::vector<ScannedStation> BandScan::Stations() const {
    std::vector<ScannedStation> stations;
    for (const auto& [hz, heard] : heard_) stations.push_back(heard.station);
    return stations;
}

std::string ScanTable(const std::vector<ScannedStation>& stations) {
    std::string table = "   MHz  PI    name      programme type          TMC service      level\n";
    for (const ScannedStation& s : stations) {
        char pi[16] = "----", tmc[48] = "-";
        if (s.pi >= 0) std::snprintf(pi, sizeof pi, "%04X", static_cast<unsigned>(s.pi) & 0xFFFF);
        if (s.ltn >= 0 || s.sid >= 0) {
            const std::string ltn = s.ltn >= 0 ? std::to_string(s.ltn) : "?", sid = s.sid >= 0 ? std::to_string(s.sid) : "?";
            std::snprintf(tmc, sizeof tmc, "LTN %s, SID %s", ltn.c_str(), sid.c_str());
        }
        const char* type = s.programmeType >= 0 ? RdsProgrammeTypeName(s.programmeType, false) : "";
        std::string name = s.name;
        for (char& c : name) {
            // Control characters in a partly received name become '?' so they cannot break the
            // table's line.
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        }
        char line[160];
        // The name and type are padded and cut to their columns; a station with no type yet prints
        // -1 and an empty type.
        std::snprintf(line, sizeof line, "%6.1f  %-4s  %-8.8s  %2d %-20.20s  %-15s  %5.1f dBFS\n", s.hz / 1e6, pi, name.c_str(),
                      s.programmeType, type ? type : "", tmc, s.levelDb);
        table += line;
    }
    return table;
}

}  // namespace rdstmc::app
