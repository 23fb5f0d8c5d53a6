// Bytes as a program reads a stream of samples: from a file, from standard
// input, or from the output of a program it runs (rtl_fm), read so that a
// stop request ends a wait at once, and the program run ends with the
// stream. One implementation per system, chosen by the build.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace rdstmc::app {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to `size` bytes: how many, 0 at the end of the stream, or
    // when `stop` was set while it waited.
    virtual size_t Read(void* bytes, size_t size, const std::atomic<bool>& stop) = 0;
    // Why the stream ended, if not simply at its end: a read error, or what
    // the program run said before it quit. "" otherwise.
    virtual std::string Trouble() const = 0;
};

// A file, or standard input for "-"; null, with why, when it cannot be read.
std::unique_ptr<ByteStream> OpenFileStream(const std::string& name, std::string& error);

// The standard output of `argv` run as a program found on PATH; what it
// writes to its standard error is kept for Trouble. Null, with why, when it
// cannot be started. The program is ended (asked, then made to) when the
// stream is destroyed.
std::unique_ptr<ByteStream> StartProgramStream(const std::vector<std::string>& argv, std::string& error);

}  // namespace rdstmc::app
