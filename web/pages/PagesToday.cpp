// The today page and the history: what will ring, and what rang.
#include "web/pages/Pages.h"

#include "calendar/core/Holidays.h"
#include "health/core/ClockSources.h"
#include "health/core/Pause.h"
#include "health/core/SnapcastHealth.h"
#include "health/core/StatusProbe.h"
#include "journal/core/History.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/NextBell.h"
#include "library/core/Library.h"
#include "schedule/core/Planner.h"
#include "storage/ini/IniStore.h"
#include "system/core/InstanceGuard.h"
#include "web/pages/PlanCache.h"
#include "web/pages/SharedSnapcastReading.h"
#include "web/pages/SharedSoundReading.h"
#include "web/server/ChangeLog.h"

#include <QDateTime>
#include <QFileInfo>

namespace lq::web {

namespace {

QString trackNames(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << (isFolderPath(p) ? folderNameOf(p) : fileNameOf(p));
    return names.join(QStringLiteral("，"));
}

// Which lines of the journal an account may read: a bell's line names an entry's time and its
// tracks (the schedule right); a line of the console's changes names an account and often
// its address (the users right). The rest (the ringer starting, shutdown) is for everyone.
bool mayRead(const PageUser& user, const journal::Record& r)
{
    if (r.event == ChangeLog::kEvent)
        return user.users;
    if (!r.key.isEmpty() || !r.tracks.isEmpty())
        return user.schedule;
    return true;
}

View recordRows(const QList<journal::Record>& records, std::optional<qint64> lateLimit)
{
    View rows = list();
    for (const journal::Record& r : records) {
        QStringList names;
        for (const QString& t : r.tracks)
            names << fileNameOf(t);
        View row;
        row.set("fault", r.isFault(lateLimit));
        row.set("when", text(r.when.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"))));
        row.set("event", text(r.event));
        row.set("key", text(r.key));
        // Only a bell's start and a day's line name one; the others show the cell empty.
        row.set("timetable", text(r.timetable));
        row.set("late", text(r.lateMs ? QString::number(*r.lateMs) : QString()));
        row.set("tracks", text(names.join(QStringLiteral("，"))));
        row.set("note", text(r.note));
        rows.push_back(row);
    }
    return rows;
}

QList<journal::Record> readAll(const ProgramFolder& folder)
{
    return journal::readJournal(journal::journalPath(folder), journal::FileJournalWriter::kDefaultGenerations);
}

// Is a ringer running, the clock, the sound output, the Snapcast players and the pause, as the
// window's status bar says them. Only the quick sources are asked (the kernel's clock state, the
// sound server's bounded read, shared by the requests of a second; the Snapcast servers' last
// answer, read anew in the background): the page must not wait for the system bus, a time
// server or a Snapcast server that does not answer, nor plan the schedule again for the next
// bell it does not show here.
void healthSection(Ctx& c, const QDateTime& now, const std::optional<QDateTime>& nextBell, View& view)
{
    health::StatusInput in;
    in.now = now;
    in.ringer = health::probeRinger(LockFileInstanceGuard::defaultLockFilePath(QStringLiteral("CHIMELMP3play")));
    health::AdjtimexClockSource kernel;
    in.clock = health::probeClock(&kernel, nullptr, nullptr);
    if (c.s.sound)
        in.sound = c.s.sound->readAround(nextBell, now);
    QStringList snapcastOutputs;
    {
        std::shared_lock lock(*c.s.data);
        in.chosenSink = health::readChosenSink(c.s.folder.config());
        in.pause = health::readPause(c.s.folder.config());
        snapcastOutputs = health::snapcastOutputs(c.s.folder.config());
    }
    QStringList problems;
    QString ringer = QStringLiteral("响铃程序：状态未知");
    if (in.ringer) {
        if (in.ringer->running) {
            ringer = QStringLiteral("响铃程序：运行中（进程 %1）").arg(in.ringer->pid);
        } else {
            ringer = QStringLiteral("响铃程序：未运行");
            problems << ringer;
        }
    }
    if (const QString w = health::clockWarning(in.clock); !w.isEmpty())
        problems << w;
    if (in.sound) {
        if (const QString w = health::soundWarning(*in.sound, in.chosenSink); !w.isEmpty())
            problems << w;
    }
    // The players of the zones' Snapcast streams, as the window's status bar says them: the
    // settings page's reading, given as last read while it is read again.
    if (c.s.snapcast && !snapcastOutputs.isEmpty()) {
        if (const QString w = health::snapcastWarning(c.s.snapcast->readWithoutWaiting(snapcastOutputs));
            !w.isEmpty())
            problems << w;
    }
    const QString paused = health::pauseStatusText(in.pause, now);
    view.set("ringer", text(ringer));
    View shown = list();
    for (const QString& p : problems)
        if (p != ringer)
            shown.push_back(View("problem", text(p)));
    view.set("problems", shown);
    if (!paused.isEmpty())
        view.set("paused", text(paused));
    // Pausing is a setting of the bells: it takes the settings right.
    view.set("mayPause", c.pageUser.settings);
}

} // namespace

void pauseSave(Ctx& c)
{
    const QDateTime now = QDateTime::currentDateTime();
    health::PauseState state;
    state.paused = true;
    const QString until = c.arg(QStringLiteral("until")).trimmed();
    if (!until.isEmpty()) {
        state.until = health::parseMoment(until);
        if (!state.until.isValid())
            return c.refuse(400, QStringLiteral("时间格式不正确（yyyy-mm-dd 时:分:秒）。"));
        if (state.until <= now)
            return c.refuse(400, QStringLiteral("该时间已过。"));
    }
    {
        std::unique_lock lock(*c.s.data);
        if (!health::writePause(c.s.folder.config(), state))
            return c.refuse(503, ini::writeFailureText(c.s.folder.config()));
    }
    c.journal(QString(), QStringLiteral("pause %1").arg(state.until.isValid() ? health::formatMoment(state.until)
                                                                              : QStringLiteral("until resumed")));
    c.redirect(QStringLiteral("/"));
}

void pauseResume(Ctx& c)
{
    {
        std::unique_lock lock(*c.s.data);
        if (!health::writePause(c.s.folder.config(), health::PauseState{}))
            return c.refuse(503, ini::writeFailureText(c.s.folder.config()));
    }
    c.journal(QString(), QStringLiteral("resume"));
    c.redirect(QStringLiteral("/"));
}

void todayPage(Ctx& c)
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<PlannedStart> starts;
    QList<journal::Record> rang;
    {
        std::shared_lock lock(*c.s.data);
        starts = c.s.plans->next(now);
        journal::HistoryFilter since;
        since.since = now.date();
        for (const journal::Record& r : journal::selectHistory(readAll(c.s.folder), since).records) {
            if (r.event == journal::event::kStart || r.event == journal::event::kFailed ||
                r.event == journal::event::kSilent || r.event == journal::event::kCutOff ||
                r.event == journal::event::kTestStart || r.event == journal::event::kTestFailed)
                rang.append(r);
        }
    }
    View view;
    view.set("now", text(now.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"))));
    // Without the schedule right only the next bell's time is shown: not its entry's tracks,
    // nor the other entries and what rang.
    const bool schedule = c.pageUser.schedule;
    std::optional<PlannedStart> next;
    if (!starts.isEmpty()) {
        next = starts.first();
        if (!schedule)
            next = PlannedStart{next->at, next->key, {}, {}, {}};
    }
    view.set("nextBell", text(journal::nextBellText(next, now)));
    healthSection(c, now, starts.isEmpty() ? std::nullopt : std::optional<QDateTime>(starts.first().at), view);
    view.set("showSchedule", schedule);
    if (schedule) {
        View rows = list();
        for (const PlannedStart& s : starts) {
            View row;
            row.set("date", text(s.at.date().toString(QStringLiteral("yyyy-MM-dd"))));
            row.set("key", text(s.key));
            row.set("tracks", text(trackNames(s.paths)));
            rows.push_back(row);
        }
        view.set("starts", rows);
        // The newest first, at most 50.
        QList<journal::Record> last;
        for (qsizetype i = rang.size() - 1; i >= 0 && last.size() < 50; --i)
            last.append(rang.at(i));
        view.set("records", recordRows(last, std::nullopt));
        view.set("hasRecords", !last.isEmpty());
    }
    c.page(200, QStringLiteral("今天"), QStringLiteral("today"), view);
}

void historyPage(Ctx& c)
{
    const QDateTime now = QDateTime::currentDateTime();
    journal::HistoryFilter filter;
    const QString sinceText = c.arg(QStringLiteral("since"));
    const QString lateText = c.arg(QStringLiteral("late-ms"));
    QString problem;
    if (!sinceText.isEmpty()) {
        filter.since = journal::parseSince(sinceText, now.date());
        if (!filter.since.isValid())
            problem = QStringLiteral("日期应为 yyyy-mm-dd、today 或 yesterday。");
    }
    if (!lateText.isEmpty()) {
        bool ok = false;
        const qint64 ms = lateText.toLongLong(&ok);
        if (!ok || ms < 0)
            problem = QStringLiteral("迟到上限应为毫秒数。");
        else
            filter.lateLimitMs = ms;
    }
    View view;
    view.set("since", text(sinceText));
    view.set("lateMs", text(lateText));
    if (!problem.isEmpty()) {
        view.set("notice", noticeView(problem, false));
        return c.page(400, QStringLiteral("播放记录"), QStringLiteral("history"), view);
    }
    journal::HistoryResult result;
    {
        std::shared_lock lock(*c.s.data);
        result = journal::selectHistory(readAll(c.s.folder), filter);
    }
    view.set("summary", result.hasFault ? noticeView(QStringLiteral("有铃声失败或迟到。"), false)
                                        : noticeView(QStringLiteral("没有失败或迟到的铃声。"), true));
    // The newest 500 lines the account may read, newest first: a phone cannot show a month of
    // them.
    QList<journal::Record> shown;
    bool withheld = false;
    for (qsizetype i = result.records.size() - 1; i >= 0 && shown.size() < 500; --i) {
        if (mayRead(c.pageUser, result.records.at(i)))
            shown.append(result.records.at(i));
        else
            withheld = true;
    }
    view.set("records", recordRows(shown, filter.lateLimitMs));
    view.set("hasRecords", !shown.isEmpty());
    if (withheld)
        view.set("hidden", text(QStringLiteral("部分记录需要定时时间列表或权限管理的权限，未显示。")));
    c.page(200, QStringLiteral("播放记录"), QStringLiteral("history"), view);
}

} // namespace lq::web
