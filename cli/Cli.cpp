#include "cli/Cli.h"

#include "calendar/core/Holidays.h"
#include "cli/HistoryCommand.h"
#include "cli/Runner.h"
#include "cli/Where.h"
#include "cli/commands/HealthCommands.h"
#include "library/core/Library.h"
#include "platform/core/Error.h"
#include "schedule/core/DataCheck.h"
#include "schedule/core/EntryRules.h"
#include "schedule/core/Planner.h"
#include "schedule/core/ScheduleEntry.h"
#include "storage/ini/EncryptedStore.h"
#include "storage/ini/IniStore.h"
#include "storage/files/ProgramFolder.h"
#include "storage/files/WriteLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace lq::cli {
namespace {

// A failure that ends the command with exit code 1 and one line on stderr.
struct Failure
{
    QString message;
};
// Bad usage: exit code 2.
struct Usage
{
    QString message;
};

QString takeFirst(QStringList& args, const QString& what)
{
    if (args.isEmpty())
        throw Usage{QStringLiteral("missing %1").arg(what)};
    return args.takeFirst();
}

void expectEnd(const QStringList& args)
{
    if (!args.isEmpty())
        throw Usage{QStringLiteral("unexpected argument: %1").arg(args.first())};
}

// The store says why its last write failed (a full disk, the writers' lock, a value too long).
QString writeFailure(const QString& file)
{
    const QString why = ini::lastWriteError();
    const QString text = QStringLiteral("cannot write %1").arg(QDir::toNativeSeparators(file));
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

QTime parseTimeArg(const QString& text)
{
    for (const char* format : {"H:mm:ss", "HH:mm:ss", "H:mm", "HH:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    throw Usage{QStringLiteral("not a time of day (H:mm:ss): %1").arg(text)};
}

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
    throw Usage{QStringLiteral("not a month-day (m-d): %1").arg(text)};
}

// ---- library -------------------------------------------------------------------------------

int libraryCommand(QStringList args, const ProgramFolder& folder, QTextStream& out)
{
    const QString sub = takeFirst(args, QStringLiteral("library command"));
    Library library(folder);
    library.load();
    if (sub == u"list") {
        expectEnd(args);
        for (const Library::Row& row : library.rows()) {
            const QString kind = !row.normal()            ? QStringLiteral("missing")
                                 : isFolderPath(row.path) ? QStringLiteral("folder")
                                                          : QStringLiteral("file");
            out << row.number << '\t' << kind << '\t' << row.path << '\n';
        }
        return kOk;
    }
    if (sub == u"add") {
        if (args.isEmpty())
            throw Usage{QStringLiteral("library add needs at least one path")};
        QStringList before;
        for (const Library::Row& row : library.rows())
            before << row.number;
        QStringList files;
        for (const QString& arg : args) {
            const QFileInfo info(arg);
            const QString path = info.absoluteFilePath();
            const ValueCipher cipher;
            // Enciphered, a path grows by a third; past the readers' cut it would read back
            // cut and never play.
            if (cipher.encipherText(path).toLatin1().size() > ini::kMaxValueBytes)
                throw Failure{QStringLiteral("path too long to store (at most about %1 bytes): %2")
                                  .arg(ini::kMaxValueBytes / 4 * 3)
                                  .arg(path)};
        }
        for (const QString& arg : args)
            files << QFileInfo(arg).absoluteFilePath();
        try {
            library.addPaths(files);
        } catch (const Error& e) {
            throw Failure{library.lastError().isEmpty() ? e.message()
                                                        : e.message() + QStringLiteral(": ") + library.lastError()};
        }
        for (const Library::Row& row : library.rows())
            if (!before.contains(row.number))
                out << row.number << '\t' << row.path << '\n';
        return kOk;
    }
    if (sub == u"remove") {
        if (args.isEmpty())
            throw Usage{QStringLiteral("library remove needs at least one number")};
        for (const QString& n : args) {
            if (!library.musicLib().contains(n) &&
                !ini::readSection(folder.timeMusicList(), QStringLiteral("Music")).contains(n))
                throw Failure{QStringLiteral("no library entry %1").arg(n)};
            if (!library.remove(n))
                throw Failure{writeFailure(folder.timeMusicList())};
        }
        return kOk;
    }
    if (sub == u"clear") {
        expectEnd(args);
        if (!library.clear())
            throw Failure{writeFailure(folder.timeMusicList())};
        return kOk;
    }
    if (sub == u"prune") {
        expectEnd(args);
        QStringList missing;
        for (const Library::Row& row : library.rows())
            if (!row.normal())
                missing << row.number;
        if (!library.removeAbnormal())
            throw Failure{writeFailure(folder.timeMusicList())};
        for (const QString& n : missing)
            out << n << '\n';
        return kOk;
    }
    throw Usage{QStringLiteral("unknown library command: %1").arg(sub)};
}

// ---- schedule ------------------------------------------------------------------------------

QString timeSection()
{
    return QStringLiteral("Time");
}
QString paramsSection()
{
    return QStringLiteral("TimeParams");
}

void printEntry(QTextStream& out, const QString& key, const QString& value, const QString& paramsLine)
{
    const TimeValue v{value};
    const TimeParams p = TimeParams::parse(paramsLine);
    out << key << '\t' << (v.enabled() ? "1" : "0") << '\t' << v.exemptFlag() << '\t' << v.tracks().join(u',')
        << '\t' << p.field(0) << '\t' << p.field(1) << '\t' << p.field(2) << '\t' << p.field(3) << '\t'
        << p.field(4) << '\n';
}

int scheduleAdd(QStringList args, const ProgramFolder& folder, QTextStream& out)
{
    EntryDraft draft;
    draft.time = parseTimeArg(takeFirst(args, QStringLiteral("time")));
    const QString trackArg = takeFirst(args, QStringLiteral("library numbers"));
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == u"--repeat") {
            draft.repeatText = takeFirst(args, QStringLiteral("repeat count"));
            if (draft.repeatText.size() > 2)
                throw Usage{QStringLiteral("the repeat count has at most two digits")};
        } else if (opt == u"--random") {
            draft.playMode = PlayMode::Random;
        } else if (opt == u"--sequential") {
            draft.playMode = PlayMode::Sequential;
        } else if (opt == u"--daily") {
            draft.dayKind = DayKind::Daily;
        } else if (opt == u"--once") {
            draft.dayKind = DayKind::Once;
        } else if (opt == u"--weekly") {
            draft.dayKind = DayKind::Weekly;
            draft.weekMask = takeFirst(args, QStringLiteral("weekday mask"));
            if (draft.weekMask.size() != 7 ||
                draft.weekMask.contains(QRegularExpression(QStringLiteral("[^01]"))))
                throw Usage{QStringLiteral("the weekday mask is 7 characters 0 or 1, Monday first")};
        } else if (opt == u"--monthly") {
            draft.dayKind = DayKind::Monthly;
            const QString days = takeFirst(args, QStringLiteral("days of the month"));
            for (const QString& d : days.split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = d.toInt(&ok);
                if (!ok || n < 1 || n > 31)
                    throw Usage{QStringLiteral("not a day of the month: %1").arg(d)};
                draft.monthMask[n - 1] = u'1';
            }
        } else if (opt == u"--date") {
            draft.dayKind = DayKind::FixedDate;
            const QString text = takeFirst(args, QStringLiteral("date"));
            draft.fixedDate = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (!draft.fixedDate.isValid())
                throw Usage{QStringLiteral("not a date (yyyy-mm-dd): %1").arg(text)};
        } else if (opt == u"--exempt") {
            draft.exempt = true;
        } else {
            throw Usage{QStringLiteral("unknown option: %1").arg(opt)};
        }
    }

    Library library(folder);
    library.load();
    // The editor adds picked tracks one pick at a time; here they come in one go, so the
    // same add checks run as for one pick into an empty list.
    int type = 0;
    int folders = 0;
    for (const QString& n : trackArg.split(u',', Qt::SkipEmptyParts)) {
        const QString path = library.musicLib().value(n.trimmed());
        if (path.isEmpty())
            throw Failure{QStringLiteral("no library entry %1").arg(n)};
        const int t = isFolderPath(path) ? 2 : 1;
        if (type != 0 && t != type) {
            const auto refusal = checkAddTracks(1, type, t, 1);
            throw Failure{refusal ? refusal->text : QString()};
        }
        type = t;
        folders += t == 2 ? 1 : 0;
        draft.tracks.append(n.trimmed(), t == 2 ? folderNameOf(path) : fileNameOf(path));
    }
    if (type != 0) {
        if (const auto refusal = checkAddTracks(0, 1, type, folders))
            throw Failure{refusal->text};
        draft.musicType = type;
    }
    if (const auto refusal = checkSave(draft))
        throw Failure{refusal->text};

    const StoredEntry entry = buildStoredEntry(draft);
    const QString file = folder.timeMusicList();
    // Both lines in one write: a Time line without its TimeParams line would be a bell that
    // is listed but never rings.
    if (!ini::Batch(file)
             .write(timeSection(), entry.key, entry.time.raw)
             .write(paramsSection(), entry.key, entry.params.toString())
             .commit())
        throw Failure{writeFailure(file)};
    out << entry.key << '\n';
    return kOk;
}

int scheduleCommand(QStringList args, const ProgramFolder& folder, QTextStream& out)
{
    const QString sub = takeFirst(args, QStringLiteral("schedule command"));
    const QString file = folder.timeMusicList();
    if (sub == u"list") {
        expectEnd(args);
        const NameValueList times = ini::readSectionValues(file, timeSection());
        const NameValueList params = ini::readSectionValues(file, paramsSection());
        for (int i = 0; i < times.count(); ++i)
            printEntry(out, times.nameAt(i), times.valueAt(i), params.value(times.nameAt(i)));
        return kOk;
    }
    if (sub == u"add")
        return scheduleAdd(args, folder, out);
    if (sub == u"clear") {
        expectEnd(args);
        if (!ini::Batch(file).erase(timeSection()).erase(paramsSection()).commit())
            throw Failure{writeFailure(file)};
        return kOk;
    }
    if (sub == u"remove" || sub == u"enable" || sub == u"disable") {
        const QString key = timeKey(parseTimeArg(takeFirst(args, QStringLiteral("time"))));
        expectEnd(args);
        // Read and rewrite under the writers' lock, so a change made meanwhile is not undone.
        storage::WriteLock lock(file);
        if (!lock.isHeld())
            throw Failure{QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file), lock.error())};
        const QString value = ini::readString(file, timeSection(), key, QString());
        if (value.isEmpty())
            throw Failure{QStringLiteral("no schedule entry at %1").arg(key)};
        ini::Batch batch(file);
        if (sub == u"remove")
            batch.remove(timeSection(), key).remove(paramsSection(), key);
        else
            batch.write(timeSection(), key, TimeValue{value}.withEnabled(sub == u"enable").raw);
        if (!batch.commit())
            throw Failure{writeFailure(file)};
        return kOk;
    }
    throw Usage{QStringLiteral("unknown schedule command: %1").arg(sub)};
}

