// The process's standard output and error, written through buffers that
// keep the first failed write: a full disk or a closed stream must end the
// command with an error, never with a success and a truncated file.
#pragma once

#include <array>
#include <streambuf>
#include <string>

namespace corvane::cli::output {

// Writes to a file descriptor, and keeps the `errno` of the first failure;
// after one, nothing more is written.
class FdBuffer : public std::streambuf {
public:
    explicit FdBuffer(int fd);
    FdBuffer(const FdBuffer&) = delete;
    FdBuffer& operator=(const FdBuffer&) = delete;
    ~FdBuffer() override;

    // 0 while every write has succeeded.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool drain();
    bool write_all(const char* s, std::size_t n);

    int fd_;
    int error_ = 0;
    std::array<char, 1 << 16> buffer_;
};

// Gives each closed standard descriptor (0, 1, 2) a stand-in that refuses
// writes and reads, so that a file the command opens later cannot take its
// number and receive its output, and writing to it still fails.
void hold_closed_standard_fds();

// `No space left on device (os error 28)`, as rustc words it.
std::string os_error(int code);

} // namespace corvane::cli::output
