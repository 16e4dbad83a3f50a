#pragma once

#include "storage/files/ProgramFolder.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <optional>
#include <utility>

namespace lq {

class Clock;
class CommandRunner;

// The platform's command that powers the computer off at once.
struct ShutdownCommand
{
    QString program;
    QStringList args;

    static ShutdownCommand forThisPlatform();
};

// Automatic shutdown at a set time of day, with an optional countdown window opened a chosen
// number of minutes before. The settings live in section "base" of Config.ini. The widgets
// forward their check boxes, time picker and lead-time box here; the countdown window itself
// belongs to them and is opened and destroyed on this object's signals.
class ShutdownScheduler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    // A tick that comes this late or later no longer serves the shutdown second.
    static constexpr qint64 kMaxLateMs = 60 * 1000;

    ShutdownScheduler(Clock& clock, CommandRunner& runner, ProgramFolder folder, QObject* parent = nullptr);

    struct Settings
    {
        QTime time;           // "ShotdownTime"; the default 00:00:00 also when the stored text is unreadable
        QString leadText;     // "GuanjiHintFengzhong"
        bool shutdownOn;      // "Shotdown" is "1"
        bool hintOn;          // "ShotdownHint" is "1"
        bool storedTimeValid; // false when a stored "ShotdownTime" could not be read
        QString storedTimeText; // "ShotdownTime" as read
    };
    // The four settings with their defaults: on, 00:00:00, countdown on, 1 minute.
    Settings readSettings() const;

    // The shutdown moment: its time of day is the shutdown time; its date part is set when
    // shutdown is switched on or off (today, or tomorrow when the time has passed) and is used
    // only by the countdown.
    QDateTime shutdownAt() const { return m_at; }
    // A new time of day; the date part stays. Milliseconds are dropped. While armed, a new time
    // of day arms afresh (a moment already past today waits for tomorrow), whichever of the two
    // setters brings it.
    void setShutdownTime(const QTime& time);
    // Both parts, as the picker holds them.
    void setShutdownAt(const QDateTime& at);

    QString configFile() const { return m_folder.config(); }
    QString leadText() const { return m_leadText; }
    void setLeadText(const QString& text) { m_leadText = text; }

    bool isArmed() const { return m_armed; }
    bool isHintOn() const { return m_hintOn; }
    // Whether a countdown window exists (open or hidden); at most one does.
    bool hasCountdown() const { return m_countdown; }
    bool isTimerActive() const { return m_timer.isActive(); }

    // Where a switch comes from. A Choice is stored first and nothing changes when the file
    // refuses it. A state loaded From the file is what the file already says (read with its
    // defaults): it applies whether or not writing it back succeeds.
    enum class Origin
    {
        Choice,
        FromFile,
    };
    // The shutdown box was ticked or unticked (by the user or by code). Stores the choice
    // (switching off also stores the countdown off) in one write first; false when the file
    // refused it (ini::lastWriteError() says why, refusedKeys() what).
    bool setArmed(bool on, Origin origin = Origin::Choice);
    // The countdown box was ticked or unticked (by the user or by code); stored likewise.
    bool setHintOn(bool on, Origin origin = Origin::Choice);
    // The keys of section "base" that the last refused write would have changed.
    QStringList refusedKeys() const { return m_refusedKeys; }
    // One tick of the shutdown timer: opens the countdown at the lead time, shuts down in the
    // shutdown second.
    void tick();

    // The lead time in minutes that a lead-time text gives: plain digits give their value,
    // anything else (empty, "0", a negative number, letters) gives 0.
    static qint64 leadMinutes(const QString& text);
    // "ShotdownTime" as stored and read back: "HH:mm:ss"; reading also takes one-digit fields,
    // a missing seconds field and the 12-hour forms "上午 9:05:00", "下午 2:05:00",
    // "2:05:00 PM" (nullopt for anything else).
    static QString formatTime(const QTime& time);
    static std::optional<QTime> parseTime(const QString& text);
    // The date the picker shows before shutdown was first switched on or off.
    static QDate designedDate() { return QDate(2009, 1, 1); }

signals:
    void shutdownAtChanged(const QDateTime& at);
    // Create the countdown window running to `endTime` and show it.
    void countdownOpened(const QDateTime& endTime);
    // Destroy the countdown window.
    void countdownDestroyed();
    // The shutdown command was started: the application should end now.
    void quitRequested();

private:
    void openCountdown();
    void applyHint(bool on);
    bool store(const QList<std::pair<QString, QString>>& changes);

    Clock& m_clock;
    CommandRunner& m_runner;
    ProgramFolder m_folder;
    QDateTime m_at;
    QString m_leadText = QStringLiteral("1");
    bool m_armed = false;
    bool m_hintOn = false;
    bool m_countdown = false;
    QDateTime m_armedSince; // the second in which shutdown was last switched on
    QDateTime m_lastServed; // the shutdown second that was last served
    QTimer m_timer;
    QStringList m_refusedKeys;
};

} // namespace lq
