// alarm start|stop|token|sound|status: the alarm ("紧急铃"). Start and stop go through the alarm's
// file and tell the running ringer at once; the token is what the console's endpoint for a wall
// button takes.
#include "cli/Command.h"

#include "health/core/Alarm.h"
#include "runtime/core/AlarmControl.h"
#include "storage/ini/IniStore.h"
#include "users/core/AlarmToken.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace lq::cli {

namespace {

// "90s", "10m", "2h", or a number of minutes.
qint64 parseLength(const QString& text)
{
    // One to six digits with an optional unit, after trimming: "90s" gives 90, "10m" gives 600,
    // "2h" gives 7200, and a bare "15" gives 900 seconds. No match returns 0, which callers
    // refuse, and so does "0s".
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})([smh]?)$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    const qint64 seconds = unit == u"s" ? n : unit == u"h" ? n * 3600 : n * 60;
    return seconds;
}

QString who()
{
    // USER comes first, then LOGNAME, then the program's name, so the request always names
    // someone.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    return user.isEmpty() ? QStringLiteral("lingquanctl") : user;
}

QString from()
{
    // The host name records the machine the request came from.
    return QStringLiteral("lingquanctl@") + QSysInfo::machineHostName();
}

int start(Context& c)
{
    AlarmRequest request;
    while (!c.args.isEmpty()) {
        const QString a = c.args.take(QString());
        if (a == u"--sound") {
            bool ok = false;
            request.sound = c.args.take(QStringLiteral("number after --sound")).toInt(&ok);
            // A non-number, zero or a negative number is refused as a library number.
            if (!ok || request.sound <= 0)
                usageError(QStringLiteral("--sound takes a library number"));
        } else if (a == u"--zones") {
            // Names are split on commas and trimmed, and blanks are dropped: "A, ,B" gives A and
            // B. A repeated --zones adds to the list.
            for (const QString& z : c.args.take(QStringLiteral("zone names after --zones")).split(u','))
                if (!z.trimmed().isEmpty())
                    request.zones << z.trimmed();
        } else if (a == u"--for") {
            request.forSeconds = parseLength(c.args.take(QStringLiteral("length after --for")));
            if (request.forSeconds <= 0)
                usageError(QStringLiteral("--for takes a length: 90s, 10m, 2h"));
        } else {
            usageError(QStringLiteral("unexpected argument: %1").arg(a));
        }
    }
    request.who = who();
    request.from = from();
    const ProgramFolder folder = c.folder();
    // An empty reason means the alarm started; any other text is the one failure line.
    if (const QString why = startAlarm(folder, c.now, request); !why.isEmpty())
        fail(why);
    c.out << "alarm started\n";
    return kOk;
}

int stop(Context& c)
{
    c.args.expectEnd();
    if (const QString why = stopAlarm(c.folder(), c.now, who(), from()); !why.isEmpty())
        fail(why);
    c.out << "alarm stopped\n";
    return kOk;
}

int token(Context& c)
{
    c.args.expectEnd();
    const ProgramFolder folder = c.folder();
    // Only the token's hash is stored in the config, so the printed token cannot be read back
    // later; a failed write ends the command before anything is printed.
    const QString made = alarmtoken::make();
    if (!alarmtoken::storeHash(folder.config(), alarmtoken::hashOf(made)))
        fail(ini::writeFailureText(folder.config()));
    // Shown this once: only its hash is kept. A new token replaces the one before.
    c.out << made << '\n';
    return kOk;
}

int sound(Context& c)
{
    const ProgramFolder folder = c.folder();
    if (c.args.isEmpty()) {
        // A setting of zero or less is shown as "none".
        const int n = health::alarmSoundSetting(folder.config());
        c.out << (n > 0 ? QString::number(n) : QStringLiteral("none")) << '\n';
        return kOk;
    }
    bool ok = false;
    const int n = c.args.take(QString()).toInt(&ok);
    // After the number nothing more may follow: "alarm sound 3 4" is refused.
    c.args.expectEnd();
    if (!ok || n <= 0)
        usageError(QStringLiteral("the alarm's sound is a library number"));
    if (!health::setAlarmSoundSetting(folder.config(), n))
        fail(ini::writeFailureText(folder.config()));
    c.out << "alarm sound\t" << n << '\n';
    return kOk;
}

int status(Context& c)
{
    c.args.expectEnd();
    const ProgramFolder folder = c.folder();
    QString error;
    // A read error is reported, yet the summary is still printed from the state returned.
    const health::AlarmState state = health::readAlarm(health::alarmFile(folder), &error);
    if (!error.isEmpty())
        c.err << "lingquanctl: " << error << '\n';
    c.out << "alarm\t" << health::alarmSummary(state, c.now) << '\n';
    // Exit code 0 means the alarm rings at `now` and 1 means it does not, so a script can test it.
    return state.runsAt(c.now) ? kOk : kFailure;
}

int run(Context& c)
{
    // A bare "alarm" means "alarm status".
    const QString what = c.args.isEmpty() ? QStringLiteral("status") : c.args.take(QString());
    if (what == u"start")
        return start(c);
    if (what == u"stop")
        return stop(c);
    if (what == u"token")
        return token(c);
    if (what == u"sound")
        return sound(c);
    if (what == u"status")
        return status(c);
    // usageError throws, so no return follows it.
    usageError(QStringLiteral("unknown alarm command: %1").arg(what));
}

} // namespace

const Command& alarmCommand()
{
    // Registered under the name "alarm" with the MustExist folder need, and routed through run.
    static const Command command{"alarm", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
