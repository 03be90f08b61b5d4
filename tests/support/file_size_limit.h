#pragma once
// Makes every write of this process beyond `bytes` into a file fail (EFBIG),
// as a full disk would, for root too; restores the limit when it goes.
// Windows has no per-process file size limit: there FILE_SIZE_LIMIT is 0 and
// the tests leave out the cases that need one.

#include <QtGlobal>

namespace orvantis::test {}

#ifdef Q_OS_WIN
#define FILE_SIZE_LIMIT 0
#else
#define FILE_SIZE_LIMIT 1

#include <csignal>
#include <sys/resource.h>

namespace orvantis::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        _signal = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        getrlimit(RLIMIT_FSIZE, &_previous);
        rlimit limit = _previous;
        limit.rlim_cur = bytes;
        _active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return _active; }

private:
    rlimit _previous{};
    void (*_signal)(int) = nullptr;
    bool _active = false;
};

}  // namespace orvantis::test

#endif