// ---- holiday -------------------------------------------------------------------------------

int holidayCommand(QStringList args, const ProgramFolder& folder, QTextStream& out)
{
    const QString sub = takeFirst(args, QStringLiteral("holiday command"));
    Holidays holidays(folder);
    holidays.reload();
    if (sub == u"list") {
        expectEnd(args);
        for (int i = 0; i < holidays.list().count(); ++i)
            out << holidays.list().nameAt(i) << '\t' << holidays.list().valueAt(i) << '\n';
        return kOk;
    }
    if (sub == u"add") {
        const QDate begin = parseMonthDay(takeFirst(args, QStringLiteral("begin (m-d)")));
        const QDate end = parseMonthDay(takeFirst(args, QStringLiteral("end (m-d)")));
        expectEnd(args);
        if (!holidays.save(begin, end))
            throw Failure{writeFailure(folder.config())};
        return kOk;
    }
    if (sub == u"remove") {
        const QString begin =
            Holidays::dayText(parseMonthDay(takeFirst(args, QStringLiteral("begin (m-d)"))));
        expectEnd(args);
        if (!holidays.list().contains(begin))
            throw Failure{QStringLiteral("no holiday period begins on %1").arg(begin)};
        if (!holidays.remove(begin))
            throw Failure{writeFailure(folder.config())};
        return kOk;
    }
    throw Usage{QStringLiteral("unknown holiday command: %1").arg(sub)};
}

