// "紧急铃" in the tray menu and on the status bar: nothing starts without the question answered
// OK, a start sets the alarm's file and this ringer's gate at once, and while it rings the same
// places stop it.
#include "app/AlarmControls.h"

#include "health/core/Alarm.h"
#include "library/core/Library.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;

class AlarmControlsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The variable is set before any ringer looks for its link. m_runtime lives as long as the
    // test object, so every test function sees the same empty folder.
    void initTestCase()
    {
        // The ringer's link is looked for in the runtime folder: a private, empty one.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    // Both rows run the same start-and-stop scenario: once through the two tray actions, and once
    // through the single status-bar button.
    void startAsksFirstAndStopDoesNot_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("tray menu") << true;
        QTest::newRow("status bar button") << false;
    }

    void startAsksFirstAndStopDoesNot()
    {
        QFETCH(bool, fromTray);
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        const QString siren = dir.filePath(QStringLiteral("siren.wav"));
        // Without a sound setting the start is refused, as aRefusedStartIsShown checks. So one
        // file is added to the library and the alarm sound setting is written before the controls
        // are built.
        QVERIFY(test::writeFileBytes(siren, "b"));
        Library(folder).addFiles({siren});
        QVERIFY(health::setAlarmSoundSetting(folder.config(), 1));
        test::FakeClock clock{QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0))};
        test::ScriptedPrompter prompter;
        health::AlarmGate gate(health::alarmFile(folder), clock);
        QMenu tray;
        QAction* quit = tray.addAction(QStringLiteral("退出"));
        QStatusBar bar;
        AlarmControls controls(folder, clock, prompter, gate, &tray, &bar);

        QAction* start = tray.findChild<QAction*>(QStringLiteral("actAlarm"));
        QAction* stop = tray.findChild<QAction*>(QStringLiteral("actAlarmStop"));
        auto* button = bar.findChild<QPushButton*>(QStringLiteral("btnAlarm"));
        QVERIFY(start && stop && button);
        // The start action is expected to be put ahead of the menu's existing items, while the
        // quit action stays last.
        QCOMPARE(tray.actions().first(), start);
        QCOMPARE(tray.actions().last(), quit);
        QVERIFY(start->isVisible() && !stop->isVisible());
        QCOMPARE(button->text(), QStringLiteral("紧急铃"));
        // The status-bar button is one control for both directions, so it is clicked whatever
        // `starting` says. Only the tray has separate start and stop actions.
        auto press = [&](bool starting) {
            if (!fromTray)
                button->click();
            else
                (starting ? start : stop)->trigger();
        };

        // Cancel (or Esc): nothing rings.
        press(true);
        // lastIs checks that the most recent prompt was a question with exactly the controls'
        // question text. No answer is queued yet, so neither the alarm file nor the gate may
        // change.
        QVERIFY(prompter.lastIs(test::ScriptedPrompter::Kind::Question, AlarmControls::question()));
        QVERIFY(!health::readAlarm(health::alarmFile(folder)).running);
        QVERIFY(!gate.runsNow());

        // One Ok is queued for the next question, so this press starts the alarm.
        prompter.answers << Prompter::Answer::Ok;
        press(true);
        const health::AlarmState state = health::readAlarm(health::alarmFile(folder));
        QVERIFY(state.running);
        // The alarm file records where the start came from; the tray and the button both count as
        // "window".
        QCOMPARE(state.from, QStringLiteral("window"));
        QVERIFY(gate.runsNow());
        QVERIFY(!start->isVisible() && stop->isVisible());
        QCOMPARE(button->text(), QStringLiteral("停止紧急铃"));

        // Counting the prompts before and after the stop shows that stopping asks nothing.
        const int asked = int(prompter.shown.size());
        press(false);
        QCOMPARE(int(prompter.shown.size()), asked);
        QVERIFY(!gate.runsNow());
        QVERIFY(!health::readAlarm(health::alarmFile(folder)).running);
        QVERIFY(start->isVisible() && !stop->isVisible());
        QCOMPARE(button->text(), QStringLiteral("紧急铃"));
    }

    void aRefusedStartIsShown()
    {
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        test::FakeClock clock{QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0))};
        test::ScriptedPrompter prompter;
        // The question is answered Ok, so the refusal can only come from the fresh folder having
        // no alarm sound setting, and it is expected as a warning.
        prompter.answers << Prompter::Answer::Ok;
        health::AlarmGate gate(health::alarmFile(folder), clock);
        // No tray menu and no status bar are given, and the start is driven directly through
        // start().
        AlarmControls controls(folder, clock, prompter, gate, nullptr, nullptr);
        controls.start();
        QVERIFY(prompter.lastIs(test::ScriptedPrompter::Kind::Warning,
                                QStringLiteral("没有设置紧急铃的铃声（音频库编号）。")));
        QVERIFY(!gate.runsNow());
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_MAIN(AlarmControlsTest)
#include "tst_alarmcontrols.moc"
