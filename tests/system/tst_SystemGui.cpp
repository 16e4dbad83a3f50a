// The settings-tab groups "自动关机" and "基本设置" and the countdown window, offscreen, with a
// fake clock, a recording command runner and temporary folders.
#include "platform/core/Error.h"
#include "storage/ini/IniStore.h"
#include "system/core/AutoStartSetting.h"
#include "system/core/Autostart.h"
#include "system/core/ShutdownScheduler.h"
#include "system/gui/AutoStartGroup.h"
#include "system/gui/CountdownWindow.h"
#include "system/gui/ShutdownGroup.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lq;
using lq::test::child;
using lq::test::FakeClock;
using lq::test::FakeCommandRunner;
using lq::test::fileBytes;
using lq::test::ScriptedPrompter;
using lq::test::writeFileBytes;

namespace {

// The day every clock reading is built on; the tests only use its relation to addDays().
const QDate kDay(2024, 5, 6);

// The widget pointers are looked up in the constructed group, which is declared before them;
// members are built in declaration order.
struct ShutdownRig
{
    QTemporaryDir dir;
    FakeClock clock{QDateTime(kDay, QTime(8, 0))};
    FakeCommandRunner runner;
    ProgramFolder folder{dir.path()};
    ShutdownScheduler scheduler{clock, runner, folder};
    ScriptedPrompter prompter;
    ShutdownGroup group{scheduler, clock, prompter};
    // child() looks a widget up by object name; shutdownGroup_design checks that all four lookups
    // found one.
    QCheckBox* shutdown = child<QCheckBox>(&group, "chkShotdown");
    QCheckBox* hint = child<QCheckBox>(&group, "chkShowGuanjiHint");
    QDateTimeEdit* picker = child<QDateTimeEdit>(&group, "dtpShotdownTime");
    QLineEdit* lead = child<QLineEdit>(&group, "edtGuanjiHintFengzhong");

    QString stored(const char* key) const
    {
        // The "<missing>" default tells an absent key apart from one stored as an empty string.
        return ini::readString(folder.config(), QStringLiteral("base"), QString::fromLatin1(key),
                               QStringLiteral("<missing>"));
    }
    void store(const char* key, const QString& value)
    {
        QVERIFY(ini::writeString(folder.config(), QStringLiteral("base"), QString::fromLatin1(key), value));
    }
    void tickAt(const QDateTime& t)
    {
        clock.set(t);
        scheduler.tick();
    }
    // The countdown window, looked up among the top-level windows as a user would see it.
    static QList<CountdownWindow*> countdownWindows()
    {
        QList<CountdownWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("frmShotdownHint"))
                found << qobject_cast<CountdownWindow*>(w);
        return found;
    }
};

} // namespace

