#pragma once
// The data of the RMC transfer in progress. Kept in memory, or, once given a
// spool file, written there as they arrive: the preloaded stand-in lives in
// the process it serves, and its memory must not grow with the document the
// way a real RMC's (another machine) never shows in the host's.

#include <cstdio>
#include <string>
#include <unistd.h>

class qroRmcPayload {
public:
    qroRmcPayload() = default;
    qroRmcPayload(const qroRmcPayload&) = delete;
    qroRmcPayload& operator=(const qroRmcPayload&) = delete;
    ~qroRmcPayload() {
        if (spool_)
            fclose(spool_);
    }

    // Takes the file (opened for reading and writing) over; later data go there.
    void spoolTo(FILE* file) {
        clear();
        if (spool_)
            fclose(spool_);
        spool_ = file;
    }

    // False when the spool could not take the bytes (they are then lost).
    bool append(const char* p, size_t n) {
        if (n == 0)
            return true;
        size_ += n;
        last_ = p[n - 1];
        if (!spool_) {
            memory_.append(p, n);
            return true;
        }
        return fwrite(p, 1, n, spool_) == n;
    }

    void clear() {
        size_ = 0;
        last_ = 0;
        std::string().swap(memory_);
        if (spool_) {
            fflush(spool_);
            if (ftruncate(fileno(spool_), 0) != 0)
                perror("rmc payload spool");
            rewind(spool_);
        }
    }

    size_t size() const { return size_; }
    char back() const { return last_; }

    // The first n bytes in order, handed to piece(const char*, size_t) in
    // one or more parts; false when the spool could not give them all.
    template <typename Piece> bool read(size_t n, Piece piece) {
        if (n > size_)
            return false;
        if (!spool_) {
            piece(memory_.data(), n);
            return true;
        }
        if (fflush(spool_) != 0)
            return false;
        char buffer[4096];
        for (off_t at = 0; n > 0;) {
            ssize_t got = pread(fileno(spool_), buffer, n < sizeof buffer ? n : sizeof buffer, at);
            if (got <= 0)
                return false;
            piece(buffer, static_cast<size_t>(got));
            at += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    FILE* spool_ = nullptr;
    std::string memory_;
    size_t size_ = 0;
    char last_ = 0;
};