// ---- next ----------------------------------------------------------------------------------

int nextCommand(QStringList args, const ProgramFolder& folder, QTextStream& out)
{
    int count = 10;
    QDateTime from = QDateTime::currentDateTime();
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (opt == u"--count") {
            bool ok = false;
            count = takeFirst(args, QStringLiteral("count")).toInt(&ok);
            if (!ok || count < 1)
                throw Usage{QStringLiteral("--count takes a positive whole number")};
        } else if (opt == u"--from") {
            const QString text = takeFirst(args, QStringLiteral("start time"));
            from = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd H:mm:ss"));
            if (!from.isValid())
                throw Usage{QStringLiteral("not a date and time (yyyy-mm-dd H:mm:ss): %1").arg(text)};
        } else {
            throw Usage{QStringLiteral("unknown option: %1").arg(opt)};
        }
    }
    Holidays holidays(folder);
    holidays.reload();
    const NameValueList timeList = ini::readSectionValues(folder.timeMusicList(), timeSection());
    QList<PlannedStart> starts = nextStarts(timeList, folder.timeMusicList(), holidays, NameValueList(), from, count);
    // Only the paths of the starts shown are looked up and deciphered, not the whole library.
    const ValueCipher cipher;
    QHash<QString, QString> paths;
    for (PlannedStart& s : starts) {
        s.paths.clear();
        for (const QString& n : s.tracks) {
            auto it = paths.find(n);
            if (it == paths.end()) {
                const QString stored = ini::readString(folder.timeMusicList(), QStringLiteral("Music"), n, QString());
                it = paths.insert(n, stored.isEmpty() ? QString() : cipher.decipherText(stored));
            }
            s.paths << *it;
        }
    }
    for (const PlannedStart& s : starts) {
        out << s.at.toString(QStringLiteral("yyyy-MM-dd H:mm:ss")) << '\t' << s.key;
        for (const QString& p : s.paths)
            out << '\t' << p;
        out << '\n';
    }
    return kOk;
}

