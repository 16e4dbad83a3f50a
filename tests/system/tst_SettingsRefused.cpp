// The settings tab's boxes when Config.ini cannot be written: loading what the file holds
// succeeds, a click is reported once through the prompt with the store's reason, and the box,
// the shutdown timer and the autostart entry stay as the file says.
#include "storage/ini/Codec.h"
#include "storage/ini/IniStore.h"
#include "system/core/AutoStartSetting.h"
#include "system/core/Autostart.h"
#include "system/core/ShutdownScheduler.h"
#include "system/gui/AutoStartGroup.h"
#include "system/gui/ShutdownGroup.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/Files.h"
#include "tests/support/ReadOnlyGuard.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/Widgets.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace lq;
using lq::test::child;
using lq::test::fileBytes;
using lq::test::ReadOnlyGuard;
using lq::test::ScriptedPrompter;
using lq::test::writeFileBytes;

namespace {

// One report that names the file and carries the store's reason.
void verifyOneReport(const ScriptedPrompter& prompter, const QString& file)
{
    // Exactly one prompt, and of kind Report: a load that also reported, or a click reported
    // twice, would leave two entries here.
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().kind, ScriptedPrompter::Kind::Report);
    const QString text = prompter.shown.first().text;
    // The report must carry the file's absolute path, so a message built from a relative folder
    // path fails this check.
    QVERIFY2(text.contains(QFileInfo(file).absoluteFilePath()), qPrintable(text));
    // The reason must be non-empty as well as contained, because contains() with an empty string
    // always succeeds and would prove nothing.
    QVERIFY2(!ini::lastWriteError().isEmpty() && text.contains(ini::lastWriteError()), qPrintable(text));
}

} // namespace

