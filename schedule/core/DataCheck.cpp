#include "schedule/core/DataCheck.h"

#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "calendar/core/MonthDay.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/RoutingCheck.h"
#include "schedule/core/ScheduleEntry.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"
#include "storage/ini/Codec.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/FileHealth.h"
#include "storage/ini/SectionView.h"
#include "storage/ini/IniStore.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <QRegularExpression>
#include <QHash>
#include <QStringDecoder>

#include <memory>

namespace lq {
namespace {

const QString kMusic = QStringLiteral("Music");

bool isBase64Text(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
    return re.match(text).hasMatch();
}

// Whether deciphered bytes are text a writer could have stored: valid code page 936, no
// control characters except the record line ends.
bool isPlausibleText(const QByteArray& bytes, bool allowLineEnds)
{
    // Printable ASCII needs no decoder (most paths are).
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
        return true;
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    for (QChar c : text) {
        if (c.unicode() < 0x20 && !(allowLineEnds && (c == u'\r' || c == u'\n')))
            return false;
        if (c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

// By the due check's own rule: a period it honours is not called broken.
bool isMonthDay(const QString& text)
{
    return MonthDay::parse(text).has_value();
}

class Reporter
{
public:
    QList<DataProblem> problems;
    void operator()(const QString& file, const QString& section, const QString& key, const QString& text)
    {
        named(QFileInfo(file).fileName(), section, key, text);
    }
    // A file named otherwise than by its bare name (a timetable, by its folder too).
    void named(const QString& shown, const QString& section, const QString& key, const QString& text)
    {
        problems.append({shown, section, key, text});
    }
};

// Deciphers stored values one after another (a library's paths share their folders) and
// reports those that are no Base64 text or decode to no text.
class StoredValues
{
public:
    StoredValues(const ValueCipher& cipher, Reporter& report) : m_sequence(cipher), m_report(report) {}

    QByteArray check(const QString& file, const QString& section, const QString& key, const QString& stored,
                     bool recordLines)
    {
        if (stored.isEmpty())
            return {};
        if (!isBase64Text(stored)) {
            m_report(file, section, key, QStringLiteral("enciphered value is not Base64 text"));
            return {};
        }
        const QByteArray plain = m_sequence.decipher(stored);
        if (!isPlausibleText(plain, recordLines)) {
            m_report(file, section, key, QStringLiteral("enciphered value does not decode to text"));
            return {};
        }
        return plain;
    }

private:
    ValueCipher::Sequence m_sequence;
    Reporter& m_report;
};

struct LibraryFindings
{
    QList<DataProblem> problems;
    QHash<QString, bool> isFolderEntry; // library number with a readable path -> whether it is a folder
};

LibraryFindings checkLibrary(const QString& tml, const ValueCipher& cipher)
{
    Reporter report;
    StoredValues stored(cipher, report);
    LibraryFindings out;
    // One listing with the values (each the first occurrence's, as a read by key gives it),
    // not one look-up per number: a library can hold a hundred thousand items.
    const ini::SectionView music(tml, kMusic);
    out.isFolderEntry.reserve(music.count());
    for (int i = 0; i < music.count(); ++i) {
        const QString key = music.nameAt(i);
        const QString value = music.valueAt(i);
        bool ok = false;
        const int n = key.toInt(&ok);
        if (!ok || n < 1)
            report(tml, kMusic, key, QStringLiteral("library number is not a whole number from 1"));
        const QByteArray path = stored.check(tml, kMusic, key, value, false);
        if (!path.isEmpty()) {
            // A path of ASCII bytes is read by its last byte; any other is decoded first (the
            // second byte of a double-byte character can be a backslash).
            const bool ascii = std::all_of(path.cbegin(), path.cend(), [](char ch) { return uchar(ch) < 0x80; });
            const QString text = ascii ? QString() : codec::fromLocal8(path);
            const bool folder = ascii ? (path.endsWith('\\') || path.endsWith('/'))
                                      : (text.endsWith(u'\\') || text.endsWith(u'/'));
            out.isFolderEntry.insert(key, folder);
        } else if (value.isEmpty()) {
            report(tml, kMusic, key, QStringLiteral("library entry has no path"));
        }
    }
    out.problems = std::move(report.problems);
    return out;
}

// What the check finds out about one schedule entry without the library.
struct EntryFacts
{
    bool keyOk = false;
    bool valueOk = false;
    QStringList tracks;
    bool hasParams = false;
    std::optional<int> type; // from its parameter line
};

bool paramsLineParses(const TimeParams& p)
{
    const std::optional<int> kind = p.dayKind();
    const std::optional<int> type = p.type();
    const std::optional<int> mode = p.playMode();
    bool ok = p.isComplete() && !p.repeatText().isEmpty() && isAllDigits(p.repeatText()) && type &&
              (*type == 1 || *type == 2) && mode && (*mode == 1 || *mode == 2) && kind && *kind >= 0 && *kind <= 4;
    if (!ok)
        return false;
    static const QRegularExpression week(QStringLiteral("^[01]{7}$"));
    static const QRegularExpression month(QStringLiteral("^[01]{31}$"));
    const QString param = p.dayParam();
    switch (*kind) {
    case 1:
        return week.match(param).hasMatch();
    case 2:
        return month.match(param).hasMatch();
    case 3:
        return QDate::fromString(param, QStringLiteral("yyyy-MM-dd")).isValid();
    default:
        return true;
    }
}

// What the schedule sections of one file (TimeMusicList.ini or a named timetable) hold, gone
// through before the library is known.
struct ScheduleFacts
{
    QString shown; // the file as problems name it
    Reporter paramsReport;
    QStringList keys;
    QList<EntryFacts> facts;
};

ScheduleFacts readSchedule(const QString& file, const QString& shown)
{
    ScheduleFacts out;
    out.shown = shown;
    const QString timeSection = ScheduleFile::entriesSection();
    const QString paramsSection = ScheduleFile::paramsSection();
    // Gone through once each, looked up by the read's own index: no listing, no second index.
    const ini::SectionView times(file, timeSection);
    const ini::SectionView params(file, paramsSection);
    // The parameter lines first: each is parsed once, and the entries take their type from it.
    QList<std::optional<int>> paramsType(params.count());
    for (int i = 0; i < params.count(); ++i) {
        const QString key = params.nameAt(i);
        if (!parseTimeKey(key))
            out.paramsReport.named(shown, paramsSection, key,
                                   QStringLiteral("key is not a time of day written H:mm:ss"));
        const QString line = params.valueAt(i);
        const TimeParams p = TimeParams::parse(line);
        paramsType[i] = p.type();
        if (!paramsLineParses(p))
            out.paramsReport.named(shown, paramsSection, key,
                                   QStringLiteral("parameter line does not parse: %1").arg(line));
        if (!times.contains(key))
            out.paramsReport.named(shown, paramsSection, key,
                                   QStringLiteral("parameter line without schedule entry"));
    }
    out.keys.reserve(times.count());
    out.facts.resize(times.count());
    for (int i = 0; i < times.count(); ++i) {
        EntryFacts& e = out.facts[i];
        const QString key = times.nameAt(i);
        out.keys << key;
        e.keyOk = bool(parseTimeKey(key));
        const TimeValue value{times.valueAt(i)};
        static const QRegularExpression valueRe(QStringLiteral("^[01],[01](,[^,]*)*$"));
        e.valueOk = valueRe.match(value.raw).hasMatch();
        e.tracks = value.tracks();
        const int paramsLine = params.indexOf(key);
        e.hasParams = paramsLine >= 0;
        if (e.hasParams)
            e.type = paramsType.at(paramsLine);
    }
    return out;
}

void reportSchedule(const ScheduleFacts& s, const LibraryFindings& library, Reporter& report)
{
    const QString timeSection = ScheduleFile::entriesSection();
    const QString paramsSection = ScheduleFile::paramsSection();
    for (int i = 0; i < s.facts.size(); ++i) {
        const EntryFacts& e = s.facts.at(i);
        if (e.keyOk && e.valueOk && e.hasParams &&
            std::all_of(e.tracks.cbegin(), e.tracks.cend(), [&](const QString& n) {
                const auto it = library.isFolderEntry.constFind(n);
                return it != library.isFolderEntry.cend() && (!e.type || (*e.type == 2) == *it);
            }))
            continue; // the usual entry: nothing to report, no key to copy
        const QString& key = s.keys.at(i);
        if (!e.keyOk)
            report.named(s.shown, timeSection, key,
                         QStringLiteral("key is not a time of day written H:mm:ss"));
        if (!e.valueOk)
            report.named(s.shown, timeSection, key, QStringLiteral("value is not flag,flag,numbers"));
        for (const QString& n : e.tracks)
            if (!library.isFolderEntry.contains(n))
                report.named(s.shown, timeSection, key,
                             QStringLiteral("library number %1 is not in the library").arg(n));
        if (!e.hasParams) {
            report.named(s.shown, paramsSection, key, QStringLiteral("entry has no parameter line"));
        } else if (const std::optional<int> type = e.type) {
            // The player takes every number as a file (type 1) or as a folder (type 2): a
            // parameter line left from another entry plays nothing.
            for (const QString& n : e.tracks) {
                const auto it = library.isFolderEntry.constFind(n);
                if (it != library.isFolderEntry.cend() && (*type == 2) != *it)
                    report.named(s.shown, paramsSection, key,
                                 QStringLiteral("parameter line says %1 but library number %2 is %3")
                                     .arg(*type == 2 ? QStringLiteral("folders") : QStringLiteral("files"), n,
                                          *it ? QStringLiteral("a folder") : QStringLiteral("a file")));
            }
        }
    }
    report.problems += s.paramsReport.problems;
}

// The calendar: lines that do not read (they are left out), and periods and days that name a
// timetable that is gone (their dates ring the default timetable).
void checkCalendar(const ProgramFolder& folder, Reporter& report)
{
    const QString file = folder.calendar();
    if (!QFileInfo::exists(file))
        return;
    QList<calendar::CalendarProblem> problems;
    const calendar::SchoolCalendar cal = calendar::CalendarFile(file).load(&problems);
    for (const calendar::CalendarProblem& p : problems)
        report(file, QString(), QStringLiteral("line %1").arg(p.line), p.text);
    const Timetables timetables(folder);
    auto gone = [&](const QString& name) {
        return QStringLiteral("names timetable %1, which does not exist: %2 rings")
            .arg(name, calendar::defaultTimetable());
    };
    for (int i = 0; i < cal.periods.size(); ++i)
        if (!timetables.exists(cal.periods.at(i).timetable))
            report(file, calendar::CalendarFile::periodsSection(), QString::number(i + 1),
                   gone(cal.periods.at(i).timetable));
    for (auto it = cal.days.cbegin(); it != cal.days.cend(); ++it)
        if (it->kind == calendar::DaySetting::Kind::Timetable && !timetables.exists(it->timetable))
            report(file, calendar::CalendarFile::daysSection(), calendar::dateText(it.key()), gone(it->timetable));
}

} // namespace

QList<DataProblem> checkDataFiles(const ProgramFolder& folder)
{
    Reporter report;
    const QString config = folder.config();
    const QString tml = folder.timeMusicList();
    const QString users = folder.userDat();
    // A file that cannot be read reads as empty everywhere: every bell and setting in it is
    // gone, so it is named first. A name given twice is read from its first line only.
    for (const QString& f : {config, tml, users}) {
        const ini::FileHealth h = ini::inspectFile(f);
        if (h.status == ini::FileHealth::Missing)
            report(f, {}, {}, QStringLiteral("file is missing"));
        else if (h.status != ini::FileHealth::Ok)
            report(f, {}, {}, QStringLiteral("file cannot be read: %1").arg(h.detail));
        for (const ini::FileHealth::Duplicate& d : h.duplicates) {
            if (d.key.isEmpty())
                report(f, d.section, {},
                       QStringLiteral("section occurs %1 times; only the first is read").arg(d.count));
            else
                report(f, d.section, d.key,
                       QStringLiteral("key occurs %1 times; only the first is read").arg(d.count));
        }
        if (h.moreDuplicates > 0)
            report(f, {}, {}, QStringLiteral("%1 more names occur more than once").arg(h.moreDuplicates));
    }

    const ValueCipher cipher;
    // The library (deciphering every path) and the schedule's own checks are independent until
    // the schedule's library numbers are looked up: on a library of a hundred thousand items the
    // two halves take about as long, so they run side by side.
    LibraryFindings library;
    std::unique_ptr<QThread> libraryThread(QThread::create([&] { library = checkLibrary(tml, cipher); }));
    libraryThread->start();

    ScheduleFacts schedule = readSchedule(tml, QFileInfo(tml).fileName());
    libraryThread->wait();
    report.problems += library.problems;
    reportSchedule(schedule, library, report);
    // The named timetables: the same sections and rules, the numbers of the same library.
    const Timetables timetables(folder);
    for (const QString& name : timetables.names()) {
        const QString path = timetables.pathOf(name);
        const QString shown = QStringLiteral("timetables/") + QFileInfo(path).fileName();
        const ini::FileHealth h = ini::inspectFile(path);
        if (h.status != ini::FileHealth::Ok && h.status != ini::FileHealth::Missing)
            report.named(shown, {}, {}, QStringLiteral("file cannot be read: %1").arg(h.detail));
        for (const ini::FileHealth::Duplicate& d : h.duplicates)
            if (!d.key.isEmpty())
                report.named(shown, d.section, d.key,
                             QStringLiteral("key occurs %1 times; only the first is read").arg(d.count));
        reportSchedule(readSchedule(path, shown), library, report);
    }

    // Holidays.
    const NameValueList holidays = ini::readSectionValues(config, QStringLiteral("Holiday"));
    for (int i = 0; i < holidays.count(); ++i) {
        if (!isMonthDay(holidays.nameAt(i)) || !isMonthDay(holidays.valueAt(i))) {
            report(config, QStringLiteral("Holiday"), holidays.nameAt(i),
                   QStringLiteral("holiday period is not month-day=month-day"));
            continue;
        }
        // It reads (as the month's last day), but nobody meant it: a writer refuses it.
        for (const QString& side : {holidays.nameAt(i), holidays.valueAt(i)}) {
            QString why;
            if (!MonthDay::parseEntered(side, &why))
                report(config, QStringLiteral("Holiday"), holidays.nameAt(i),
                       QStringLiteral("holiday period: ") + why);
        }
    }

    // Other enciphered values.
    StoredValues stored(cipher, report);
    auto checkEnciphered = [&](const QString& file, const QString& section, const QString& key,
                               bool recordLines) -> QByteArray {
        return stored.check(file, section, key, ini::readString(file, section, key, QString()), recordLines);
    };
    checkEnciphered(config, QStringLiteral("Base"), QStringLiteral("libp"), false);
    const QByteArray count = checkEnciphered(users, QStringLiteral("admin"), QStringLiteral("lib"), false);
    if (!count.isEmpty() && !isAllDigits(QString::fromLatin1(count)))
        report(users, QStringLiteral("admin"), QStringLiteral("lib"),
               QStringLiteral("library count is not a number"));
    // Additions never store the count, so only a count above the library tells of a removal
    // whose count was not stored.
    else if (const qsizetype entries = ini::readSection(tml, kMusic).size(); count.toLongLong() > entries)
        report(users, QStringLiteral("admin"), QStringLiteral("lib"),
               QStringLiteral("library count %1 is more than the %2 library entries")
                   .arg(QString::fromLatin1(count))
                   .arg(entries));
    for (const QString& user : ini::readSection(users, QStringLiteral("UserList"))) {
        const QByteArray record = checkEnciphered(users, QStringLiteral("UserList"), user, true);
        if (!record.isEmpty() && record.count("\r\n") < 4)
            report(users, QStringLiteral("UserList"), user,
                   QStringLiteral("user record has fewer than four lines"));
    }
    checkCalendar(folder, report);
    report.problems += checkRouting(folder);
    return report.problems;
}

} // namespace lq
