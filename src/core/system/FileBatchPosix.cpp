#include "core/system/FileBatch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#ifdef KELMO_HAVE_IO_URING
#include <liburing.h>
#endif

#include "core/Errors.h"
#include "core/system/PosixFile.h"
#include "core/system/SystemFile.h"

// Linux takes many calls in one system call through an io_uring (io_uring(7)), where the
// build found liburing. Without it, for a short list, or where the kernel gives no ring,
// nothing is done here: FileBatch.cpp makes the calls one at a time.
namespace kelmo {

#ifdef KELMO_HAVE_IO_URING
namespace {

// Results no call gave: the call was not made; it was handed to the system, which never said
// what became of it.
constexpr int kNotMade = INT_MIN;
constexpr int kUnknown = INT_MIN + 1;
// Below this many files the calls are made one by one: a ring costs a few calls to set up,
// which a single file dropped on the window need not pay.
constexpr std::size_t kFewestForRing = 16;
constexpr unsigned kRingDepth = 256;

// Calls handed to the kernel through an io_uring, kRingDepth in one system call.
class Ring {
public:
    Ring() : made_(io_uring_queue_init(kRingDepth, &ring_, 0) == 0), ready_(made_) {}
    ~Ring() {
        if (made_) {
            io_uring_queue_exit(&ring_);
        }
    }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Makes `count` calls, `prepare(sqe, i)` setting up the i-th, and leaves in results[i]
    // what it gave (a value, or -errno). A call the ring could not take keeps kNotMade; so
    // does every call after the ring fails (it is not used again). A call taken whose end
    // the ring could not tell is kUnknown: it may have been made.
    template <typename Prepare>
    void run(std::size_t count, std::vector<int>& results, const Prepare& prepare) {
        for (std::size_t first = 0; ready_ && first < count; first += kRingDepth) {
            const std::size_t calls = std::min<std::size_t>(kRingDepth, count - first);
            for (std::size_t i = first; i < first + calls; ++i) {
                io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
                prepare(sqe, i);
                io_uring_sqe_set_data64(sqe, i);
            }
            int submitted;
            do {
                submitted = io_uring_submit(&ring_);
            } while (submitted == -EINTR);
            // Calls not taken are never made: the ring is closed with them still queued. Those
            // taken are the first ones.
            if (submitted != static_cast<int>(calls)) {
                ready_ = false;
            }
            for (int i = 0; i < submitted; ++i) {
                results[first + static_cast<std::size_t>(i)] = kUnknown;
            }
            // Every call taken is waited for: an open it made holds a descriptor.
            for (int reaped = 0; reaped < submitted; ++reaped) {
                io_uring_cqe* cqe = nullptr;
                int waited;
                do {
                    waited = io_uring_wait_cqe(&ring_, &cqe);
                } while (waited == -EINTR);
                if (waited < 0) {
                    ready_ = false;
                    return;
                }
                results[io_uring_cqe_get_data64(cqe)] = cqe->res;
                io_uring_cqe_seen(&ring_, cqe);
            }
        }
    }

    // False once a call failed: the ring is not used again.
    bool ready() const { return ready_; }

private:
    io_uring ring_{};
    bool made_;
    bool ready_;
};

// The ring of the calling thread, made at its first call in one go and kept until the thread
// ends: a batch's lots would otherwise set one up and take it down every few hundred files.
// None where the system gives none; a ring that failed is made anew.
Ring* threadRing() {
    thread_local std::unique_ptr<Ring> ring;
    if (!ring || !ring->ready()) {
        ring = std::make_unique<Ring>();
    }
    return ring->ready() ? ring.get() : nullptr;
}

// What fstat and a read at offset 0 would give of each file the ring opened (opened[i] a
// descriptor): the status asked one file after the other (a statx through the ring would be
// handed to a kernel thread, a switch to it and back for each file), then a read of each
// regular file in one go (a read from a FIFO or a device may wait for data that never comes).
// The heads are kept in memory of the thread's own, until its next call. What the system did
// not give stays unset: the caller asks again.
void readStatusesAndHeads(Ring& ring, const std::vector<int>& opened, std::size_t headSize,
                          std::vector<OpenedFile>& files) {
    thread_local std::vector<std::uint8_t> heads;
    heads.resize(headSize * opened.size());
    for (std::size_t i = 0; i < opened.size(); ++i) {
        struct stat st {};
        if (opened[i] >= 0 && ::fstat(opened[i], &st) == 0) {
            files[i].status = StatusFromStat(st);
        }
    }
    const auto regular = [&](std::size_t i) {
        return files[i].status && files[i].status->isRegular();
    };
    std::vector<int> read(opened.size(), kNotMade);
    ring.run(opened.size(), read, [&](io_uring_sqe* sqe, std::size_t i) {
        if (regular(i)) {
            io_uring_prep_read(sqe, opened[i], heads.data() + headSize * i,
                               static_cast<unsigned>(headSize), 0);
        } else {
            io_uring_prep_nop(sqe);
        }
    });
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (regular(i) && read[i] >= 0) {
            files[i].head.emplace(heads.data() + headSize * i, static_cast<std::size_t>(read[i]));
        }
    }
}

}  // namespace
#endif

