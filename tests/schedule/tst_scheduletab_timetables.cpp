// The timetable chooser above the schedule list: the list, the editor, the tick boxes, delete,
// clear and the test ring act on the chosen timetable and leave the others alone; timetables are
// made, copied, renamed and removed by the companion's rules, refused with its reasons.
#include "tests/schedule/tst_scheduletab_fixture.h"

#include "calendar/core/CalendarFile.h"
#include "calendar/core/CalendarText.h"
#include "schedule/core/ScheduleFile.h"
#include "schedule/core/Timetables.h"
#include "tests/support/Files.h"

#include <QSignalSpy>

using namespace lq;
using namespace lq::test;
using Kind = ScriptedPrompter::Kind;

namespace {

// The named timetable that init adds beside the default, holding one ticked entry at 7:30:00; each
// test chooses, copies, renames or is refused against it.
const QString kSummer = QStringLiteral("夏季作息");

} // namespace

class TestScheduleTabTimetables : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScheduleTabEnv> env;
    QString a;

    // The path Timetables gives for kSummer in the fixture's folder, so tests read that
    // timetable's file directly rather than trusting what the tab shows.
    QString summerFile() const { return Timetables(env->folder).pathOf(kSummer); }
    // Reads the file's entries as "time=value" strings in stored order, so one comparison checks
    // which times exist and their tick state together; unticking turns "1,0,a" into "0,0,a".
    QStringList keysIn(const QString& path) const
    {
        QStringList keys;
        const NameValueList entries = ScheduleFile(path).entries();
        for (int i = 0; i < entries.count(); ++i)
            keys << entries.nameAt(i) + u'=' + entries.valueAt(i);
        return keys;
    }
    QComboBox* chooser() const { return env->child<QComboBox>("cbbTimetable"); }
    QStringList choices() const
    {
        QStringList out;
        for (int i = 0; i < chooser()->count(); ++i)
            out << chooser()->itemText(i);
        return out;
    }
    // A missing name fails the check with that name printed. Setting the index is what makes the
    // tab switch to that timetable.
    void choose(const QString& name)
    {
        const int i = chooser()->findText(name);
        QVERIFY2(i >= 0, qPrintable(name));
        chooser()->setCurrentIndex(i);
    }
    void typeName(const QString& name) { env->child<QLineEdit>("edtTimetableName")->setText(name); }
    // Clears the editor's tracks, then adds a through one queued picker result, so each save
    // stores exactly "1,0,a" whatever was edited before. The time set last becomes the entry's
    // key.
    void saveAt(const QTime& t)
    {
        env->picker.results << FakeTrackPicker::confirmed(1, {a + "=a.mp3"});
        env->click("btnMusicClear");
        env->click("btnMusicAdd");
        env->child<QTimeEdit>("dtpTime")->setTime(t);
        env->click("btnSave");
    }

