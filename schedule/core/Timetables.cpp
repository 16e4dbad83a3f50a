/*
 * Keeps the named timetables as .ini files in the program folder's timetables directory, and maps
 * the default timetable to the time-music list file. Every name is checked by nameProblem before a
 * file is made or renamed. The add, rename and remove methods each clear the last error first, and
 * on refusal they record a message through fail. A timetable is created through a locked ini
 * batch, optionally copying every schedule section of another timetable. Renaming also rewrites
 * the calendar's uses of the old name, and removal is refused while the calendar still names the
 * timetable.
 */
#include "schedule/core/Timetables.h"

#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "schedule/core/ScheduleFile.h"
#include "storage/files/WriteLock.h"
#include "storage/ini/IniStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lq {

namespace {

// The one suffix that names() strips and pathOf appends, so each name maps to exactly one file.
const QString kSuffix = QStringLiteral(".ini");

} // namespace

Timetables::Timetables(ProgramFolder folder) : m_folder(std::move(folder)) {}

QStringList Timetables::names() const
{
    QStringList out;
    const QFileInfoList files = QDir(m_folder.timetables()).entryInfoList({u'*' + kSuffix}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        // For example, "Morning.ini" gives "Morning". A file whose stem fails nameProblem, such as
        // one named after the default timetable, is left out of the list.
        const QString name = f.fileName().chopped(kSuffix.size());
        if (!nameProblem(name))
            out << name;
    }
    return out;
}

bool Timetables::exists(const QString& name) const
{
    // The default has no file in the timetables folder, so it exists without any file check.
    if (name == calendar::defaultTimetable())
        return true;
    // The name is checked first, so a name holding "/" or ".." never reaches the file system.
    return !nameProblem(name) && QFileInfo(pathOf(name)).isFile();
}

QString Timetables::pathOf(const QString& name) const
{
    // An empty name also maps to the default's file.
    if (name.isEmpty() || name == calendar::defaultTimetable())
        return m_folder.timeMusicList();
    return m_folder.timetables() + u'/' + name + kSuffix;
}

std::optional<QString> Timetables::nameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("a timetable's name cannot be empty");
    // QString::size counts UTF-16 units, so a character outside the basic plane counts as two.
    if (name.size() > 64)
        return QStringLiteral("a timetable's name has at most 64 characters");
    if (name == calendar::defaultTimetable())
        return QStringLiteral("%1 is the default timetable's name").arg(name);
    if (name == u"." || name == u"..")
        return QStringLiteral("%1 cannot name a file").arg(name);
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("a timetable's name cannot hold \"/\" or \"\\\"");
    for (QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("a timetable's name cannot hold control characters");
    if (name.startsWith(u' ') || name.endsWith(u' '))
        return QStringLiteral("a timetable's name cannot begin or end with a blank");
    return std::nullopt;
}

// Returning false lets callers write "return fail(...)". Only the latest text is kept.
bool Timetables::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool Timetables::add(const QString& name, const QString& copyFrom)
{
    m_error.clear();
    if (const auto problem = nameProblem(name))
        return fail(*problem);
    if (exists(name))
        return fail(QStringLiteral("there is a timetable %1 already").arg(name));
    if (!copyFrom.isEmpty() && !exists(copyFrom))
        return fail(QStringLiteral("no timetable %1").arg(copyFrom));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder.timetables()))
        return fail(QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(m_folder.timetables())));
    const QString path = pathOf(name);
    // The lock stays held for the rest of add, through the commit and the empty-file fallback.
    const storage::WriteLock lock(path);
    if (!lock.isHeld())
        return fail(lock.error());
    ini::Batch batch(path);
    // The sections are written even when empty, so the file exists and lists as a timetable.
    batch.erase(ScheduleFile::entriesSection()).erase(ScheduleFile::paramsSection());
    if (!copyFrom.isEmpty()) {
        // Every section of the entries, their zones and volumes too.
        for (const QString& section : ScheduleFile::sections()) {
            // For the default timetable, pathOf(copyFrom) is the time-music list, so the default
            // can be copied too.
            const NameValueList lines = ini::readSectionValues(pathOf(copyFrom), section);
            for (int i = 0; i < lines.count(); ++i)
                batch.write(section, lines.nameAt(i), lines.valueAt(i));
        }
    }
    if (!batch.commit())
        return fail(ini::lastWriteError());
    if (!QFileInfo(path).isFile()) {
        // A batch with nothing to write leaves no file: an empty one marks the timetable.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return fail(f.errorString());
    }
    return true;
}

