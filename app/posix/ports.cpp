/*
 * Lists the serial devices a receiver might be on and turns failures to open one into advice.
 * ListPorts first prints each link under serial/by-id with the device it resolves to. It then
 * gathers the ttyUSB, ttyACM and ttyS entries of the device directory, orders USB adapters first
 * and probes each with Usability, leaving out those that answer with no hardware. Entries supplies
 * naturally ordered names. OwningGroup names the group to join, both in the probe's text and in
 * SystemPortAdvice. The count returned covers only the probed devices printed, not the stable
 * names.
 */
#include "ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port_advice.h"

namespace rdstmc::app {
namespace {

// Returns every name in `dir` except those starting with '.', which also drops "." and ".."; a
// directory that cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    // ttyS2 before ttyS10: by prefix, then by number.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const size_t da = a.find_first_of("0123456789"), db = b.find_first_of("0123456789");
        // When the prefixes differ or either name has no digit, plain string order decides;
        // otherwise atol compares the numbers after the shared prefix, e.g. "ttyS2" and "ttyS10"
        // both give a prefix length of 4, then 2 < 10.
        if (a.compare(0, da, b, 0, db) != 0 || da == std::string::npos || db == std::string::npos) return a < b;
        return std::atol(a.c_str() + da) < std::atol(b.c_str() + db);
    });
    return names;
}

// rfind starting at position 0 can only match at the very start, so this is a prefix test.
bool HasPrefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Where the devices are; tests point it at a directory of their own.
std::string DeviceDir() {
    // An empty variable counts as unset.
    const char* dir = std::getenv("RDSTMC_DEVICE_DIR");
    return dir && *dir ? dir : "/dev";
}

// The group that owns the device, which a user joins to be allowed it.
std::string OwningGroup(const std::string& path) {
    struct stat st;
    // Falls back to "dialout" when either stat or the group lookup fails.
    const group* g = stat(path.c_str(), &st) == 0 ? getgrgid(st.st_gid) : nullptr;
    return g ? g->gr_name : "dialout";
}

// Whether this user can open the device, in words; "" when it has no
// hardware behind it (the kernel lists ttyS0-31 whether or not UARTs exist).
std::string Usability(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on modem lines, and O_NOCTTY keeps the port from becoming
    // this process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved at once because OwningGroup's stat and getgrgid may overwrite it.
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            const std::string owner = OwningGroup(path);
            return "no permission: join the '" + owner + "' group (sudo usermod -aG " + owner +
                   " $USER, then log in again)";
        }
        if (error == EBUSY) return "in use by another program";
        // These errors mean no hardware answers, so the empty result makes ListPorts skip the
        // entry.
        if (error == EIO || error == ENXIO || error == ENODEV) return "";
        return std::strerror(error);
    }
    serial_struct info;
    // A port is treated as phantom only when TIOCGSERIAL works and reports PORT_UNKNOWN; if the
    // ioctl fails, the device counts as openable.
    const bool phantom = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
    close(fd);
    return phantom ? "" : "can be opened";
}

}  // namespace

int ListPorts(std::FILE* out) {
    const std::string deviceDir = DeviceDir();
    int listed = 0;
    const std::string byId = deviceDir + "/serial/by-id";
    // Without a by-id directory the list is empty and no heading is printed.
    const std::vector<std::string> stable = Entries(byId);
    if (!stable.empty()) std::fprintf(out, "Stable names (they stay the same in any USB socket):\n");
    for (const std::string& name : stable) {
        const std::string path = byId + "/" + name;
        char target[PATH_MAX];
        // realpath follows the link; a dangling link gives null and prints "(missing)".
        const char* resolved = realpath(path.c_str(), target);
        std::fprintf(out, "  %s\n      -> %s\n", path.c_str(), resolved ? resolved : "(missing)");
    }
    std::vector<std::string> devices;
    for (const std::string& name : Entries(deviceDir)) {
        if (HasPrefix(name, "ttyUSB") || HasPrefix(name, "ttyACM") || HasPrefix(name, "ttyS")) devices.push_back(name);
    }
    // USB adapters first: a receiver is most likely there.
    const auto rank = [](const std::string& n) { return HasPrefix(n, "ttyUSB") ? 0 : HasPrefix(n, "ttyACM") ? 1 : 2; };
    // stable_sort keeps the natural order from Entries within each rank, so ttyUSB0 still precedes
    // ttyUSB1.
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    bool headed = false;
    for (const std::string& name : devices) {
        const std::string path = deviceDir + "/" + name;
        const std::string state = Usability(path);
        if (state.empty()) continue;
        if (!headed) std::fprintf(out, "Serial devices:\n");
        headed = true;
        std::fprintf(out, "  %-16s %s\n", path.c_str(), state.c_str());
        ++listed;
    }
    // This hint also appears when stable names were printed but no device passed the probe.
    if (listed == 0) {
        std::fprintf(out, "No serial device found. Plug the receiver in: USB adapters appear as %s/ttyUSB* or %s/ttyACM*.\n",
                     deviceDir.c_str(), deviceDir.c_str());
    }
    return listed;
}

// Turns an open failure into one line of advice; any other error gives an empty string. The
// not-found text names /dev, not DeviceDir.
std::string SystemPortAdvice(const std::string& device, TmcError why) {
    switch (why) {
        case TmcErrorNotFound:
            return device + ": no such device. Is the receiver plugged in? USB adapters appear as "
                            "/dev/ttyUSB* or /dev/ttyACM*; stable names are under /dev/serial/by-id/.";
        case TmcErrorPermissionDenied: {
            // The group is looked up on the path as given, so a by-id link resolves through stat
            // to the device's own group.
            const std::string owner = OwningGroup(device);
            return device + ": permission denied. Add yourself to the '" + owner +
                   "' group (sudo usermod -aG " + owner + " $USER), then log in again.";
        }
        case TmcErrorNotADevice: return device + ": not a serial device.";
        default: return {};
    }
}

}  // namespace rdstmc::app
