#pragma once

#include "health/core/Status.h"
#include "storage/files/ProgramFolder.h"

#include <functional>

namespace lq::health {

class KernelClockSource;
class NtpSyncSource;
class OffsetSource;
class SnapcastSource;
class SoundSource;

// Looks at the single-instance lock without taking it (taking it, even for a moment, could
// turn a ringer starting just then away): the lock's process id, whether that process lives,
// and the holder's record beside the lock. Unknown when the lock file exists but cannot be read.
std::optional<RingerInfo> probeRinger(const QString& lockFilePath);

// The sink chosen for the bells: Config.ini's own section "Output", key "Sink"; empty for the
// sound server's default.
inline const QString kOutputSection = QStringLiteral("Output");
QString readChosenSink(const QString& configFile);
bool writeChosenSink(const QString& configFile, const QString& sink);

struct StatusSources
{
    QString lockFilePath;
    KernelClockSource* kernel = nullptr;
    NtpSyncSource* ntp = nullptr;
    OffsetSource* offset = nullptr;
    SoundSource* sound = nullptr;
    SnapcastSource* snapcast = nullptr; // asked only when an output names a Snapcast stream
    // Waits that many milliseconds (the real sleep in lingquanctl, a note in tests). With one,
    // a status asked just before a bell reads the sound server only once the bell has started:
    // a new client then is one more thing for the server to do while it starts the bell's stream.
    std::function<void(int ms)> wait;
};

// A status asked within this long before a bell waits for it, and until this long after it.
constexpr int kStatusQuietBeforeMs = 1500;
constexpr int kStatusQuietAfterMs = 300;

// Everything lingquanctl status reports, read now from the data folder, the journal, the lock
// and the sources.
StatusInput gatherStatus(const ProgramFolder& folder, const QDateTime& now, const StatusSources& sources);

} // namespace lq::health
