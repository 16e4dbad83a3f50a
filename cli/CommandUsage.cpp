/*
 * Keeps one table of command names and their help lines, in the order help prints them, and builds
 * both answers from it. isCommand scans the table for an exact name, and usageText joins a fixed
 * header, every entry's lines in table order and an exit-code footer. The table is built on the
 * first call and handed out by reference, so every caller sees the same entries in the same order.
 */
#include "cli/CommandUsage.h"

#include "cli/Cli.h"

namespace lq::cli {

// The function-local static is built once, on first use, and lives until the process ends, so the
// returned reference stays valid. Each entry only points at string literals, so nothing is owned
// or freed. "resume" has empty lines: isCommand still accepts it, while help adds nothing for it
// because its usage already stands on pause's line.
const QList<CommandUsage>& commandUsages()
{
    // A new command gets its lines here as well as its line in the dispatch table
    // (cli/Commands.cpp); one that runs in the executable itself also in cli/LightCommands.cpp.
    // One command's lines below the other's, as help prints them.
    // clang-format off
    static const QList<CommandUsage> table{
        {"library",
         "  library list                 NUMBER, file|folder|missing, PATH\n"
         "  library add PATH...          add files and folders; prints NUMBER, PATH of each\n"
         "  library remove NUMBER...\n"
         "  library clear\n"
         "  library prune                remove entries whose file or folder is missing\n"},
        {"schedule",
         "  schedule list                TIME, ENABLED, EXEMPT, NUMBERS, REPEAT, TYPE, MODE, DAYKIND, PARAM,\n"
         "                               ZONES, VOLUME\n"
         "  schedule add TIME NUMBER[,NUMBER...] [--repeat N] [--random|--sequential]\n"
         "               [--daily|--weekly MASK|--monthly D[,D...]|--date YYYY-MM-DD|--once]\n"
         "               [--exempt] [--zones ZONE[,ZONE...]] [--volume 0-100]\n"
         "                               MASK: 7 characters 0/1, Monday first;\n"
         "                               --exempt: plays in holiday periods too;\n"
         "                               --zones: where it rings (default 全部), --volume: % (100)\n"
         "  schedule remove|enable|disable TIME\n"
         "  schedule clear\n"
         "  schedule ... --timetable NAME  any of these on a named timetable (default: 默认作息)\n"},
        {"timetable",
         "  timetable list               NAME, ENTRIES (默认作息 is TimeMusicList.ini)\n"
         "  timetable add NAME [--copy-from NAME]\n"
         "  timetable rename OLD NEW     the calendar follows the new name\n"
         "  timetable remove NAME        refused while the calendar names it\n"},
        {"calendar",
         "  calendar show [--from YYYY-MM-DD] [--days N]\n"
         "                               DATE, WEEKDAY, TIMETABLE, FOLLOWS WEEKDAY, off|on, REASON\n"
         "  calendar period list         N, BEGIN, END, TIMETABLE, LABEL\n"
         "  calendar period add BEGIN END TIMETABLE [--label TEXT]\n"
         "                               BEGIN, END: M-D (every year) or YYYY-MM-DD (once)\n"
         "  calendar period remove N\n"
         "  calendar day set FROM [TO] off|workday WEEKDAY|timetable NAME [--as WEEKDAY] [--label TEXT]\n"
         "                               WEEKDAY: 1-7, mon-sun or 周一-周日\n"
         "  calendar day clear FROM [TO]\n"
         "  calendar import FILE...      holiday-cn .json or .ics; a year again replaces that year\n"
         "  calendar makeup on|off       off: imported make-up days (调休) are ordinary days\n"},
        {"holiday",
         "  holiday list                 BEGIN, END (month-day)\n"
         "  holiday add BEGIN END        e.g. holiday add 12-25 1-5\n"
         "  holiday remove BEGIN\n"},
        {"next",
         "  next [--count N] [--from \"yyyy-mm-dd H:mm:ss\"]\n"
         "                               the next starts: DATE TIME, KEY, TIMETABLE, PATH...\n"},
        {"check",
         "  check                        report problems in the data files (exit 1 when any)\n"},
        {"ini",
         "  ini get FILE SECTION KEY [DEFAULT]\n"
         "  ini set FILE SECTION KEY VALUE\n"
         "  ini delete FILE SECTION KEY\n"
         "  ini erase FILE SECTION\n"
         "  ini keys FILE SECTION\n"
         "  ini values FILE SECTION\n"
         "                               FILE Config.ini, TimeMusicList.ini or user.dat\n"
         "                               alone: that file in the data folder\n"},
        {"value",
         "  value encrypt TEXT | value decrypt STORED\n"},
        {"run",
         "  run                          ring the schedule without a window until Ctrl-C or SIGTERM\n"},
        {"where",
         "  where                        print the data folder\n"},
        {"history",
         "  history [--since DATE|today|yesterday] [--late-ms N] [--event KIND[,KIND]]\n"
         "                               the ring journal; exit 1 on a failure, a start later than N ms\n"
         "                               or a line that cannot be read; KIND: start, silent, alarm-start,\n"
         "                               alarm-stop, ...\n"},
        {"ring",
         "  ring TIME [--timetable NAME] play the entry at TIME (H:mm:ss) now, as a test; from the\n"
         "                               timetable today rings unless one is named\n"},
        {"status",
         "  status [--metrics]           ringer, next and last bell, failures, clock, sound, pause;\n"
         "                               exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"},
        {"pause",
         "  pause [--until \"yyyy-mm-dd H:mm:ss\"]   hold the bells back; resume\n"},
        {"resume", ""},
        {"alarm",
         "  alarm start [--sound NUMBER] [--zones A,B] [--for 90s|10m|2h]\n"
         "                               ring the alarm until stopped, every bell held back\n"
         "  alarm stop | status          end it; whether it rings (exit 1 when not)\n"
         "  alarm token                  make the wall button's token (shown once)\n"
         "  alarm sound [NUMBER]         the library number the alarm rings\n"},
        {"output",
         "  output list | output set NAME|default   the sound output the bells go to\n"},
        {"zone",
         "  zone list | zone set NAME OUTPUT[,OUTPUT...] | zone remove NAME\n"
         "                               the outputs a bell rings in; OUTPUT: a sink as output list\n"
         "                               prints it, or snapcast:HOST:PORT/STREAM; 全部: every output\n"},
        {"serve",
         "  serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE] [--insecure-http]\n"
         "                               the web console (default 127.0.0.1:8642) until SIGTERM\n"},
        {"user",
         "  user add NAME [--admin] [--rights MASK]\n"
         "                               an account of the web console; the password is read\n"
         "                               without echo, or from standard input; MASK: 4 characters\n"
         "                               0/1 for schedule, library, settings, users\n"
         "  user list | user remove NAME | user password NAME\n"},
    };
    // clang-format on
    return table;
}

// The match is exact and case-sensitive against each name in turn, so "library" is found while
// "Library" or "lib" is not.
bool isCommand(const QString& name)
{
    for (const CommandUsage& usage : commandUsages())
        if (name == QLatin1String(usage.name))
            return true;
    // Reached when no entry matches, an empty name included.
    return false;
}

// The help text is rebuilt on each call from the same table, so a new entry there shows up here
// with no other change.
QString usageText()
{
    // The header states how the data folder is chosen when --dir is absent, ahead of every
    // command's lines.
    QString text = QStringLiteral(
        "usage: lingquanctl [--dir DIR] COMMAND ...\n"
        "\n"
        "DIR is the data folder holding Config.ini, TimeMusicList.ini and user.dat. Without\n"
        "--dir: $LINGQUAN_DATA_DIR, else the folder of the installed lingquan when it is\n"
        "writable, else ~/.local/share/lingquan. Output is tab-separated UTF-8.\n"
        "\n");
    // The lines hold non-ASCII text (timetable and weekday names), hence fromUtf8. Each block ends
    // in a newline, so blocks stack one below the other, and an empty block such as resume's adds
    // no line.
    for (const CommandUsage& usage : commandUsages())
        text += QString::fromUtf8(usage.lines);
    // The exit codes named here are the kOk, kFailure and kUsage values the commands return.
    text += QStringLiteral("\nExit codes: 0 success, 1 failure, 2 bad usage.\n");
    return text;
}

} // namespace lq::cli
