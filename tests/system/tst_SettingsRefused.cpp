// The settings tab's boxes when Config.ini cannot be written: loading what the file holds
// succeeds, a click is reported once through the prompt with the store's reason, and the box,
// the shutdown timer and the autostart entry stay as the file says.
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
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(prompter.shown.first().kind, ScriptedPrompter::Kind::Report);
    const QString text = prompter.shown.first().text;
    QVERIFY2(text.contains(QFileInfo(file).absoluteFilePath()), qPrintable(text));
    QVERIFY2(!ini::lastWriteError().isEmpty() && text.contains(ini::lastWriteError()), qPrintable(text));
}

} // namespace

class TestSettingsRefused : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing in here may reach the real autostart folder.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void shutdownBoxes_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<bool>("armed");  // as stored, and still after the click
        QTest::addColumn<bool>("hintOn"); // as stored, and still after the click
        const QByteArray off = "[base]\r\nShotdown=0\r\nShotdownTime=22:00:00\r\nShotdownHint=0\r\n"
                               "GuanjiHintFengzhong=1\r\n";
        const QByteArray on = "[base]\r\nShotdown=1\r\nShotdownTime=22:00:00\r\nShotdownHint=0\r\n"
                              "GuanjiHintFengzhong=1\r\n";
        const QByteArray onWithHint = "[base]\r\nShotdown=1\r\nShotdownTime=22:00:00\r\nShotdownHint=1\r\n"
                                      "GuanjiHintFengzhong=5\r\n";
        QTest::newRow("tick shutdown") << off << QByteArray("chkShotdown") << false << false;
        QTest::newRow("untick shutdown and its countdown") << onWithHint << QByteArray("chkShotdown") << true << true;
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
        test::FakeClock clock(QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
        test::FakeCommandRunner runner;
        ShutdownScheduler scheduler(clock, runner, folder);
        ScriptedPrompter prompter;
        ShutdownGroup group(scheduler, clock, prompter);
        ReadOnlyGuard guard(folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        group.loadShutdownSettings();
        QVERIFY2(prompter.shown.isEmpty(), "loading what the file holds writes nothing");
        QCOMPARE(scheduler.isArmed(), armed);
        group.show();
        auto* clicked = child<QCheckBox>(&group, box.constData());
        const bool shown = clicked->isChecked();
        QTest::mouseClick(clicked, Qt::LeftButton);

        verifyOneReport(prompter, folder.config());
        QCOMPARE(clicked->isChecked(), shown);
        QCOMPARE(child<QCheckBox>(&group, "chkShotdown")->isChecked(), armed);
        QCOMPARE(child<QCheckBox>(&group, "chkShowGuanjiHint")->isChecked(), hintOn);
        QCOMPARE(scheduler.isArmed(), armed);
        QCOMPARE(scheduler.isTimerActive(), armed);
        QCOMPARE(scheduler.isHintOn(), hintOn);
        QCOMPARE(child<QDateTimeEdit>(&group, "dtpShotdownTime")->isEnabled(), !armed);
        QCOMPARE(fileBytes(folder.config()), config);
    }

    void autoStartBox_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("on"); // as stored, and still after the click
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
        XdgAutostart autostart(dir.filePath(QStringLiteral("autostart")));
        AutoStartSetting setting(folder, autostart, QStringLiteral("/opt/lq/lingquan"));
        ScriptedPrompter prompter;
        AutoStartGroup group(setting, prompter);
        ReadOnlyGuard guard(folder.config());
        if (!guard.active())
            QSKIP(qPrintable(guard.reason()));

        group.loadAutoStartSetting();
        QVERIFY2(prompter.shown.isEmpty(), "loading what the file holds writes nothing");
        QCOMPARE(autostart.isRegistered(), on);
        group.show();
        auto* box = child<QCheckBox>(&group, "chkAutoStart");
        QTest::mouseClick(box, Qt::LeftButton);

        verifyOneReport(prompter, folder.config());
        QCOMPARE(box->isChecked(), on);
        QCOMPARE(autostart.isRegistered(), on);
        QCOMPARE(fileBytes(folder.config()), config);
    }

private:
    QTemporaryDir m_config;
};

QTEST_MAIN(TestSettingsRefused)
#include "tst_SettingsRefused.moc"
