// The settings: holiday periods, automatic shutdown with its countdown, the zones and their
// Snapcast players, start at logon (shown only: it registers this machine's desktop session,
// which a browser elsewhere cannot see).
#include "web/pages/Pages.h"

#include "calendar/core/Holidays.h"
#include "calendar/core/MonthDay.h"
#include "health/core/SnapcastHealth.h"
#include "platform/core/Clock.h"
#include "storage/ini/IniStore.h"
#include "system/core/AutoStartSetting.h"
#include "system/core/Autostart.h"
#include "system/core/CommandRunner.h"
#include "system/core/ShutdownScheduler.h"

#include <QDateTime>

namespace lq::web {

namespace {

// The Config.ini section that shutdownSave writes its keys into.
const QString kBase = QStringLiteral("base");

// Reading the settings starts nothing: no command is ever run through this.
class NoCommands final : public CommandRunner
{
public:
    // Always reports that nothing was started.
    bool startDetached(const QString&, const QStringList&) override { return false; }
};

// A scheduler is built only to call readSettings. The clock and the runner live only for the
// duration of this call.
ShutdownScheduler::Settings shutdownSettings(const ProgramFolder& folder)
{
    SystemClock clock;
    NoCommands none;
    return ShutdownScheduler(clock, none, folder).readSettings();
}

// "m-d", "mm-dd" or a whole date from a date field (its year is ignored).
std::optional<QDate> parseDay(const QString& text)
{
    const QString t = text.trimmed();
    const QDate full = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    // The entered year is replaced with 2000. For example, "2024-10-01" becomes 2000-10-01.
    if (full.isValid())
        return QDate(2000, full.month(), full.day());
    const std::optional<MonthDay> day = MonthDay::parseEntered(t);
    if (!day)
        return std::nullopt;
    // A leap year, so that 2-29 can be stored.
    return day->in(2000);
}

QString countdownText(const ShutdownScheduler::Settings& s, const QDateTime& now)
{
    // Takes today at the set time, or tomorrow if that moment has passed. For example, at 22:00:00
    // with a time of 21:30:00, the target is tomorrow 21:30. That is 84600 seconds, which shows as
    // "23:30:00". When the time equals now, it shows "00:00:00".
    QDateTime at(now.date(), s.time);
    if (at < now)
        at = at.addDays(1);
    const qint64 secs = now.secsTo(at);
    return QStringLiteral("%1:%2:%3")
        .arg(secs / 3600, 2, 10, QChar(u'0'))
        .arg(secs / 60 % 60, 2, 10, QChar(u'0'))
        .arg(secs % 60, 2, 10, QChar(u'0'));
}

const QHash<QString, QString>& doneTexts()
{
    static const QHash<QString, QString> t{
        {QStringLiteral("holiday"), QStringLiteral("节假日已保存。")},
        {QStringLiteral("holiday-deleted"), QStringLiteral("节假日已删除。")},
        {QStringLiteral("shutdown"), QStringLiteral("自动关机已保存。")},
        {QStringLiteral("zone"), QStringLiteral("分区已保存。")},
        {QStringLiteral("zone-removed"), QStringLiteral("分区已删除。")}};
    return t;
}

void render(Ctx& c, int status, const QString& message)
{
    NameValueList holidays;
    ShutdownScheduler::Settings shutdown;
    bool autoStart = false;
    View zones;
    QStringList snapcastOutputs;
    {
        // Every file read happens under one shared lock, so the page shows a single consistent
        // state.
        std::shared_lock lock(*c.s.data);
        Holidays h(c.s.folder);
        holidays = h.readFile();
        shutdown = shutdownSettings(c.s.folder);
        const auto platform = makePlatformAutostart();
        // Only the stored setting is read. Nothing is registered from here.
        autoStart = AutoStartSetting(c.s.folder, *platform, QString()).storedOn();
        zones = zonesView(c.s.folder);
        snapcastOutputs = health::snapcastOutputs(c.s.folder.config());
    }
    // Runs after the lock is released.
    addSnapcastPlayers(c, zones, snapcastOutputs);
    View view;
    if (!message.isEmpty())
        view.set("notice", noticeView(message, status == 200));
    View rows = list();
    for (int i = 0; i < holidays.count(); ++i) {
        View row;
        row.set("begin", text(holidays.nameAt(i)));
        row.set("end", text(holidays.valueAt(i)));
        rows.push_back(row);
    }
    view.set("holidays", rows);
    const QDateTime now = QDateTime::currentDateTime();
    // The countdown appears only while shutdown is armed.
    if (shutdown.shutdownOn)
        view.set("countdown", text(countdownText(shutdown, now)));
    view.set("on", shutdown.shutdownOn);
    view.set("time", text(shutdown.time.toString(QStringLiteral("HH:mm:ss"))));
    // The hint is shown only when shutdown is armed, matching how shutdownSave stores it.
    view.set("hint", shutdown.hintOn && shutdown.shutdownOn);
    view.set("lead", text(shutdown.leadText));
    view.set("autoStart", autoStart ? "是" : "否");
    view.set("zoning", zones);
    c.page(status, QStringLiteral("基本设置"), QStringLiteral("settings"), view);
}

} // namespace

void settingsPage(Ctx& c)
{
    render(c, 200, doneTexts().value(c.arg(QStringLiteral("done"))));
}

void holidaySave(Ctx& c)
{
    const auto begin = parseDay(c.arg(QStringLiteral("begin")));
    const auto end = parseDay(c.arg(QStringLiteral("end")));
    // Either day failing to parse refuses both, and the page is shown again with the reason.
    if (!begin || !end)
        return render(c, 400, QStringLiteral("日期应为“月-日”，例如 10-1。"));
    std::unique_lock lock(*c.s.data);
    Holidays holidays(c.s.folder);
    // Before rendering the failure page, the lock is released because render takes its own shared
    // lock.
    if (!holidays.save(*begin, *end))
        return lock.unlock(), render(c, 503, ini::writeFailureText(c.s.folder.config()));
    c.journal(Holidays::dayText(*begin), QStringLiteral("holiday save %1=%2").arg(Holidays::dayText(*begin), Holidays::dayText(*end)));
    c.redirect(QStringLiteral("/settings?done=holiday"));
}

void holidayDelete(Ctx& c)
{
    // The begin text is used as given and must match a key of the holiday list exactly. Otherwise
    // the request gets a 404.
    const QString begin = c.arg(QStringLiteral("begin"));
    std::unique_lock lock(*c.s.data);
    Holidays holidays(c.s.folder);
    if (!holidays.readFile().contains(begin))
        return c.refuse(404, QStringLiteral("没有从 %1 开始的节假日。").arg(begin));
    if (!holidays.remove(begin))
        return c.refuse(503, ini::writeFailureText(c.s.folder.config()));
    c.journal(begin, QStringLiteral("holiday delete %1").arg(begin));
    c.redirect(QStringLiteral("/settings?done=holiday-deleted"));
}

void shutdownSave(Ctx& c)
{
    // Checkboxes are read by presence alone. The hint counts only when shutdown is on.
    const bool on = c.has(QStringLiteral("on"));
    const bool hint = on && c.has(QStringLiteral("hint"));
    const QString lead = c.arg(QStringLiteral("lead"));
    const auto time = ShutdownScheduler::parseTime(c.arg(QStringLiteral("time")));
    // A time is required only when shutdown is on. When it is off, an invalid time is accepted and
    // not written.
    if (on && !time)
        return render(c, 400, QStringLiteral("时间格式不正确（时:分:秒）。"));
    // Only the length of the lead text is checked here. Its content is stored as given.
    if (lead.size() > 8)
        return render(c, 400, QStringLiteral("分钟数过长。"));
    // As the window stores the two boxes: the time only while armed, the lead time only with
    // the countdown; switching off also switches the countdown off. One write.
    ini::Batch batch(c.s.folder.config());
    batch.write(kBase, QStringLiteral("Shotdown"), on ? QStringLiteral("1") : QStringLiteral("0"));
    // When shutdown is off, the stored time is left as it was.
    if (on)
        batch.write(kBase, QStringLiteral("ShotdownTime"), ShutdownScheduler::formatTime(*time));
    batch.write(kBase, QStringLiteral("ShotdownHint"), hint ? QStringLiteral("1") : QStringLiteral("0"));
    if (hint)
        batch.write(kBase, QStringLiteral("GuanjiHintFengzhong"), lead);
    std::unique_lock lock(*c.s.data);
    // The batch is built outside the lock and committed under it, in one write.
    if (!batch.commit())
        return lock.unlock(), render(c, 503, ini::writeFailureText(c.s.folder.config()));
    // What was stored, nothing else: the time only while armed, the lead only with the countdown.
    c.journal(QString(), QStringLiteral("shutdown %1 countdown %2")
                             .arg(on ? QStringLiteral("on ") + ShutdownScheduler::formatTime(*time)
                                     : QStringLiteral("off"),
                                  hint ? QStringLiteral("on ") + lead : QStringLiteral("off")));
    c.redirect(QStringLiteral("/settings?done=shutdown"));
}

} // namespace lq::web
