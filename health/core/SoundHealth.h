#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lq::health {

// One output of the sound server.
struct SinkInfo
{
    QString name;        // the server's name, what a setting stores
    QString description; // what people read
    bool muted = false;
    int volumePercent = 0; // the loudest channel, 100 = the sink's normal level
    bool operator==(const SinkInfo&) const = default;
};

// What the sound server said at one moment.
struct SoundState
{
    bool server = false;
    QString defaultSink;
    QList<SinkInfo> sinks;
    bool operator==(const SoundState&) const = default;

    const SinkInfo* sink(const QString& name) const;
    // The sink the bells go to: the chosen one when the server has it, else the default.
    const SinkInfo* outputFor(const QString& chosen) const;
};

// Below this the bells are taken to be too quiet to hear.
inline constexpr int kQuietVolumePercent = 10;

// What is wrong with the output the bells go to, in the journal's words: "no sound server",
// "muted", "volume 5 %", "chosen output NAME missing, default used"; empty when nothing is.
QStringList soundProblems(const SoundState& state, const QString& chosen = {});
// Whether a problem makes the bells unheard for sure (no server) rather than likely too quiet.
bool soundCritical(const SoundState& state);
// The status bar's warning: "无声音服务", "输出已静音", "音量 5 %"; empty when fine.
QString soundWarning(const SoundState& state, const QString& chosen = {});
// One line for lingquanctl: "default SINK, volume 80 %" and the problems.
QString soundSummary(const SoundState& state, const QString& chosen = {});

// The sink to hand the player: the chosen one while the server has it (or while nothing is
// known yet), else empty, for the server's default: a chosen output that has gone must not
// silence the bells.
QString outputDevice(const SoundState* known, const QString& chosen);

// The sound server, read-only: the program never changes the user's volume or mute.
class SoundSource
{
public:
    virtual ~SoundSource() = default;
    // One reading; blocks for the source's timeout at most (call it off the GUI thread).
    virtual SoundState read() = 0;
    // Calls `changed` (on any thread) when the server reports a change of its sinks or its
    // default, until the source is gone. A source without events never calls it.
    virtual void watch(std::function<void()> changed) { (void)changed; }
};

} // namespace lq::health

Q_DECLARE_METATYPE(lq::health::SoundState)