class TestSystemGui : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing in here may reach the real autostart folder, whatever a class defaults to.
        QVERIFY(m_config.isValid());
        // XDG_CONFIG_HOME points into m_config before any test, so every test's autostart work
        // stays in a temporary folder.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void shutdownGroup_design()
    {
        ShutdownRig r;
        QCOMPARE(r.group.objectName(), QStringLiteral("grp4"));
        QCOMPARE(r.group.title(), QStringLiteral("自动关机"));
        // The main window puts the group at 0, 280 on the settings tab.
        QCOMPARE(r.group.size(), QSize(257, 81));
        QVERIFY(r.shutdown && r.hint && r.picker && r.lead);
        QCOMPARE(r.shutdown->text(), QStringLiteral("自动关闭计算机"));
        QCOMPARE(r.shutdown->geometry(), QRect(8, 16, 105, 17));
        QVERIFY(!r.shutdown->isChecked());
        QVERIFY(r.shutdown->isEnabled());
        QCOMPARE(r.picker->displayFormat(), QStringLiteral("HH:mm:ss"));
        QCOMPARE(r.picker->geometry(), QRect(112, 16, 81, 20));
        QVERIFY(r.picker->isEnabled());
        QCOMPARE(r.hint->text(), QStringLiteral("显示剩余倒计时"));
        QCOMPARE(r.hint->geometry(), QRect(8, 40, 105, 17));
        QVERIFY(!r.hint->isChecked());
        // Before loading, the countdown box is unticked and disabled, as shutdown is unticked.
        QVERIFY(!r.hint->isEnabled());
        QCOMPARE(r.lead->text(), QStringLiteral("1"));
        QCOMPARE(r.lead->geometry(), QRect(112, 40, 49, 20));
        auto* unit = child<QLabel>(&r.group, "lbl5");
        QVERIFY(unit);
        QCOMPARE(unit->text(), QStringLiteral("分钟"));
        QCOMPARE(unit->geometry(), QRect(168, 42, 24, 12));
    }

    void shutdownGroup_firstStart()
    {
        // A fresh folder with no Config.ini: loading applies every default and, since the file is
        // writable, stores all four keys.
        ShutdownRig r;
        QSignalSpy quit(&r.scheduler, &ShutdownScheduler::quitRequested);
        r.group.loadShutdownSettings();

        QVERIFY(r.shutdown->isChecked());
        // The picker is locked while armed, and the lead edit while the countdown box is ticked.
        QVERIFY(!r.picker->isEnabled());
        QVERIFY(r.hint->isChecked());
        QVERIFY(r.hint->isEnabled());
        QVERIFY(!r.lead->isEnabled());
        // Midnight has passed at 08:00, so the picker shows the next day's 00:00.
        QCOMPARE(r.picker->dateTime(), QDateTime(kDay.addDays(1), QTime(0, 0)));
        QCOMPARE(r.stored("Shotdown"), QStringLiteral("1"));
        QCOMPARE(r.stored("ShotdownTime"), QStringLiteral("00:00:00"));
        QCOMPARE(r.stored("ShotdownHint"), QStringLiteral("1"));
        QCOMPARE(r.stored("GuanjiHintFengzhong"), QStringLiteral("1"));
        QVERIFY(r.scheduler.isTimerActive());
        QVERIFY(ShutdownRig::countdownWindows().isEmpty());

        // With a one-minute lead nothing opens at 23:58:59; the window appears at 23:59:00.
        r.tickAt(QDateTime(kDay, QTime(23, 58, 59)));
        QVERIFY(ShutdownRig::countdownWindows().isEmpty());
        r.tickAt(QDateTime(kDay, QTime(23, 59, 0)));
        const auto windows = ShutdownRig::countdownWindows();
        QCOMPARE(windows.size(), 1);
        CountdownWindow* w = windows.first();
        // The window found among the top-level windows is the one the group holds.
        QCOMPARE(w, r.group.countdownWindow());
        QVERIFY(w->isVisible());
        QCOMPARE(w->endTime(), QDateTime(kDay.addDays(1), QTime(0, 0)));
        // The text is computed from the clock when the window opens: one minute left.
        QCOMPARE(w->displayText(), QStringLiteral("00:01:00"));
        QVERIFY(r.runner.calls.isEmpty());

        // 400 ms into the next day's midnight, the command runs once and quit is asked once.
        r.tickAt(QDateTime(kDay.addDays(1), QTime(0, 0, 0, 400)));
        QCOMPARE(r.runner.calls.size(), 1);
        QCOMPARE(quit.size(), 1);
    }

    void shutdownGroup_badStoredTimeIsReported_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("word") << QStringLiteral("later");
        QTest::newRow("hour 25") << QStringLiteral("25:00:00");
        // A null QString is stored as an empty value, so the key exists but holds nothing.
        QTest::newRow("empty") << QString();
    }
    // An unreadable time must not arm shutdown for midnight nor be overwritten: the load stops
    // with an error for the start-up report, the boxes stay as designed.
    void shutdownGroup_badStoredTimeIsReported()
    {
        QFETCH(QString, stored);
        ShutdownRig r;
        r.store("ShotdownTime", stored);
        r.store("GuanjiHintFengzhong", QStringLiteral("5"));
        QString message;
        // The load reports a bad time by throwing lq's Error; the message is captured so it can be
        // compared.
        try {
            r.group.loadShutdownSettings();
        } catch (const Error& e) {
            message = e.message();
        }
        // With an empty stored value the expected message is "'' is not a valid time".
        QCOMPARE(message, QStringLiteral("'%1' is not a valid time").arg(stored));
        QVERIFY(!r.shutdown->isChecked());
        QVERIFY(!r.hint->isChecked());
        QVERIFY(!r.scheduler.isTimerActive());
        // The bad value is still in the file, so loading did not overwrite it with midnight.
        QCOMPARE(r.stored("ShotdownTime"), stored);
    }

    void shutdownGroup_twelveHourStoredTime_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QTime>("expected");
        QTest::newRow("下午") << QStringLiteral("下午 5:30:00") << QTime(17, 30, 0);
        QTest::newRow("PM") << QStringLiteral("5:30:00 PM") << QTime(17, 30, 0);
        QTest::newRow("上午 12") << QStringLiteral("上午 12:15:00") << QTime(0, 15, 0);
    }
    void shutdownGroup_twelveHourStoredTime()
    {
        QFETCH(QString, stored);
        QFETCH(QTime, expected);
        ShutdownRig r;
        r.store("ShotdownTime", stored);
        r.group.loadShutdownSettings();
        QVERIFY(r.shutdown->isChecked());
        // The picker shows the 24-hour time. With a morning marker, 12:15 is 00:15.
        QCOMPARE(r.picker->time(), expected);
    }

    void shutdownGroup_storedSettings()
    {
        ShutdownRig r;
        r.store("Shotdown", QStringLiteral("1"));
        r.store("ShotdownTime", QStringLiteral("18:30:00"));
        r.store("ShotdownHint", QStringLiteral("0"));
        r.store("GuanjiHintFengzhong", QStringLiteral("10"));
        // The clock is set to 20:00 before loading, so the stored 18:30 has already passed.
        r.clock.set(QDateTime(kDay, QTime(20, 0)));
        r.group.loadShutdownSettings();
        QVERIFY(r.shutdown->isChecked());
        QVERIFY(!r.hint->isChecked());
        // The countdown box is enabled because shutdown is ticked. The lead edit stays enabled
        // because the countdown box is not ticked.
        QVERIFY(r.hint->isEnabled());
        QVERIFY(r.lead->isEnabled());
        QCOMPARE(r.lead->text(), QStringLiteral("10"));
        // 18:30 has passed at 20:00: the countdown counts to tomorrow.
        QCOMPARE(r.picker->dateTime(), QDateTime(kDay.addDays(1), QTime(18, 30)));
        QCOMPARE(r.stored("ShotdownHint"), QStringLiteral("0"));
    }

    void shutdownGroup_offAtStartStillTicksTheDisabledCountdownBox()
    {
        ShutdownRig r;
        r.store("Shotdown", QStringLiteral("0"));
        // The countdown box is ticked from the file but disabled, as shutdown is off.
        r.store("ShotdownHint", QStringLiteral("1"));
        r.store("GuanjiHintFengzhong", QStringLiteral("3"));
        r.group.loadShutdownSettings();
        QVERIFY(!r.shutdown->isChecked());
        QVERIFY(r.picker->isEnabled());
        QVERIFY(r.hint->isChecked());
        QVERIFY(!r.hint->isEnabled());
        QVERIFY(!r.scheduler.isTimerActive());
        // The box that was not ticked ran no handler: nothing written for it.
        QCOMPARE(r.stored("Shotdown"), QStringLiteral("0"));
        // Shutdown was never switched on, so the time key was never written.
        QCOMPARE(r.stored("ShotdownTime"), QStringLiteral("<missing>"));
    }

    void shutdownGroup_untickingShutdownTakesTheCountdownAlong()
    {
        ShutdownRig r;
        // Lead "0" opens the window while loading, since the remaining defaults switch shutdown
        // and the countdown on.
        r.store("GuanjiHintFengzhong", QStringLiteral("0"));
        r.group.loadShutdownSettings();
        QCOMPARE(ShutdownRig::countdownWindows().size(), 1); // "0": at once
        QVERIFY(ShutdownRig::countdownWindows().first()->isVisible());

        // One click unticks and stores both boxes, unlocks the picker and the lead edit, and
        // removes the window from the top-level list.
        r.shutdown->click();
        QVERIFY(!r.shutdown->isChecked());
        QVERIFY(!r.hint->isChecked());
        QVERIFY(!r.hint->isEnabled());
        QVERIFY(r.lead->isEnabled());
        QVERIFY(r.picker->isEnabled());
        QVERIFY(ShutdownRig::countdownWindows().isEmpty());
        QVERIFY(!r.group.countdownWindow());
        QCOMPARE(r.stored("ShotdownHint"), QStringLiteral("0"));
        QCOMPARE(r.stored("Shotdown"), QStringLiteral("0"));
        QVERIFY(!r.scheduler.isTimerActive());
    }

    void shutdownGroup_editedTimeIsArmed()
    {
        ShutdownRig r;
        r.store("Shotdown", QStringLiteral("0"));
        r.store("ShotdownHint", QStringLiteral("0"));
        r.group.loadShutdownSettings();
        // The picker is edited while unarmed; the click then arms with that time and stores it.
        r.picker->setTime(QTime(21, 15, 30));
        r.shutdown->click();
        QCOMPARE(r.stored("ShotdownTime"), QStringLiteral("21:15:30"));
        // 21:15:30 is ahead of 08:00, so the date part is today.
        QCOMPARE(r.picker->dateTime(), QDateTime(kDay, QTime(21, 15, 30)));
        r.tickAt(QDateTime(kDay, QTime(21, 15, 30, 500)));
        QCOMPARE(r.runner.calls.size(), 1);
    }

    void shutdownGroup_countdownBoxWithEmptyLeadOpensAtOnce()
    {
        ShutdownRig r;
        r.store("ShotdownHint", QStringLiteral("0"));
        r.group.loadShutdownSettings();
        QVERIFY(ShutdownRig::countdownWindows().isEmpty());
        // Clearing the lead before ticking makes the box use an empty lead, which opens a window
        // at once.
        r.lead->clear();
        r.hint->click();
        QCOMPARE(ShutdownRig::countdownWindows().size(), 1);
        // The empty lead is stored as an empty string, not as a default.
        QCOMPARE(r.stored("GuanjiHintFengzhong"), QString());
        QVERIFY(!r.lead->isEnabled());
    }

    void shutdownGroup_closedWindowDoesNotComeBack()
    {
        ShutdownRig r;
        r.group.loadShutdownSettings();
        r.tickAt(QDateTime(kDay, QTime(23, 59, 0)));
        CountdownWindow* w = r.group.countdownWindow();
        QVERIFY(w && w->isVisible());
        // Closing hides the window but keeps it, so the next tick finds it and neither reopens it
        // nor adds another.
        w->close(); // the close box
        QVERIFY(!w->isVisible());
        r.tickAt(QDateTime(kDay, QTime(23, 59, 10)));
        QCOMPARE(ShutdownRig::countdownWindows().size(), 1);
        QVERIFY(!w->isVisible());
        // Unticking and ticking the countdown box brings a new one.
        r.hint->click();
        QVERIFY(ShutdownRig::countdownWindows().isEmpty());
        r.hint->click();
        // After reticking at 23:59:10 the window opens at the next tick, 50 seconds before
        // midnight and inside the one-minute lead.
        r.tickAt(QDateTime(kDay, QTime(23, 59, 20)));
        QCOMPARE(ShutdownRig::countdownWindows().size(), 1);
        QVERIFY(r.group.countdownWindow()->isVisible());
    }

    void countdownWindow_design()
    {
        FakeClock clock(QDateTime(kDay, QTime(8, 0)));
        // No end time is set, so the display shows zero.
        CountdownWindow w(clock);
        QCOMPARE(w.objectName(), QStringLiteral("frmShotdownHint"));
        QCOMPARE(w.windowTitle(), QStringLiteral("关机倒计时"));
        QCOMPARE(w.size(), QSize(294, 185));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(w.isWindow());
        auto* label = child<QLabel>(&w, "lbl1");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("离关闭计算机还有"));
        QVERIFY(child<QLCDNumber>(&w, "rzldsply1"));
        QCOMPARE(w.displayText(), QStringLiteral("00:00:00"));
        // The window's own one-second timer runs from construction and redraws from the clock.
        auto* timer = child<QTimer>(&w, "tmr1");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());
    }

    void countdownWindow_formatLeft_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        // Whole seconds are kept and the part of a second is dropped, so 59700 ms shows 00:00:59.
        // The hours wrap at 24, so 25 h 1 s shows 01:00:01. Zero or a negative time shows zeros.
        QTest::newRow("one minute") << qint64(60'000) << "00:01:00";
        QTest::newRow("part of a second") << qint64(59'700) << "00:00:59";
        QTest::newRow("hours") << qint64((15 * 3600 + 4 * 60 + 3) * 1000LL) << "15:04:03";
        QTest::newRow("over a day wraps") << qint64((25 * 3600 + 1) * 1000LL) << "01:00:01";
        QTest::newRow("none") << qint64(0) << "00:00:00";
        QTest::newRow("past") << qint64(-5000) << "00:00:00";
    }
    void countdownWindow_formatLeft()
    {
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        QCOMPARE(CountdownWindow::formatLeft(msecs), text);
    }

    void countdownWindow_countsDownAndHidesAfterTheEnd()
    {
        FakeClock clock(QDateTime(kDay, QTime(23, 59, 0)));
        CountdownWindow w(clock);
        w.setEndTime(QDateTime(kDay.addDays(1), QTime(0, 0)));
        w.show();
        QCOMPARE(w.displayText(), QStringLiteral("00:01:00"));
        clock.set(QDateTime(kDay, QTime(23, 59, 45)));
        // The display changes only when the window's timer fires, so QTRY waits up to three
        // seconds for it after the clock jumps.
        QTRY_COMPARE_WITH_TIMEOUT(w.displayText(), QStringLiteral("00:00:15"), 3000);
        QVERIFY(w.isVisible());
        // At the end time itself it still shows; only after it does it close.
        clock.set(QDateTime(kDay.addDays(1), QTime(0, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(w.displayText(), QStringLiteral("00:00:00"), 3000);
        QVERIFY(w.isVisible());
        clock.set(QDateTime(kDay.addDays(1), QTime(0, 0, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 3000);
    }

    void autoStartGroup_design()
    {
        QTemporaryDir tmp;
        XdgAutostart autostart(tmp.filePath(QStringLiteral("autostart")));
        // The ProgramFolder is a temporary passed straight to AutoStartSetting.
        AutoStartSetting setting(ProgramFolder(tmp.path()), autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        QCOMPARE(group.objectName(), QStringLiteral("grp1"));
        QCOMPARE(group.title(), QStringLiteral("基本设置"));
        // The main window puts the group at 0, 216 on the settings tab.
        QCOMPARE(group.size(), QSize(257, 57));
        auto* box = child<QCheckBox>(&group, "chkAutoStart");
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("随Windows自动启动"));
        QCOMPARE(box->geometry(), QRect(8, 18, 145, 17));
        // The box starts unticked before any load.
        QVERIFY(!box->isChecked());
    }

    void autoStartGroup_firstStartRegisters()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.path());
        XdgAutostart autostart(tmp.filePath(QStringLiteral("autostart")));
        // A non-ASCII program path checks how the Exec line is written.
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/铃泉/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        group.loadAutoStartSetting();
        QVERIFY(child<QCheckBox>(&group, "chkAutoStart")->isChecked());
        QVERIFY(autostart.isRegistered());
        QVERIFY(
            fileBytes(autostart.entryPath()).contains("Exec=\"/opt/\xE9\x93\x83\xE6\xB3\x89/lingquan\"\n"));
        // Loading from an empty folder stores AutoStart=1 and prompts nothing.
        QCOMPARE(ini::readString(folder.config(), "base", "AutoStart", "?"), QStringLiteral("1"));
        QVERIFY(prompter.shown.isEmpty());
    }

    void autoStartGroup_storedOffTouchesNothing()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.path());
        // The section is written as "Base", and loading must still read its AutoStart=0.
        QVERIFY(ini::writeString(folder.config(), "Base", "AutoStart", "0"));
        const QByteArray before = fileBytes(folder.config());
        XdgAutostart autostart(tmp.filePath(QStringLiteral("autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        group.loadAutoStartSetting();
        QVERIFY(!child<QCheckBox>(&group, "chkAutoStart")->isChecked());
        // A stored off creates no autostart folder at all.
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("autostart"))));
        QCOMPARE(fileBytes(folder.config()), before);
        QVERIFY(prompter.shown.isEmpty());
    }

    void autoStartGroup_untickRemoves()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.path());
        XdgAutostart autostart(tmp.filePath(QStringLiteral("autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        group.loadAutoStartSetting();
        QVERIFY(autostart.isRegistered());
        // A click unregisters the program and stores "0".
        child<QCheckBox>(&group, "chkAutoStart")->click();
        QVERIFY(!autostart.isRegistered());
        QCOMPARE(ini::readString(folder.config(), "base", "AutoStart", "?"), QStringLiteral("0"));
    }

    void autoStartGroup_failureAtStartIsPromptedAndStartGoesOn()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.path());
        // "blocked" is a plain file, so the autostart folder under it cannot be created and
        // registering fails.
        QVERIFY(writeFileBytes(tmp.filePath(QStringLiteral("blocked"))));
        XdgAutostart autostart(tmp.filePath(QStringLiteral("blocked/autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        // During loading, the failure is shown as an Error prompt instead of propagating, so
        // start-up goes on.
        group.loadAutoStartSetting(); // must not throw
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY(prompter.lastIs(ScriptedPrompter::Kind::Error,
                                QStringLiteral("开启随windows自启动失败，请以管理员身份运行程序。")));
        // The box keeps its new state; the choice is not stored.
        QVERIFY(child<QCheckBox>(&group, "chkAutoStart")->isChecked());
        // The "?" default proves that AutoStart was not written.
        QCOMPARE(ini::readString(folder.config(), "base", "AutoStart", "?"), QStringLiteral("?"));
    }

    void autoStartGroup_failureOnClickReachesTheErrorReport()
    {
        QTemporaryDir tmp;
        const ProgramFolder folder(tmp.path());
        QVERIFY(ini::writeString(folder.config(), "base", "AutoStart", "0"));
        QVERIFY(writeFileBytes(tmp.filePath(QStringLiteral("blocked"))));
        XdgAutostart autostart(tmp.filePath(QStringLiteral("blocked/autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        // Loading the stored "0" touches nothing, so the only failure comes from the click.
        group.loadAutoStartSetting();
        auto* box = child<QCheckBox>(&group, "chkAutoStart");
        box->click();
        QVERIFY(box->isChecked());
        QCOMPARE(prompter.shown.size(), 1);
        // A failure on click goes to the Report prompt, captioned with the application's display
        // name, and names the entry path.
        QCOMPARE(prompter.shown.first().kind, ScriptedPrompter::Kind::Report);
        QCOMPARE(prompter.shown.first().caption, QGuiApplication::applicationDisplayName());
        QCOMPARE(prompter.shown.first().text,
                 // No "." after a closing quote, which sorts before it.
                 QStringLiteral("Failed to set data for '%1'").arg(autostart.entryPath()));
        // The stored value stays "0" even though the box stays ticked.
        QCOMPARE(ini::readString(folder.config(), "base", "AutoStart", "?"), QStringLiteral("0"));
    }

private:
    // Lives as long as the test object, so the folder XDG_CONFIG_HOME points to exists for every
    // test.
    QTemporaryDir m_config;
};

QTEST_MAIN(TestSystemGui)
#include "tst_SystemGui.moc"
