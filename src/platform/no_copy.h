// A base for the objects that hold a system resource (a lock, a thread, an
// event): one owner each, never copied.
#pragma once

namespace rdstmc::platform {

class NoCopy {
protected:
    NoCopy() = default;
    ~NoCopy() = default;
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;
};

}  // namespace rdstmc::platform
