#include "runtime/core/TestRingRequest.h"

#include "calendar/core/CalendarText.h"
#include "schedule/core/Timetables.h"

namespace lq::testring {

QString noEntry()
{
    return QStringLiteral("没有该定时时间。");
}

QString noTimetable(const QString& name)
{
    return QStringLiteral("没有作息表“%1”。").arg(name);
}

std::optional<QString> timetableProblem(const QString& name)
{
    if (name.isEmpty() || name == calendar::defaultTimetable())
        return std::nullopt;
    // The name itself is not repeated: it may hold what a line or a page should not.
    if (Timetables::nameProblem(name))
        return QStringLiteral("作息表的名称不能用作文件名，不能试听。");
    return std::nullopt;
}

QByteArray Request::line() const
{
    const QByteArray k = key.toUtf8();
    if (k.isEmpty() || k.size() > kMaxKeyBytes || k.contains('\n') || k.contains('\r') || k.contains('\t'))
        return {};
    if (timetable.isEmpty())
        return k;
    const QByteArray t = timetable.toUtf8();
    if (timetableProblem(timetable) || t.size() > kMaxTimetableBytes)
        return {};
    return k + '\t' + t;
}

Request Request::parse(const QByteArray& line)
{
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0)
        return {QString::fromUtf8(line).trimmed(), QString()};
    // The name as sent: blanks around it are part of it, and refused with it.
    QByteArray name = line.mid(tab + 1);
    if (name.endsWith('\r'))
        name.chop(1);
    return {QString::fromUtf8(line.left(tab)).trimmed(), QString::fromUtf8(name)};
}

} // namespace lq::testring
