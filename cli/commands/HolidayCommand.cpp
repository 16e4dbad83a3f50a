// holiday list|add|remove: the holiday periods in Config.ini.
#include "calendar/core/Holidays.h"
#include "cli/Command.h"

namespace lq::cli {
namespace {

// "m-d" with or without leading zeros; the year is one with 29 February so that day is kept.
QDate parseMonthDay(const QString& text)
{
    const QStringList parts = text.split(u'-');
    bool okM = false, okD = false;
    if (parts.size() == 2) {
        const QDate d(2000, parts[0].toInt(&okM), parts[1].toInt(&okD));
        if (okM && okD && d.isValid())
            return d;
    }
    usageError(QStringLiteral("not a month-day (m-d): %1").arg(text));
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
        const QDate begin = parseMonthDay(c.args.take(QStringLiteral("begin (m-d)")));
        const QDate end = parseMonthDay(c.args.take(QStringLiteral("end (m-d)")));
        c.args.expectEnd();
        if (!holidays.save(begin, end))
            fail(writeFailure(folder.config()));
    } else if (sub == u"remove") {
        const QString begin = Holidays::dayText(parseMonthDay(c.args.take(QStringLiteral("begin (m-d)"))));
        c.args.expectEnd();
        if (!holidays.list().contains(begin))
            fail(QStringLiteral("no holiday period begins on %1").arg(begin));
        if (!holidays.remove(begin))
            fail(writeFailure(folder.config()));
    } else {
        usageError(QStringLiteral("unknown holiday command: %1").arg(sub));
    }
    return kOk;
}

} // namespace

const Command& holidayCommand()
{
    static const Command command{"holiday",
                                 "  holiday list                 BEGIN, END (month-day)\n"
                                 "  holiday add BEGIN END        e.g. holiday add 12-25 1-5\n"
                                 "  holiday remove BEGIN\n",
                                 Command::Folder::MustExist, &run};
    return command;
}

} // namespace lq::cli
