// holiday list|add|remove: the holiday periods in Config.ini.
#include "calendar/core/Holidays.h"
#include "calendar/core/MonthDay.h"
#include "cli/Command.h"

namespace lq::cli {
namespace {

// By the rule the due check reads the stored days with, so what is stored is what rings, and
// never a day the month does not have.
MonthDay parseMonthDay(const QString& text)
{
    QString why;
    const std::optional<MonthDay> day = MonthDay::parseEntered(text, &why);
    if (!day)
        usageError(why);
    return *day;
}

// A period to remove is found by the reading rule: one stored by hand on 4-31 can go too.
MonthDay parseStoredMonthDay(const QString& text)
{
    const std::optional<MonthDay> day = MonthDay::parse(text);
    if (!day)
        usageError(QStringLiteral("not a month-day (m-d): %1").arg(text));
    return *day;
}

int run(Context& c)
{
    const QString sub = c.args.take(QStringLiteral("holiday command"));
    const ProgramFolder folder = c.folder();
    requireReadable(folder.config());
    Holidays holidays(folder);
    holidays.reload();
    if (sub == u"list") {
        c.args.expectEnd();
        for (int i = 0; i < holidays.list().count(); ++i)
            c.out << holidays.list().nameAt(i) << '\t' << holidays.list().valueAt(i) << '\n';
    } else if (sub == u"add") {
        const MonthDay begin = parseMonthDay(c.args.take(QStringLiteral("begin (m-d)")));
        const MonthDay end = parseMonthDay(c.args.take(QStringLiteral("end (m-d)")));
        c.args.expectEnd();
        if (!holidays.save(begin, end))
            fail(writeFailure(folder.config()));
    } else if (sub == u"remove") {
        const MonthDay begin = parseStoredMonthDay(c.args.take(QStringLiteral("begin (m-d)")));
        c.args.expectEnd();
        const QString key = holidays.keyOf(begin);
        if (key.isEmpty())
            fail(QStringLiteral("no holiday period begins on %1").arg(begin.text()));
        if (!holidays.remove(key))
            fail(writeFailure(folder.config()));
    } else {
        usageError(QStringLiteral("unknown holiday command: %1").arg(sub));
    }
    return kOk;
}

} // namespace

const Command& holidayCommand()
{
    static const Command command{"holiday", Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
