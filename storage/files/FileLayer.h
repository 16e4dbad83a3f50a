#pragma once

#include <QByteArray>

#include <sys/types.h>

// The few system calls the store's writer makes, behind one interface, so tests can make any
// one of them fail (a full disk at the third write, a sync that reports an I/O error, a folder
// that refuses new files) without a real broken disk. Each call returns what the system call
// returns and leaves errno set on failure. The scoped installer of a layer lives beside it: it is
// the only way a layer is swapped, and the two are never used apart.
namespace lq::storage {

class FileLayer
{
public:
    virtual ~FileLayer() = default;
    virtual int open(const QByteArray& path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const char* data, size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int ftruncate(int fd, off_t size);
    // Reserves space up to `size` bytes; 0 on success, an errno value otherwise (as
    // posix_fallocate does; it does not set errno).
    virtual int allocate(int fd, off_t size);
    virtual int rename(const QByteArray& from, const QByteArray& to);
    virtual int unlink(const QByteArray& path);
};

// The layer in use: the system's unless a test installed another.
FileLayer& fileLayer();
// Installs a layer (owned by the caller) for the life of the object, then restores the one
// before.
class ScopedFileLayer
{
public:
    explicit ScopedFileLayer(FileLayer& layer);
    ~ScopedFileLayer();
    ScopedFileLayer(const ScopedFileLayer&) = delete;
    ScopedFileLayer& operator=(const ScopedFileLayer&) = delete;

private:
    FileLayer* m_previous;
};

} // namespace lq::storage