void FileBatch::openInOneGo(std::span<const std::string* const> paths, unsigned flags,
                            std::size_t headSize, std::vector<OpenedFile>& files) {
#ifdef KELMO_HAVE_IO_URING
    Ring* ring = paths.size() >= kFewestForRing ? threadRing() : nullptr;
    if (ring == nullptr) {
        return;
    }
    std::vector<int> opened(paths.size(), kNotMade);
    const int posix = PosixOpenFlags(flags);
    ring->run(paths.size(), opened, [&](io_uring_sqe* sqe, std::size_t i) {
        io_uring_prep_openat(sqe, AT_FDCWD, paths[i]->c_str(), posix, 0);
    });
    if (headSize > 0) {
        readStatusesAndHeads(*ring, opened, headSize, files);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (opened[i] >= 0) {
            files[i].file = SystemFile(opened[i], *paths[i]);
        }
    }
#else
    (void)paths, (void)flags, (void)headSize, (void)files;
#endif
}

void FileBatch::closeInOneGo(std::vector<SystemFile>& files,
                             std::vector<std::optional<FileError>>& failures) {
#ifdef KELMO_HAVE_IO_URING
    Ring* ring = files.size() >= kFewestForRing ? threadRing() : nullptr;
    if (ring == nullptr) {
        return;
    }
    std::vector<int> closed(files.size(), kNotMade);
    ring->run(files.size(), closed, [&](io_uring_sqe* sqe, std::size_t i) {
        if (files[i].isOpen()) {
            io_uring_prep_close(sqe, static_cast<int>(files[i].handle_));
        } else {
            io_uring_prep_nop(sqe);
        }
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (closed[i] == kNotMade) {
            continue;
        }
        // Closed by the ring, whatever it said: as SystemFile::close does, never close it twice
        // (the number may be another file's by now). A close whose end is not known is a failure.
        files[i].handle_ = SystemFile::kClosed;
        if (closed[i] == kUnknown) {
            failures[i] = FileError::fromErrno(EIO, files[i].path());
        } else if (closed[i] < 0 && closed[i] != -EINTR) {
            failures[i] = FileError::fromErrno(-closed[i], files[i].path());
        }
    }
#else
    (void)files, (void)failures;
#endif
}

void FileBatch::transferInOneGo(std::span<FileTransfer> transfers, std::vector<bool>& made) {
#ifdef KELMO_HAVE_IO_URING
    // Only the reads: a buffered write through a ring is handed to a kernel thread on the file
    // systems measured here, a switch there and back for each, which costs more than a call
    // of its own. A read of what the page cache holds is made at once.
    const auto reads = static_cast<std::size_t>(std::count_if(
        transfers.begin(), transfers.end(), [](const FileTransfer& t) { return !t.write; }));
    Ring* ring = reads >= kFewestForRing ? threadRing() : nullptr;
    if (ring == nullptr) {
        return;
    }
    std::vector<std::size_t> which;  // the transfers handed to the ring
    which.reserve(reads);
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        if (!transfers[i].write) {
            which.push_back(i);
        }
    }
    std::vector<int> results(which.size(), kNotMade);
    ring->run(which.size(), results, [&](io_uring_sqe* sqe, std::size_t k) {
        const FileTransfer& t = transfers[which[k]];
        io_uring_prep_read(sqe, static_cast<int>(t.file->handle_), t.data,
                           static_cast<unsigned>(t.size), static_cast<__u64>(t.offset));
    });
    for (std::size_t k = 0; k < which.size(); ++k) {
        const std::size_t i = which[k];
        FileTransfer& t = transfers[i];
        const int result = results[k];
        // A read not made or interrupted is made again one call at a time, which finishes or
        // says why not; one whose end the ring could not tell is a failure.
        if (result == kNotMade || result == -EINTR || result == -EAGAIN) {
            continue;
        }
        made[i] = true;
        if (result == kUnknown) {
            t.failure = FileError::fromErrno(EIO, t.file->path());
        } else if (result < 0) {
            t.failure = FileError::fromErrno(-result, t.file->path());
        } else {
            t.done = static_cast<std::size_t>(result);
        }
    }
#else
    (void)transfers, (void)made;
#endif
}

}  // namespace kelmo