// Each test writes Config.ini, makes it unwritable with ReadOnlyGuard, then loads or clicks and
// checks that the widgets, the scheduler, the autostart entry and the file's bytes still match
// what the file held.
class TestSettingsRefused : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every test function, so the environment change covers them all.
    void initTestCase()
    {
        // Nothing in here may reach the real autostart folder.
        QVERIFY(m_config.isValid());
        // XDG_CONFIG_HOME points into m_config, so any class that falls back to the user's
        // autostart folder writes into this temporary folder instead.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void shutdownBoxes_data()
    {
        // The file's exact bytes; the last line compares the file against them to prove nothing
        // was written.
        QTest::addColumn<QByteArray>("config");
        // Object name of the check box to click, so one test body serves both boxes.
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<bool>("armed");  // as stored, and still after the click
        QTest::addColumn<bool>("hintOn"); // as stored, and still after the click
        // The three texts hold all four keys and differ only in Shotdown, ShotdownHint and
        // GuanjiHintFengzhong, so loading has no missing key to write back and the prompt stays
        // empty until the click.
        const QByteArray off = "[base]\r\nShotdown=0\r\nShotdownTime=22:00:00\r\nShotdownHint=0\r\n"
                               "GuanjiHintFengzhong=1\r\n";
        const QByteArray on = "[base]\r\nShotdown=1\r\nShotdownTime=22:00:00\r\nShotdownHint=0\r\n"
                              "GuanjiHintFengzhong=1\r\n";
        const QByteArray onWithHint = "[base]\r\nShotdown=1\r\nShotdownTime=22:00:00\r\nShotdownHint=1\r\n"
                                      "GuanjiHintFengzhong=5\r\n";
        // With shutdown off the countdown box reads as unticked, since hintOn expects false even
        // though the file says nothing that turns the box on.
        QTest::newRow("tick shutdown") << off << QByteArray("chkShotdown") << false << false;
        // Unticking shutdown would also untick the countdown box and store that; with the file
        // refused, both boxes must stay ticked.
        QTest::newRow("untick shutdown and its countdown") << onWithHint << QByteArray("chkShotdown") << true << true;
        // In this text ShotdownHint=0, so the click tries to tick the countdown box of an armed
        // scheduler.
        QTest::newRow("tick countdown") << on << QByteArray("chkShowGuanjiHint") << true << false;
        QTest::newRow("untick countdown") << onWithHint << QByteArray("chkShowGuanjiHint") << true << true;
    }

    void shutdownBoxes()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, box);
        QFETCH(bool, armed);
        QFETCH(bool, hintOn);
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        QVERIFY(writeFileBytes(folder.config(), config));
        // At 08:00 the stored 22:00 lies ahead the same day.
        test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
        test::FakeCommandRunner runner;
        ShutdownScheduler scheduler(clock, runner, folder);
        ScriptedPrompter prompter;
        ShutdownGroup group(scheduler, clock, prompter);
        // The guard is taken after the file is written and before anything loads. If it cannot
        // make the file unwritable, the test skips with the guard's reason rather than passing
        // against a writable file.
        ReadOnlyGuard guard(folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        // Loading must not attempt a write, otherwise the prompt would already hold an entry and
        // verifyOneReport would count two.
        group.loadShutdownSettings();
        QVERIFY2(prompter.shown.isEmpty(), "loading what the file holds writes nothing");
        QCOMPARE(scheduler.isArmed(), armed);
        // The group is shown before the click, so QTest::mouseClick reaches a visible box.
        group.show();
        auto* clicked = child<QCheckBox>(&group, box.constData());
        // The box state before the click, so the check below can prove the click was undone.
        const bool shown = clicked->isChecked();
        QTest::mouseClick(clicked, Qt::LeftButton);

        verifyOneReport(prompter, folder.config());
        QCOMPARE(clicked->isChecked(), shown);
        QCOMPARE(child<QCheckBox>(&group, "chkShotdown")->isChecked(), armed);
        QCOMPARE(child<QCheckBox>(&group, "chkShowGuanjiHint")->isChecked(), hintOn);
        QCOMPARE(scheduler.isArmed(), armed);
        // The timer runs exactly when armed: a refused untick leaves it running, and a refused
        // tick does not start it.
        QCOMPARE(scheduler.isTimerActive(), armed);
        QCOMPARE(scheduler.isHintOn(), hintOn);
        // The time picker is locked while armed, so it must still be disabled for an armed file
        // and enabled for an unarmed one.
        QCOMPARE(child<QDateTimeEdit>(&group, "dtpShotdownTime")->isEnabled(), !armed);
        // A byte-for-byte comparison also catches a rewrite that keeps the values but changes line
        // endings or key order.
        QCOMPARE(fileBytes(folder.config()), config);
    }

    void autoStartBox_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("on"); // as stored, and still after the click
        // Both texts hold the AutoStart key, so loading has nothing to write back.
        QTest::newRow("tick") << QByteArray("[base]\r\nAutoStart=0\r\n") << false;
        QTest::newRow("untick") << QByteArray("[base]\r\nAutoStart=1\r\n") << true;
    }

    void autoStartBox()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, on);
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        QVERIFY(writeFileBytes(folder.config(), config));
        // The autostart entry lives in the test's own temporary folder; isRegistered() reads it
        // there.
        XdgAutostart autostart(dir.filePath(QStringLiteral("autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        ReadOnlyGuard guard(folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        group.loadAutoStartSetting();
        QVERIFY2(prompter.shown.isEmpty(), "loading what the file holds writes nothing");
        // Loading AutoStart=1 registers the program and AutoStart=0 leaves it unregistered, all
        // without writing Config.ini.
        QCOMPARE(autostart.isRegistered(), on);
        group.show();
        auto* box = child<QCheckBox>(&group, "chkAutoStart");
        QTest::mouseClick(box, Qt::LeftButton);

        verifyOneReport(prompter, folder.config());
        // The box goes back to the stored state, and the registration is not changed either.
        QCOMPARE(box->isChecked(), on);
        QCOMPARE(autostart.isRegistered(), on);
        QCOMPARE(fileBytes(folder.config()), config);
    }

    // Loading from a file that cannot be written: the boxes, the timer and the time follow the
    // file as read (defaults included); a text the reader understands is not rewritten; keys
    // that are missing and could not be written back are told in one report.
    void shutdownLoad_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("hintOn");
        // An empty string means no prompt at all; otherwise it is the text the single report must
        // contain.
        QTest::addColumn<QString>("notStored"); // empty: no report
        // A one-digit hour is read as 08:30 but not rewritten into the zero-padded form.
        QTest::newRow("H:mm:ss") << QByteArray("[base]\r\nShotdown=1\r\nShotdownTime=8:30:00\r\nShotdownHint=0\r\n"
                                               "GuanjiHintFengzhong=1\r\n")
                                 << QTime(8, 30) << false << QString();
        // The section is spelled [Base] and must still be read as the base section. The 12-hour
        // time with its afternoon marker is encoded with codec::toLocal8, the form a file in the
        // local 8-bit encoding holds.
        QTest::newRow("12-hour, countdown on")
            << (QByteArray("[Base]\r\nShotdown=1\r\nShotdownTime=") + codec::toLocal8(QStringLiteral("下午 2:05:00")) +
                QByteArray("\r\nShotdownHint=1\r\nGuanjiHintFengzhong=5\r\n"))
            << QTime(14, 5) << true << QString();
        // GuanjiHintFengzhong is missing here, yet no report is expected while the countdown box
        // reads off.
        QTest::newRow("without seconds") << QByteArray("[base]\r\nShotdown=1\r\nShotdownTime=22:00\r\nShotdownHint=0\r\n")
                                         << QTime(22, 0) << false << QString();
        // Only a [Holiday] section, so every base key takes its default (shutdown on, midnight,
        // countdown on). The report must name all four keys after "[base]" in this order.
        QTest::newRow("no keys") << QByteArray("[Holiday]\r\n7-1=8-31\r\n") << QTime(0, 0) << true
                                 << QStringLiteral("[base] Shotdown, ShotdownTime, ShotdownHint, GuanjiHintFengzhong");
    }

    void shutdownLoad()
    {
        QFETCH(QByteArray, config);
        QFETCH(QTime, time);
        QFETCH(bool, hintOn);
        QFETCH(QString, notStored);
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        QVERIFY(writeFileBytes(folder.config(), config));
        // At 08:00 every stored time in the rows except midnight lies later the same day.
        test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
        test::FakeCommandRunner runner;
        ShutdownScheduler scheduler(clock, runner, folder);
        ScriptedPrompter prompter;
        ShutdownGroup group(scheduler, clock, prompter);
        ReadOnlyGuard guard(folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        group.loadShutdownSettings();
        if (notStored.isEmpty()) {
            // QList::value(0) gives an empty entry when nothing was shown, so the failure text is
            // safe to build in either case.
            QVERIFY2(prompter.shown.isEmpty(), qPrintable(prompter.shown.value(0).text));
        } else {
            verifyOneReport(prompter, folder.config());
            QVERIFY2(prompter.shown.first().text.contains(notStored), qPrintable(prompter.shown.first().text));
        }
        // Every row reads as armed, from an explicit Shotdown=1 or from the default when the key
        // is missing.
        QVERIFY(child<QCheckBox>(&group, "chkShotdown")->isChecked());
        QVERIFY(scheduler.isArmed());
        QVERIFY(scheduler.isTimerActive());
        // Only the time of day is compared; the date part is the scheduler's own choice.
        QCOMPARE(scheduler.shutdownAt().time(), time);
        QCOMPARE(child<QCheckBox>(&group, "chkShowGuanjiHint")->isChecked(), hintOn);
        QCOMPARE(scheduler.isHintOn(), hintOn);
        QCOMPARE(fileBytes(folder.config()), config);

        // Armed from the file: the stored second shuts down.
        clock.set(QDateTime(QDate(2024, 5, 6), time).addSecs(time < QTime(8, 0) ? 86400 : 0));
        scheduler.tick();
        // One command run proves that arming took effect even though nothing could be stored.
        QCOMPARE(runner.calls.size(), 1);
    }

    // A file that can be written is not touched either when it holds a time the reader
    // understands in another form.
    void understoodTimeIsNotRewritten()
    {
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        const QByteArray config = "[base]\r\nShotdown=1\r\nShotdownTime=8:30:00\r\nShotdownHint=0\r\n"
                                  "GuanjiHintFengzhong=1\r\n";
        QVERIFY(writeFileBytes(folder.config(), config));
        test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
        test::FakeCommandRunner runner;
        ShutdownScheduler scheduler(clock, runner, folder);
        ScriptedPrompter prompter;
        ShutdownGroup group(scheduler, clock, prompter);
        // The file is writable here, so a rewrite would not be refused; the byte check alone shows
        // that none was attempted.
        group.loadShutdownSettings();
        QVERIFY(scheduler.isArmed());
        QCOMPARE(fileBytes(folder.config()), config);
        // A new time is stored in the written form.
        QVERIFY(scheduler.setArmed(false));
        scheduler.setShutdownTime(QTime(9, 5));
        QVERIFY(scheduler.setArmed(true));
        // The new time is written zero-padded as HH:mm:ss, whereas the loaded 8:30:00 was left as
        // it was.
        QCOMPARE(ini::readString(folder.config(), "base", "ShotdownTime", "?"), QStringLiteral("09:05:00"));
    }

    // No "AutoStart" key and a file that cannot be written: the box is ticked, the program is
    // registered (the file reads as on), and the key that could not be stored is told once.
    void autoStartLoadWithoutTheKey()
    {
        QTemporaryDir dir;
        const ProgramFolder folder(dir.path());
        // AutoStart is absent, so the setting defaults to on and loading tries to store it.
        const QByteArray config = "[base]\r\nShotdown=0\r\n";
        QVERIFY(writeFileBytes(folder.config(), config));
        XdgAutostart autostart(dir.filePath(QStringLiteral("autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        ReadOnlyGuard guard(folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        group.loadAutoStartSetting();
        verifyOneReport(prompter, folder.config());
        // The report names the section and the key that could not be stored.
        QVERIFY2(prompter.shown.first().text.contains(QStringLiteral("[base] AutoStart")),
                 qPrintable(prompter.shown.first().text));
        // Although nothing could be stored, the box is ticked and the entry exists, because the
        // default is applied first.
        QVERIFY(child<QCheckBox>(&group, "chkAutoStart")->isChecked());
        QVERIFY(autostart.isRegistered());
        QCOMPARE(fileBytes(folder.config()), config);
    }

private:
    // Lives as long as the test object, so the folder XDG_CONFIG_HOME points to exists for every
    // test and is removed at the end.
    QTemporaryDir m_config;
};

QTEST_MAIN(TestSettingsRefused)
#include "tst_SettingsRefused.moc"
