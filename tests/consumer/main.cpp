// Uses only the installed headers and library: exits 0 when the exported
// interface links and answers as documented with nothing open.
#include <rdstmc.h>
#include <rdstmc_receiver.h>

class Status : public ITmcStatusListener {
public:
    void OnStatusChanged(const TmcStatus&) override {}
};

int main() {
    Status s;
    if (!Connect(&s) || !Disconnect(&s)) return 1;
    int f = 0;
    if (TmcGetTunerFrequency(f) || TmcIsOpen() || TmcClose()) return 2;
    if (TmcOpen("/dev/rdstmc-consumer-missing", 9600)) return 3;
    if (TmcGetStatus() != TmcStatusOpenFailed) return 4;
    // A receiver of its own, as a C++ object, beside the default one.
    rdstmc::Receiver own;
    if (!own.Connect(&s) || own.IsOpen() || own.Open("/dev/rdstmc-consumer-missing", 9600)) return 5;
    return own.LastError() == TmcErrorNotFound && own.Disconnect(&s) ? 0 : 6;
}
