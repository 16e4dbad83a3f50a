#pragma once

#include "storage/files/FileLayer.h"

#include <QHash>

#include <fcntl.h>
#include <functional>
#include <utility>

#include <cerrno>

namespace lq::test {

// The system's file calls, with any one of them made to fail on demand: the n-th call of an
// operation fails with the given errno (the call is not made), and writes can be held to a few
// bytes each so a failure lands in the middle of a file.
class FakeFileLayer : public storage::FileLayer
{
public:
    enum Op
    {
        Open,
        Write,
        Fsync,
        Close,
        Truncate,
        Allocate,
        Rename,
        Unlink
    };

    void failAt(Op op, int nth, int err) { m_failures.insert(op, {nth, err}); }
    int calls(Op op) const { return m_calls.value(op); }
    qsizetype maxWriteBytes = 0; // 0: no limit

    int open(const QByteArray& path, int flags, mode_t mode) override
    {
        return failing(Open) ? -1 : FileLayer::open(path, flags, mode);
    }
    ssize_t write(int fd, const char* data, size_t size) override
    {
        if (failing(Write))
            return -1;
        if (maxWriteBytes > 0 && size > size_t(maxWriteBytes))
            size = size_t(maxWriteBytes);
        return FileLayer::write(fd, data, size);
    }
    int fsync(int fd) override { return failing(Fsync) ? -1 : FileLayer::fsync(fd); }
    int close(int fd) override
    {
        // A failing close still releases the descriptor, as the system's does.
        const bool fail = failing(Close);
        const int r = FileLayer::close(fd);
        return fail ? -1 : r;
    }
    int ftruncate(int fd, off_t size) override { return failing(Truncate) ? -1 : FileLayer::ftruncate(fd, size); }
    int allocate(int fd, off_t size) override
    {
        if (failing(Allocate))
            return m_lastErr;
        return FileLayer::allocate(fd, size);
    }
    int rename(const QByteArray& from, const QByteArray& to) override
    {
        return failing(Rename) ? -1 : FileLayer::rename(from, to);
    }
    int unlink(const QByteArray& path) override { return failing(Unlink) ? -1 : FileLayer::unlink(path); }

private:
    struct Failure
    {
        int nth;
        int err;
    };

    bool failing(Op op)
    {
        const int n = ++m_calls[op];
        const auto it = m_failures.constFind(op);
        if (it == m_failures.cend() || it->nth != n)
            return false;
        errno = it->err;
        m_lastErr = it->err;
        return true;
    }

    QHash<Op, Failure> m_failures;
    QHash<Op, int> m_calls;
    int m_lastErr = 0;
};

// The system's file calls, with something done once at the first new file a writer makes
// (after it read the file it is about to replace, before it replaces it): another program's
// step in between.
class HookFileLayer : public storage::FileLayer
{
public:
    explicit HookFileLayer(std::function<void()> hook) : m_hook(std::move(hook)) {}
    int hooksRun() const { return m_runs; }

    int open(const QByteArray& path, int flags, mode_t mode) override
    {
        if ((flags & O_CREAT) && m_runs == 0) {
            ++m_runs;
            m_hook();
        }
        return FileLayer::open(path, flags, mode);
    }

private:
    std::function<void()> m_hook;
    int m_runs = 0;
};

} // namespace lq::test
