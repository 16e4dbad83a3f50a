/*
 * Measures how far the local clock is from the time server the user named, with one request over
 * UDP. The sntp helpers convert between Unix milliseconds and 64-bit NTP stamps (seconds from 1900
 * in the high half, a binary fraction in the low half). They build the request and check the
 * answer against the stamp it sent. setServer and offset share the name under a mutex, so offset
 * may block on a worker while the name is set from another thread. Each call resolves, sends,
 * waits and closes on its own.
 */
#include "health/core/Sntp.h"

#include "storage/ini/IniStore.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lq::health {

namespace sntp {

namespace {
constexpr qint64 kEraOffsetSecs = 2208988800LL; // 1900-01-01 to 1970-01-01
constexpr int kPacketSize = 48;

quint64 readStamp(const QByteArray& p, int at)
{
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(p.constData()) + at);
}
} // namespace

quint64 toNtp(qint64 unixMs)
{
    const qint64 secs = unixMs / 1000 + kEraOffsetSecs;
    // The millisecond remainder is scaled to a 32-bit fraction: 500 ms gives 0x80000000.
    const quint64 frac = (quint64(unixMs % 1000) << 32) / 1000;
    return (quint64(secs) << 32) | frac;
}

qint64 toUnixMs(quint64 ntp)
{
    const qint64 secs = qint64(ntp >> 32) - kEraOffsetSecs;
    // The fraction times 1000, shifted down, truncates to whole milliseconds: 0x80000000 gives
    // 500.
    const qint64 ms = qint64(((ntp & 0xffffffffULL) * 1000) >> 32);
    return secs * 1000 + ms;
}

QByteArray request(quint64 transmit)
{
    QByteArray p(kPacketSize, '\0');
    p[0] = char((0 << 6) | (4 << 3) | 3); // no leap warning, version 4, client
    // The transmit stamp sits at byte 40; a valid answer echoes it as its originate stamp at byte
    // 24.
    qToBigEndian<quint64>(transmit, reinterpret_cast<uchar*>(p.data()) + 40);
    return p;
}

std::optional<qint64> offsetFrom(const QByteArray& a, quint64 sentTransmit, qint64 t1, qint64 t4)
{
    if (a.size() < kPacketSize)
        return std::nullopt;
    const int leap = (uchar(a[0]) >> 6) & 3;
    const int mode = uchar(a[0]) & 7;
    const int stratum = uchar(a[1]);
    // Only a server answer (mode 4) counts, from a synchronised server (leap not 3) with a stratum
    // of 1 to 15.
    if (mode != 4 || leap == 3 || stratum < 1 || stratum > 15)
        return std::nullopt;
    // An answer to another request (or a forged one) does not echo our transmit time.
    if (readStamp(a, 24) != sentTransmit)
        return std::nullopt;
    const quint64 rx = readStamp(a, 32);
    const quint64 tx = readStamp(a, 40);
    if (rx == 0 || tx == 0)
        return std::nullopt;
    const qint64 t2 = toUnixMs(rx);
    const qint64 t3 = toUnixMs(tx);
    // The usual offset: with t1=1000, t2=1600, t3=1610, t4=1020 it is (600+590)/2 = 595 ms,
    // positive when the server is ahead.
    return ((t2 - t1) + (t3 - t4)) / 2;
}

} // namespace sntp

void SntpOffsetSource::setServer(const QString& server)
{
    std::lock_guard lock(m_mutex);
    m_server = server.trimmed();
}

std::optional<double> SntpOffsetSource::offset()
{
    QString server;
    {
        std::lock_guard lock(m_mutex);
        server = m_server;
    }
    if (server.isEmpty())
        return std::nullopt;
    QString host = server;
    QString port = QStringLiteral("123");
    const int colon = server.lastIndexOf(u':');
    // Only a single colon splits host and port, so "host:123" splits; a name with several colons
    // is used whole, with port 123. A leading colon is not split either.
    if (colon > 0 && server.indexOf(u':') == colon) {
        host = server.left(colon);
        port = server.mid(colon + 1);
    }
    addrinfo hints = {};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only the first address found is tried.
    if (::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<double> result;
    const int fd = ::socket(found->ai_family, SOCK_DGRAM, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
        const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
        const quint64 transmit = sntp::toNtp(t1);
        const QByteArray req = sntp::request(transmit);
        if (::send(fd, req.constData(), size_t(req.size()), 0) == req.size()) {
            // The deadline counts from before the send, so the whole exchange stays within
            // m_timeoutMs.
            const qint64 deadline = t1 + m_timeoutMs;
            // Answers that do not count (garbage, another request's) are skipped until the
            // timeout; the first that counts is taken.
            for (;;) {
                const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
                pollfd pfd{fd, POLLIN, 0};
                // A poll error or a timeout ends the wait with no result.
                if (left <= 0 || ::poll(&pfd, 1, int(left)) <= 0)
                    break;
                // The buffer is larger than a packet; offsetFrom needs at least 48 bytes.
                QByteArray answer(512, '\0');
                const ssize_t n = ::recv(fd, answer.data(), size_t(answer.size()), 0);
                const qint64 t4 = QDateTime::currentMSecsSinceEpoch();
                if (n < 0)
                    break;
                answer.resize(int(n));
                if (const auto off = sntp::offsetFrom(answer, transmit, t1, t4)) {
                    // Milliseconds become seconds, e.g. 595 gives 0.595.
                    result = double(*off) / 1000.0;
                    break;
                }
            }
        }
    }
    // Reached on every path after a successful lookup, so the socket and the address list are
    // always released.
    if (fd >= 0)
        ::close(fd);
    ::freeaddrinfo(found);
    return result;
}

QString readTimeServer(const QString& configFile)
{
    // Trimmed, so a value of only spaces means no time server.
    return ini::readString(configFile, kClockSection, QStringLiteral("TimeServer"), QString()).trimmed();
}

} // namespace lq::health
