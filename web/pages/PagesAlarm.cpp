// The alarm from the console: a question before the start (a button pressed by mistake on a
// phone must not silence the school's bells), the start and the stop. The ringer is told at
// once; the start and the stop are journaled with the account and its address.
#include "health/core/Alarm.h"
#include "health/core/Pause.h"
#include "runtime/core/AlarmControl.h"
#include "web/pages/Pages.h"

#include <httplib.h>

namespace lq::web {

namespace {

QString address(const Ctx& c)
{
    return QString::fromStdString(c.req.remote_addr);
}

void show(Ctx& c, int status, const QString& message, bool ok)
{
    View view;
    if (!message.isEmpty())
        view.set("notice", noticeView(message, ok));
    QString error;
    const health::AlarmState state = health::readAlarm(health::alarmFile(c.s.folder), &error);
    const bool running = state.runsAt(QDateTime::currentDateTime());
    c.pageUser.alarmRunning = running;
    view.set("running", running);
    // After a start or a stop the page says what happened; the question is for the button only.
    view.set("asking", message.isEmpty());
    view.set("since", text(health::formatMoment(state.since)));
    view.set("who", text(state.who));
    view.set("from", text(state.from));
    c.page(status, QStringLiteral("紧急铃"), QStringLiteral("alarm"), view);
}

} // namespace

void alarmAsk(Ctx& c)
{
    show(c, 200, {}, true);
}

void alarmStart(Ctx& c)
{
    AlarmRequest request;
    request.who = c.user.name;
    request.from = address(c);
    QString why;
    {
        std::unique_lock lock(*c.s.data);
        why = startAlarm(c.s.folder, QDateTime::currentDateTime(), request, false);
    }
    // Told outside the lock: the other pages need not wait for the ringer's answer.
    if (why.isEmpty())
        tellRingerAlarmChanged(c.s.folder);
    if (!why.isEmpty())
        return show(c, why == alarm::alreadyRunning() ? 409 : 503, why, false);
    show(c, 200, QStringLiteral("紧急铃已开始。"), true);
}

void alarmStop(Ctx& c)
{
    QString why;
    {
        std::unique_lock lock(*c.s.data);
        why = stopAlarm(c.s.folder, QDateTime::currentDateTime(), c.user.name, address(c), false);
    }
    if (why.isEmpty())
        tellRingerAlarmChanged(c.s.folder);
    if (!why.isEmpty())
        return show(c, why.startsWith(alarm::notRunning()) ? 409 : 503, why, false);
    show(c, 200, QStringLiteral("紧急铃已停止。"), true);
}

} // namespace lq::web