// ---- ini, value ----------------------------------------------------------------------------

int iniCommand(QStringList args, QTextStream& out)
{
    const QString sub = takeFirst(args, QStringLiteral("ini command"));
    const QString file = QFileInfo(takeFirst(args, QStringLiteral("file"))).absoluteFilePath();
    const QString section = takeFirst(args, QStringLiteral("section"));
    if (sub == u"get") {
        const QString key = takeFirst(args, QStringLiteral("key"));
        const QString def = args.isEmpty() ? QString() : args.takeFirst();
        expectEnd(args);
        out << ini::readString(file, section, key, def) << '\n';
        return kOk;
    }
    if (sub == u"set") {
        const QString key = takeFirst(args, QStringLiteral("key"));
        const QString value = takeFirst(args, QStringLiteral("value"));
        expectEnd(args);
        if (!ini::writeString(file, section, key, value))
            throw Failure{writeFailure(file)};
        return kOk;
    }
    if (sub == u"delete") {
        const QString key = takeFirst(args, QStringLiteral("key"));
        expectEnd(args);
        if (!ini::deleteKey(file, section, key))
            throw Failure{writeFailure(file)};
        return kOk;
    }
    if (sub == u"erase") {
        expectEnd(args);
        if (!ini::eraseSection(file, section))
            throw Failure{writeFailure(file)};
        return kOk;
    }
    if (sub == u"keys") {
        expectEnd(args);
        for (const QString& k : ini::readSection(file, section))
            out << k << '\n';
        return kOk;
    }
    if (sub == u"values") {
        expectEnd(args);
        const NameValueList values = ini::readSectionValues(file, section);
        for (const QString& line : values.lines())
            out << line << '\n';
        return kOk;
    }
    throw Usage{QStringLiteral("unknown ini command: %1").arg(sub)};
}