private Q_SLOTS:
    // Each test starts fresh: the default timetable with 8:00:00 and the summer one with 7:30:00,
    // both on track a. The tab is made last so that its chooser lists both.
    void init()
    {
        env = std::make_unique<ScheduleTabEnv>();
        QVERIFY(env->dir.isValid());
        env->library.addFiles({QStringLiteral("/music/a.mp3")});
        a = env->numberOf(QStringLiteral("/music/a.mp3"));
        env->storeEntry("8:00:00", "1,0," + a, "1,1,1,0,,");
        Timetables timetables(env->folder);
        QVERIFY(timetables.add(kSummer));
        QVERIFY(ScheduleFile(summerFile())
                    .save("7:30:00", TimeValue{"1,0," + a}, TimeParams::parse("1,1,1,0,,")));
        env->makeTab();
    }
    void cleanup() { env.reset(); }

    // Every change made while a timetable is chosen lands in its file; the default's stays.
    void theChosenTimetableIsTheOneChanged()
    {
        // The default comes first in the chooser, and the list starts on it.
        QCOMPARE(choices(), (QStringList{calendar::defaultTimetable(), kSummer}));
        QCOMPARE(env->captions(), QStringList{"8:00:00"});
        choose(kSummer);
        QCOMPARE(env->tab->timetable(), kSummer);
        QCOMPARE(env->captions(), QStringList{"7:30:00"});

        // Saved while summer is chosen, so 9:00:00 joins summer's file only.
        saveAt(QTime(9, 0, 0));
        QCOMPARE(keysIn(summerFile()), (QStringList{"7:30:00=1,0," + a, "9:00:00=1,0," + a}));
        QCOMPARE(env->captions(), (QStringList{"7:30:00", "9:00:00"}));

        // Unticking rewrites the first field of that entry from 1 to 0 in the chosen timetable's
        // file.
        env->row("7:30:00")->setCheckState(0, Qt::Unchecked);
        QCOMPARE(keysIn(summerFile()), (QStringList{"7:30:00=0,0," + a, "9:00:00=1,0," + a}));

        // Delete acts on the selected row and asks for confirmation; the queued Ok answers it.
        env->list()->setCurrentItem(env->row("9:00:00"));
        env->row("9:00:00")->setSelected(true);
        env->prompter.answers << Prompter::Answer::Ok;
        env->click("btn2");
        QCOMPARE(keysIn(summerFile()), QStringList{"7:30:00=0,0," + a});
        QCOMPARE(env->captions(), QStringList{"7:30:00"});

        // The test ring signal carries the entry's time and the chosen timetable's name, so the
        // ring plays from that timetable.
        QSignalSpy rings(env->tab.get(), &ScheduleTab::testRingRequested);
        env->list()->setCurrentItem(env->row("7:30:00"));
        env->list()->findChild<QAction*>(QStringLiteral("actTestRing"))->trigger();
        QCOMPARE(rings.count(), 1);
        QCOMPARE(rings.at(0), (QVariantList{"7:30:00", kSummer}));

        // Clearing also asks first, and empties only the chosen timetable's file.
        env->prompter.answers << Prompter::Answer::Ok;
        env->click("btnClearTime");
        QCOMPARE(keysIn(summerFile()), QStringList());
        QVERIFY(env->captions().isEmpty());

        // The default timetable was never touched, and is the list again when chosen.
        QCOMPARE(keysIn(env->file()), QStringList{"8:00:00=1,0," + a});
        choose(calendar::defaultTimetable());
        QCOMPARE(env->captions(), QStringList{"8:00:00"});
        // Exactly two prompts are expected, the delete and clear confirmations; a third, if shown,
        // is printed.
        QVERIFY2(env->prompter.shown.size() == 2, qPrintable(env->prompter.shown.value(2).text));
    }

    // Made empty, as a copy of the chosen one, renamed (the calendar follows) and removed; the
    // due check is told of each.
    void madeCopiedRenamedRemoved()
    {
        // A new timetable starts empty and becomes the chosen one.
        typeName("考试");
        env->click("btnTimetableAdd");
        QCOMPARE(env->tab->timetable(), QStringLiteral("考试"));
        QVERIFY(env->captions().isEmpty());
        QVERIFY(Timetables(env->folder).exists("考试"));

        // A copy takes the chosen timetable's entries, here summer's 7:30:00, under the typed
        // name.
        choose(kSummer);
        typeName("冬季作息");
        env->click("btnTimetableCopy");
        QCOMPARE(env->tab->timetable(), QStringLiteral("冬季作息"));
        QCOMPARE(env->captions(), QStringList{"7:30:00"});
        // The due check's set holds the named timetables and not the default.
        QCOMPARE(env->scheduler.schoolYear().names(), (QSet<QString>{"考试", kSummer, "冬季作息"}));

        // A calendar period naming 冬季作息, so the rename must rewrite the calendar as well as the
        // file.
        calendar::CalendarFile cal(env->folder.calendar());
        QVERIFY(cal.addPeriod(*calendar::CalendarPeriod::make("10-1", "4-30", "冬季作息", {})));
        typeName("冬季");
        env->click("btnTimetableRename");
        QCOMPARE(env->tab->timetable(), QStringLiteral("冬季"));
        QCOMPARE(cal.load().periods.value(0).timetable, QStringLiteral("冬季"));

        // Removing asks first; afterwards the tab falls back to the default and its 8:00:00 list.
        choose("考试");
        env->prompter.answers << Prompter::Answer::Ok;
        env->click("btnTimetableRemove");
        QCOMPARE(env->tab->timetable(), calendar::defaultTimetable());
        QVERIFY(!Timetables(env->folder).exists("考试"));
        QCOMPARE(choices(), (QStringList{calendar::defaultTimetable(), "冬季", kSummer}));
        QCOMPARE(env->scheduler.schoolYear().names(), (QSet<QString>{kSummer, "冬季"}));
        QCOMPARE(env->captions(), QStringList{"8:00:00"});
    }

    // The companion's refusals, in its words; nothing is made, renamed or removed, and the
    // choice stays.
    void refusals_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        // The default timetable's name, used both as the starting choice and as a typed name that
        // must be refused.
        const QString def = calendar::defaultTimetable();
        QTest::newRow("an empty name") << def << ""
                                       << "btnTimetableAdd"
                                       << "无法新建作息表：a timetable's name cannot be empty";
        QTest::newRow("a slash") << def << "a/b"
                                 << "btnTimetableAdd"
                                 << "无法新建作息表：a timetable's name cannot hold \"/\" or \"\\\"";
        QTest::newRow("dot dot") << def << ".."
                                 << "btnTimetableCopy"
                                 << "无法新建作息表：.. cannot name a file";
        QTest::newRow("a control character")
            << def << "a\tb"
            << "btnTimetableAdd"
            << "无法新建作息表：a timetable's name cannot hold control characters";
        QTest::newRow("the default's name")
            << kSummer << def << "btnTimetableRename"
            << "无法重命名作息表：" + def + " is the default timetable's name";
        QTest::newRow("a name taken") << def << kSummer << "btnTimetableAdd"
                                      << "无法新建作息表：there is a timetable 夏季作息 already";
        QTest::newRow("the default renamed") << def << "x"
                                             << "btnTimetableRename"
                                             << "无法重命名作息表：the default timetable keeps its name";
        QTest::newRow("the default removed") << def << ""
                                             << "btnTimetableRemove"
                                             << "无法删除作息表：the default timetable cannot be removed";
        // refusals() gives the calendar a period and one day that name kSummer; the reason lists
        // both the period and the day.
        QTest::newRow("removed while the calendar names it")
            << kSummer << ""
            << "btnTimetableRemove"
            << "无法删除作息表：the calendar names 夏季作息 on 5-1..9-30, 2026-09-01";
    }
    // Each row sets a choice, a typed name and a button, then checks that nothing changed: the
    // choices, the chosen timetable, the calendar's bytes and summer's entries.
    void refusals()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, expected);
        // The calendar names kSummer twice, by a period and by a single day, so only the removal
        // row is refused for that reason; the other rows leave it alone.
        calendar::CalendarFile cal(env->folder.calendar());
        QVERIFY(cal.addPeriod(*calendar::CalendarPeriod::make("5-1", "9-30", kSummer, {})));
        QVERIFY(cal.setDays(*calendar::parseDate("2026-09-01"), *calendar::parseDate("2026-09-01"),
                            calendar::DaySetting{calendar::DaySetting::Kind::Timetable, 0, kSummer, {}}));
        const QByteArray calendarBefore = fileBytes(env->folder.calendar());
        choose(chosen);
        typeName(typed);
        // An Ok is queued so that a confirmation, if one is asked before the refusal, lets the
        // action go on to be refused.
        env->prompter.answers << Prompter::Answer::Ok;
        env->click(qPrintable(button));
        // On failure the first prompt shown is printed, which may be a confirmation rather than
        // the refusal.
        QVERIFY2(env->prompter.lastIs(Kind::MainError, expected),
                 qPrintable(env->prompter.shown.value(0).text));
        QCOMPARE(choices(), (QStringList{calendar::defaultTimetable(), kSummer}));
        QCOMPARE(env->tab->timetable(), chosen);
        QCOMPARE(fileBytes(env->folder.calendar()), calendarBefore);
        QCOMPARE(keysIn(summerFile()), QStringList{"7:30:00=1,0," + a});
    }

    // A timetable removed by another program: the list falls back to the default at the next load.
    void aChosenTimetableRemovedElsewhere()
    {
        // Summer's file is deleted behind the tab's back; only the next load notices, falls back
        // to the default and shows its entry.
        choose(kSummer);
        QVERIFY(QFile::remove(summerFile()));
        env->tab->loadTimeList();
        QCOMPARE(env->tab->timetable(), calendar::defaultTimetable());
        QCOMPARE(env->captions(), QStringList{"8:00:00"});
    }
};

// Each timetable test runs with a fresh fixture from init and is torn down by cleanup.
QTEST_MAIN(TestScheduleTabTimetables)
#include "tst_scheduletab_timetables.moc"