bool Timetables::rename(const QString& from, const QString& to)
{
    m_error.clear();
    if (from == calendar::defaultTimetable())
        return fail(QStringLiteral("the default timetable keeps its name"));
    if (!exists(from))
        return fail(QStringLiteral("no timetable %1").arg(from));
    if (const auto problem = nameProblem(to))
        return fail(*problem);
    if (exists(to))
        return fail(QStringLiteral("there is a timetable %1 already").arg(to));
    calendar::CalendarFile cal(m_folder.calendar());
    QList<calendar::CalendarProblem> problems;
    // Loading before any file moves means an unreadable calendar stops the rename with nothing
    // changed.
    const calendar::SchoolCalendar before = cal.load(&problems);
    if (!problems.isEmpty())
        return fail(problems.first().message());
    if (!QFile::rename(pathOf(from), pathOf(to)))
        return fail(QStringLiteral("cannot rename %1").arg(QDir::toNativeSeparators(pathOf(from))));
    // When no date or period names the old name, the file rename alone is the whole change.
    if (before.usesOf(from).isEmpty())
        return true;
    // The calendar follows the new name in one write; if it cannot, the file keeps its old
    // name, so no date is left naming a timetable that is gone.
    const storage::WriteLock lock(m_folder.calendar());
    bool ok = lock.isHeld();
    if (ok) {
        ini::Batch batch(m_folder.calendar());
        const NameValueList periods = ini::readSectionValues(m_folder.calendar(), cal.periodsSection());
        // Line i of the periods section is paired with loaded period i. The loop stops at the
        // shorter of the two, so each rewritten line keeps its own key.
        for (int i = 0; i < periods.count() && i < before.periods.size(); ++i) {
            calendar::CalendarPeriod p = before.periods.at(i);
            if (p.timetable == from) {
                p.timetable = to;
                batch.write(cal.periodsSection(), periods.nameAt(i), calendar::CalendarFile::periodValue(p));
            }
        }
        for (auto it = before.days.cbegin(); it != before.days.cend(); ++it) {
            if (it->kind == calendar::DaySetting::Kind::Timetable && it->timetable == from) {
                calendar::DaySetting s = *it;
                s.timetable = to;
                batch.write(cal.daysSection(), calendar::dateText(it.key()), calendar::CalendarFile::dayValue(s));
            }
        }
        ok = batch.commit();
    }
    if (!ok) {
        // The reason depends on which step failed: the lock if it was never held, otherwise the
        // batch's write error.
        const QString why = lock.isHeld() ? ini::lastWriteError() : lock.error();
        // The file is moved back to its old name before the failure is reported.
        QFile::rename(pathOf(to), pathOf(from));
        return fail(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(m_folder.calendar()), why));
    }
    return true;
}

bool Timetables::remove(const QString& name)
{
    m_error.clear();
    if (name == calendar::defaultTimetable())
        return fail(QStringLiteral("the default timetable cannot be removed"));
    if (!exists(name))
        return fail(QStringLiteral("no timetable %1").arg(name));
    // The uses are joined into the refusal message, so the user sees where the name is still set.
    const QStringList uses = calendar::CalendarFile(m_folder.calendar()).load().usesOf(name);
    if (!uses.isEmpty())
        return fail(QStringLiteral("the calendar names %1 on %2").arg(name, uses.join(QStringLiteral(", "))));
    if (!QFile::remove(pathOf(name)))
        return fail(QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(pathOf(name))));
    return true;
}

} // namespace lq