int valueCommand(QStringList args, QTextStream& out)
{
    const QString sub = takeFirst(args, QStringLiteral("value command"));
    const QString text = takeFirst(args, QStringLiteral("text"));
    expectEnd(args);
    const ValueCipher cipher;
    if (sub == u"encrypt") {
        out << cipher.encipherText(text) << '\n';
        return kOk;
    }
    if (sub == u"decrypt") {
        out << cipher.decipherText(text) << '\n';
        return kOk;
    }
    throw Usage{QStringLiteral("unknown value command: %1").arg(sub)};
}

int checkCommand(QStringList args, const ProgramFolder& folder, QTextStream& out)
{
    expectEnd(args);
    const QList<DataProblem> problems = checkDataFiles(folder);
    for (const DataProblem& p : problems)
        out << p.file << '\t' << p.section << '\t' << p.key << '\t' << p.text << '\n';
    return problems.isEmpty() ? kOk : kFailure;
}

} // namespace

QString usageText()
{
    return QStringLiteral(
        "usage: lingquanctl [--dir DIR] COMMAND ...\n"
        "\n"
        "DIR is the data folder holding Config.ini, TimeMusicList.ini and user.dat. Without\n"
        "--dir: $LINGQUAN_DATA_DIR, else the folder of the installed lingquan when it is\n"
        "writable, else ~/.local/share/lingquan. Output is tab-separated UTF-8.\n"
        "\n"
        "  library list                 NUMBER, file|folder|missing, PATH\n"
        "  library add PATH...          add files and folders; prints NUMBER, PATH of each\n"
        "  library remove NUMBER...\n"
        "  library clear\n"
        "  library prune                remove entries whose file or folder is missing\n"
        "  schedule list                TIME, ENABLED, EXEMPT, NUMBERS, REPEAT, TYPE, MODE, DAYKIND, PARAM\n"
        "  schedule add TIME NUMBER[,NUMBER...] [--repeat N] [--random|--sequential]\n"
        "               [--daily|--weekly MASK|--monthly D[,D...]|--date YYYY-MM-DD|--once]\n"
        "               [--exempt]      MASK: 7 characters 0/1, Monday first;\n"
        "                               --exempt: plays in holiday periods too\n"
        "  schedule remove|enable|disable TIME\n"
        "  schedule clear\n"
        "  holiday list                 BEGIN, END (month-day)\n"
        "  holiday add BEGIN END        e.g. holiday add 12-25 1-5\n"
        "  holiday remove BEGIN\n"
        "  next [--count N] [--from \"yyyy-mm-dd H:mm:ss\"]\n"
        "                               the next starts: DATE TIME, KEY, PATH...\n"
        "  check                        report problems in the data files (exit 1 when any)\n"
        "  ini get FILE SECTION KEY [DEFAULT]\n"
        "  ini set FILE SECTION KEY VALUE\n"
        "  ini delete FILE SECTION KEY\n"
        "  ini erase FILE SECTION\n"
        "  ini keys FILE SECTION\n"
        "  ini values FILE SECTION\n"
        "  value encrypt TEXT | value decrypt STORED\n"
        "  run                          ring the schedule without a window until Ctrl-C or SIGTERM\n"
        "  where                        print the data folder\n"
        "  history [--since DATE|today|yesterday] [--late-ms N]\n"
        "                               the ring journal; exit 1 on a failure or a start later than N ms\n"
        "  ring TIME                    play the entry at TIME (H:mm:ss) now, as a test\n"
        "  status [--metrics]           ringer, next and last bell, failures, clock, sound, pause;\n"
        "                               exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
        "  pause [--until \"yyyy-mm-dd H:mm:ss\"]   hold the bells back; resume\n"
        "  output list | output set NAME|default   the sound output the bells go to\n"
        "\n"
        "Exit codes: 0 success, 1 failure, 2 bad usage.\n");
}

