// What a capture of the band holds, station by station: its PI, name,
// programme type, TMC service and level, gathered from every station's
// groups as the capture is decoded. A pure function of the samples handed
// in, so the same serves a recording and each dwell of a live scan.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <rdstmc_band.h>
#include <rdstmc_rds.h>
#include <rdstmc_tmc.h>

namespace rdstmc::app {

struct ScannedStation {
    double hz = 0;
    int pi = -1;             // -1: no group whole yet
    std::string name;        // as far as it came
    int programmeType = -1;
    int ltn = -1, sid = -1;  // its TMC service; -1: none heard
    double levelDb = 0;      // in its channel, dB of full scale
    unsigned long groups = 0;  // whole ones
};

class BandScan {
public:
    // A capture of `sampleRate` complex samples a second tuned to `centreHz`.
    BandScan(double sampleRate, double centreHz);
    BandScan(const BandScan&) = delete;
    BandScan& operator=(const BandScan&) = delete;

    void Process(BandSampleFormat format, const unsigned char* samples, size_t count);
    // The stations heard so far, lowest first.
    std::vector<ScannedStation> Stations() const;

private:
    struct Heard {
        RdsDecoder rds;
        TmcDecoder tmc;
        ScannedStation station;
    };
    static void TakeGroup(void* context, double hz, const MpxGroup& group);

    BandDecoder decoder_;
    std::map<double, Heard> heard_;
};

// The stations as a table for a person, a line each.
std::string ScanTable(const std::vector<ScannedStation>& stations);

}  // namespace rdstmc::app
