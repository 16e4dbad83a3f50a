#pragma once

#include "health/core/ClockSources.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace lq::health {

// One SNTP exchange (RFC 4330): the request carries our transmit time, the answer must echo it
// as its originate time, be a server's answer (mode 4) from a synchronised server (stratum 1 to
// 15, no alarm) and come within the timeout. Anything else is no answer.
namespace sntp {
// NTP timestamps: seconds since 1900 in the upper 32 bits, the fraction in the lower.
quint64 toNtp(qint64 unixMs);
qint64 toUnixMs(quint64 ntp);
QByteArray request(quint64 transmit);
// The offset in ms (server minus local) from an answer to a request sent at `t1` and received
// at `t4` (both local ms since the epoch); nothing for an answer that does not count.
std::optional<qint64> offsetFrom(const QByteArray& answer, quint64 sentTransmit, qint64 t1, qint64 t4);
} // namespace sntp

// The offset against the time server the user named ("host" or "host:port", port 123 by
// default); none asked while no server is named, so nothing leaves the machine unasked.
class SntpOffsetSource final : public OffsetSource
{
public:
    explicit SntpOffsetSource(int timeoutMs = 2000) : m_timeoutMs(timeoutMs) {}
    void setServer(const QString& server);
    std::optional<double> offset() override;

private:
    int m_timeoutMs;
    std::mutex m_mutex;
    QString m_server;
};

// The setting: Config.ini's own section "Clock", key "TimeServer"; empty by default.
inline const QString kClockSection = QStringLiteral("Clock");
QString readTimeServer(const QString& configFile);

} // namespace lq::health
