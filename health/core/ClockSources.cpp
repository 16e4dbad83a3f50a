/*
 * Implements the real clock sources behind ClockState: the kernel's state read through adjtimex,
 * timedated's NTPSynchronized property read over the system D-Bus, and probeClock, which gathers
 * whichever sources it is given. It also provides the boot-time clock in milliseconds that feeds
 * the step watch.
 */
#include "health/core/ClockSources.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>

#include <sys/timex.h>
#include <time.h>

namespace lq::health {

std::optional<KernelClock> AdjtimexClockSource::read()
{
    struct timex tx = {};
    tx.modes = 0; // read only
    // adjtimex returns the clock state, or -1 on failure. TIME_ERROR, or STA_UNSYNC in the status
    // bits, counts as unsynchronised.
    const int state = ::adjtimex(&tx);
    if (state < 0)
        return std::nullopt;
    KernelClock k;
    k.synchronised = state != TIME_ERROR && !(tx.status & STA_UNSYNC);
    k.estErrorUs = tx.esterror;
    k.maxErrorUs = tx.maxerror;
    return k;
}

std::optional<bool> TimedatedSource::ntpSynchronized()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.timedate1") << QStringLiteral("NTPSynchronized");
    // Short: timedated is started on demand and a machine without it must not hold the check up.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    // An error reply, a timeout or a reply with no arguments gives no answer rather than false.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps the value in a D-Bus variant, which has to be unwrapped before the bool
    // can be read.
    const QVariant v = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    if (!v.isValid())
        return std::nullopt;
    return v.toBool();
}

ClockState probeClock(KernelClockSource* kernel, NtpSyncSource* ntp, OffsetSource* offset)
{
    ClockState s;
    // A null source leaves its field empty; startNote, for example, passes only the kernel source.
    if (kernel)
        s.kernel = kernel->read();
    if (ntp)
        s.ntpSynchronized = ntp->ntpSynchronized();
    if (offset)
        s.offsetSeconds = offset->offset();
    // The time is taken after every source has been read, so it marks the end of a possibly
    // blocking probe.
    s.checkedAt = QDateTime::currentDateTime();
    return s;
}

qint64 steadyMsecs()
{
    struct timespec ts = {};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    // Nanoseconds are truncated to whole milliseconds: 12 s plus 345678901 ns gives 12345 ms.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace lq::health
