#include "report/output.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::cli::output {

FdBuffer::FdBuffer(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

// The command flushes and checks before it ends; this only keeps what is
// still buffered from being lost when it does not.
FdBuffer::~FdBuffer() { drain(); }

bool FdBuffer::write_all(const char* s, std::size_t n) {
    while (n > 0 && error_ == 0) {
        ssize_t written = ::write(fd_, s, n);
        if (written > 0) {
            s += written;
            n -= std::size_t(written);
        } else if (written < 0 && errno != EINTR) {
            error_ = errno;
        } else if (written == 0) {
            error_ = EIO;
        }
    }
    return error_ == 0;
}

bool FdBuffer::drain() {
    std::size_t pending = std::size_t(pptr() - pbase());
    bool ok = write_all(pbase(), pending);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

FdBuffer::int_type FdBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FdBuffer::xsputn(const char* s, std::streamsize n) {
    if (error_ != 0) return 0;
    std::size_t room = std::size_t(epptr() - pptr());
    if (std::size_t(n) <= room) {
        std::memcpy(pptr(), s, std::size_t(n));
        pbump(int(n));
        return n;
    }
    // Too long for what is left: out with the buffer, then with the text.
    if (!drain() || !write_all(s, std::size_t(n))) return 0;
    return n;
}

int FdBuffer::sync() { return drain() ? 0 : -1; }

void hold_closed_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is `fd` itself. Opened for the direction
        // the stream is not used in, it makes every use of it fail as the
        // closed descriptor would have.
        int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) close(held);
    }
}

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

} // namespace corvane::cli::output