int run(const QStringList& argsIn, const QString& defaultDir, QTextStream& out, QTextStream& err)
{
    QStringList args = argsIn;
    QString dir = defaultDir;
    try {
        while (!args.isEmpty() && args.first().startsWith(u"--")) {
            const QString opt = args.takeFirst();
            if (opt == u"--dir") {
                dir = takeFirst(args, QStringLiteral("folder after --dir"));
            } else if (opt == u"--help") {
                out << usageText();
                return kOk;
            } else {
                throw Usage{QStringLiteral("unknown option: %1").arg(opt)};
            }
        }
        const QString command = takeFirst(args, QStringLiteral("command"));
        if (command == u"help") {
            out << usageText();
            return kOk;
        }
        if (command == u"ini")
            return iniCommand(args, out);
        if (command == u"value")
            return valueCommand(args, out);
        if (command == u"where")
            return whereCommand(args, dir, out, err);

        // A monitoring system asks status: its answer is a verdict even without a data folder.
        if (command == u"status" && !QFileInfo(dir).isDir()) {
            out << "LINGQUAN UNKNOWN - no such folder: " << dir << '\n';
            return 3;
        }
        if (!QFileInfo(dir).isDir())
            throw Failure{QStringLiteral("no such folder: %1").arg(dir)};
        const ProgramFolder folder(dir);
        if (command == u"library")
            return libraryCommand(args, folder, out);
        if (command == u"schedule")
            return scheduleCommand(args, folder, out);
        if (command == u"holiday")
            return holidayCommand(args, folder, out);
        if (command == u"next")
            return nextCommand(args, folder, out);
        if (command == u"history")
            return historyCommand(args, folder, QDateTime::currentDateTime(), out, err);
        if (command == u"ring")
            return ringCommand(args, folder, out, err);
        if (command == u"check")
            return checkCommand(args, folder, out);
        // Health, pause and output choice (cli/commands/).
        if (command == u"status")
            return statusCommand(args, folder, QDateTime::currentDateTime(), out, err);
        if (command == u"pause")
            return pauseCommand(args, folder, QDateTime::currentDateTime(), out, err);
        if (command == u"resume")
            return resumeCommand(args, folder, out, err);
        if (command == u"output")
            return outputCommand(args, folder, out, err);
        if (command == u"run") {
            expectEnd(args);
            return runSchedule(folder, out, err);
        }
        throw Usage{QStringLiteral("unknown command: %1").arg(command)};
    } catch (const Usage& u) {
        err << "lingquanctl: " << u.message << " (see 'lingquanctl help')\n";
        return kUsage;
    } catch (const Failure& f) {
        err << "lingquanctl: " << f.message << '\n';
        return kFailure;
    } catch (const Error& e) {
        err << "lingquanctl: " << e.message() << '\n';
        return kFailure;
    }
}

} // namespace lq::cli
