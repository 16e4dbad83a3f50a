/*
 * Forwards each call of the writer's interface straight to the system call of the same name. It
 * also keeps the process-wide pointer to the layer in use, which ScopedFileLayer swaps and
 * restores.
 */
#include "storage/files/FileLayer.h"

#include <fcntl.h>
#include <unistd.h>

namespace lq::storage {
namespace {

FileLayer g_system;
FileLayer* g_current = &g_system;

} // namespace

int FileLayer::open(const QByteArray& path, int flags, mode_t mode)
{
    // O_CLOEXEC is added to every open, so descriptors never pass into programs this process
    // starts.
    return ::open(path.constData(), flags | O_CLOEXEC, mode);
}

ssize_t FileLayer::write(int fd, const char* data, size_t size)
{
    return ::write(fd, data, size);
}

int FileLayer::fsync(int fd)
{
    return ::fsync(fd);
}

int FileLayer::close(int fd)
{
    return ::close(fd);
}

int FileLayer::ftruncate(int fd, off_t size)
{
    return ::ftruncate(fd, size);
}

int FileLayer::allocate(int fd, off_t size)
{
    return ::posix_fallocate(fd, 0, size);
}

int FileLayer::rename(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData());
}

int FileLayer::unlink(const QByteArray& path)
{
    return ::unlink(path.constData());
}

FileLayer& fileLayer()
{
    return *g_current;
}

ScopedFileLayer::ScopedFileLayer(FileLayer& layer) : m_previous(g_current)
{
    g_current = &layer;
}

ScopedFileLayer::~ScopedFileLayer()
{
    // Restores the layer it replaced, so nested installers unwind in reverse order.
    g_current = m_previous;
}

} // namespace lq::storage
