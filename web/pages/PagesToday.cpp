// The today page and the history: what will ring, and what rang.
#include "web/pages/Pages.h"

#include "calendar/core/Holidays.h"
#include "health/core/ClockSources.h"
#include "health/core/Pause.h"
#include "health/core/StatusProbe.h"
#include "journal/core/History.h"
#include "journal/core/JournalWriter.h"
#include "journal/core/NextBell.h"
#include "library/core/Library.h"
#include "schedule/core/Planner.h"
#include "storage/ini/IniStore.h"
#include "system/core/InstanceGuard.h"
#include "web/pages/PlanCache.h"
#include "web/pages/SharedSoundReading.h"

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

QString recordRows(const QList<journal::Record>& records, std::optional<qint64> lateLimit)
{
    QString html;
    for (const journal::Record& r : records) {
        QStringList names;
        for (const QString& t : r.tracks)
            names << fileNameOf(t);
        html += QStringLiteral("<tr%1><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>")
                    .arg(r.isFault(lateLimit) ? QStringLiteral(" class=\"fault\"") : QString(),
                         escape(r.when.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"))), escape(r.event),
                         escape(r.key), r.lateMs ? QString::number(*r.lateMs) : QString(),
                         escape(names.join(QStringLiteral("，"))), escape(r.note));
    }
    return html;
}

const QString kRecordHead = QStringLiteral(
    "<div class=\"scroll\"><table><tr><th>时间</th><th>事件</th><th>条目</th><th>迟到(毫秒)</th><th>曲目</th>"
    "<th>备注</th></tr>");

QList<journal::Record> readAll(const ProgramFolder& folder)
{
    return journal::readJournal(journal::journalPath(folder), journal::FileJournalWriter::kDefaultGenerations);
}

// Is a ringer running, the clock, the sound output and the pause, as the window's status bar
// says them. Only the quick sources are asked (the kernel's clock state, the sound server's
// bounded read, shared by the requests of a second): the page must not wait for the system
// bus or a time server, nor plan the schedule again for the next bell it does not show here.
QString healthSection(Ctx& c, const QDateTime& now)
{
    health::StatusInput in;
    in.now = now;
    in.ringer = health::probeRinger(LockFileInstanceGuard::defaultLockFilePath(QStringLiteral("CHIMELMP3play")));
    health::AdjtimexClockSource kernel;
    in.clock = health::probeClock(&kernel, nullptr, nullptr);
    if (c.s.sound)
        in.sound = c.s.sound->read();
    {
        std::shared_lock lock(*c.s.data);
        in.chosenSink = health::readChosenSink(c.s.folder.config());
        in.pause = health::readPause(c.s.folder.config());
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
    const QString paused = health::pauseStatusText(in.pause, now);
    QString html = QStringLiteral("<h2>状态</h2><ul id=\"health\">");
    html += QStringLiteral("<li>%1</li>").arg(escape(ringer));
    for (const QString& p : problems)
        if (p != ringer)
            html += QStringLiteral("<li class=\"fault\">%1</li>").arg(escape(p));
    if (!paused.isEmpty())
        html += QStringLiteral("<li class=\"fault\" id=\"paused\">%1</li>").arg(escape(paused));
    html += QStringLiteral("</ul>");
    // Pausing is a setting of the bells: it takes the settings right.
    if (c.pageUser.settings) {
        if (paused.isEmpty()) {
            html += QStringLiteral("<form method=\"post\" action=\"/pause\">%1<label>暂停响铃至 "
                                   "<input name=\"until\" placeholder=\"yyyy-mm-dd H:mm:ss\"></label>"
                                   "<button type=\"submit\">暂停响铃</button></form>")
                        .arg(formTokenField(c.pageUser));
        } else {
            html += postButton(c.pageUser, QStringLiteral("/resume"), QStringLiteral("恢复响铃"), {});
        }
    }
    return html;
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
    QString body = QStringLiteral("<p>%1</p>").arg(
        escape(now.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"))));
    body += QStringLiteral("<p id=\"next-bell\">%1</p>")
                .arg(escape(journal::nextBellText(starts.isEmpty() ? std::nullopt : std::optional(starts.first()), now)));
    body += healthSection(c, now);
    body += QStringLiteral("<h2>接下来的铃声</h2><div class=\"scroll\"><table id=\"next\"><tr><th>日期</th><th>时间</th>"
                           "<th>歌曲铃声</th></tr>");
    for (const PlannedStart& s : starts)
        body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(escape(s.at.date().toString(QStringLiteral("yyyy-MM-dd"))), escape(s.key),
                         escape(trackNames(s.paths)));
    body += QStringLiteral("</table></div>");
    body += QStringLiteral("<h2>今天已响的铃声</h2>");
    if (rang.isEmpty()) {
        body += QStringLiteral("<p>无</p>");
    } else {
        // The newest first, at most 50.
        QList<journal::Record> last;
        for (qsizetype i = rang.size() - 1; i >= 0 && last.size() < 50; --i)
            last.append(rang.at(i));
        body += kRecordHead + recordRows(last, std::nullopt) + QStringLiteral("</table></div>");
    }
    c.html(200, QStringLiteral("今天"), body);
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
    QString body = QStringLiteral(
                       "<form method=\"get\" action=\"/history\"><label>自 <input name=\"since\" value=\"%1\" "
                       "placeholder=\"today\"></label><label>迟到上限(毫秒) <input name=\"late-ms\" value=\"%2\" "
                       "inputmode=\"numeric\"></label><button type=\"submit\">查看</button></form>")
                       .arg(escape(sinceText), escape(lateText));
    if (!problem.isEmpty())
        return c.html(400, QStringLiteral("播放记录"), notice(problem, QStringLiteral("warning")) + body);
    journal::HistoryResult result;
    {
        std::shared_lock lock(*c.s.data);
        result = journal::selectHistory(readAll(c.s.folder), filter);
    }
    body += result.hasFault ? notice(QStringLiteral("有铃声失败或迟到。"), QStringLiteral("warning"))
                            : notice(QStringLiteral("没有失败或迟到的铃声。"), QStringLiteral("ok"));
    // The newest 500 lines, newest first: a phone cannot show a month of them.
    QList<journal::Record> shown;
    for (qsizetype i = result.records.size() - 1; i >= 0 && shown.size() < 500; --i)
        shown.append(result.records.at(i));
    body += kRecordHead + recordRows(shown, filter.lateLimitMs) + QStringLiteral("</table></div>");
    c.html(200, QStringLiteral("播放记录"), body);
}

} // namespace lq::web
