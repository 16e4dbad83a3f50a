#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lq::health {

// What the server of one Snapcast output ("snapcast:HOST:PORT/STREAM") said of its stream.
struct SnapcastState
{
    QString output;
    bool server = false;   // the server answered with its status
    bool stream = false;   // and has the stream
    QString error;         // why not, when not
    int clients = 0;       // the players of the stream's groups
    QStringList connected; // the names of those connected
    bool operator==(const SnapcastState&) const = default;
};

// The Snapcast outputs the bells ring on: the values of Config.ini's section "Zones" that
// name one, each once, in the order first named.
inline const QString kZonesSection = QStringLiteral("Zones");
QStringList snapcastOutputs(const QString& configFile);

// What is wrong with the output, in the journal's words: "snapcast:… unreachable", "snapcast:…
// has no stream", "snapcast:… no client connected"; empty when nothing is. Each of them leaves
// that output's players silent while the other outputs ring: a warning, as a muted output is.
QStringList snapcastProblems(const SnapcastState& state);
// One line for lingquanctl: "snapcast:… 2 of 3 clients connected (hall, yard)" or the error.
QString snapcastSummary(const SnapcastState& state);
// The same for the window and the web console: "已连接 2/3：hall, yard", "没有已连接的播放器（共
// 3 个）", "服务器没有此流", or why the server did not answer.
QString snapcastPlayersText(const SnapcastState& state);

// The same as one warning for the status bar, the tray and the console's today page, as the
// sound output's own ("输出已静音"): "Snapcast 无已连接播放器：10.0.0.5:1705/bells",
// "Snapcast 无应答：…", "Snapcast 无此流：…", joined by "；"; empty when every
// output has a player.
QString snapcastWarning(const QList<SnapcastState>& states);

// The Snapcast servers, read-only.
class SnapcastSource
{
public:
    virtual ~SnapcastSource() = default;
    // One reading of each output; blocks for the source's bound at most.
    virtual QList<SnapcastState> read(const QStringList& outputs) = 0;
};

} // namespace lq::health
