/*
 * Tests how lq::Application handles exceptions that escape event handlers and timer slots. Each
 * one is expected to reach the error prompter as a single report, captioned with the display name
 * and with a full stop added to its text, while the event loop keeps dispatching. The tests also
 * check the display name, the quit policy and the window icon. They check that runGuardedSteps
 * runs every start-up step after one fails, reporting that failure once.
 */
#include "app/Application.h"
#include "app/Composition.h"
#include "platform/core/Error.h"
#include "tests/support/ScriptedPrompter.h"

#include <QtTest>
#include <stdexcept>

using lq::test::ScriptedPrompter;

namespace {

// An object whose event handler fails the way a handler without its own guard would.
class Failing : public QObject
{
public:
    QString message;
    bool event(QEvent* e) override
    {
        // Only the User event throws; every other event goes to QObject's default handling, so the
        // object stays usable.
        if (e->type() == QEvent::User)
            throw lq::Error(message);
        return QObject::event(e);
    }
};

} // namespace

// Runs on lq::Application itself (not QTEST_MAIN's QApplication), as its event dispatch is
// what is tested.
class TestApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titleAndQuitPolicy()
    {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("铃泉MP3音乐定时播放器"));
        // Closing the last window must not end the application.
        QVERIFY(!qApp->quitOnLastWindowClosed());
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    void escapedErrorIsReportedAndTheLoopGoesOn()
    {
        ScriptedPrompter prompter;
        auto* app = qobject_cast<lq::Application*>(qApp);
        QVERIFY(app);
        // The prompter is a local, so it is cleared again at the end of the test; a later error
        // must not be reported into a destroyed object.
        app->setErrorPrompter(&prompter);

        Failing failing;
        failing.message = QStringLiteral("'25:61:00' is not a valid time");
        QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        bool later = false;
        // A zero-delay timer is queued after the failing event; its flag being set shows that the
        // loop still dispatches after the throw.
        QTimer::singleShot(0, this, [&later] { later = true; });
        QTRY_COMPARE_WITH_TIMEOUT(prompter.shown.size(), 1, 3000);
        QCOMPARE(prompter.shown[0].kind, ScriptedPrompter::Kind::Report);
        QCOMPARE(prompter.shown[0].caption, QStringLiteral("铃泉MP3音乐定时播放器"));
        QCOMPARE(prompter.shown[0].text, QStringLiteral("'25:61:00' is not a valid time."));
        QTRY_VERIFY_WITH_TIMEOUT(later, 3000);

        // A timer slot that throws a standard exception goes the same way.
        QTimer::singleShot(0, this, [] { throw std::runtime_error("no space left on device"); });
        QTRY_COMPARE_WITH_TIMEOUT(prompter.shown.size(), 2, 3000);
        QCOMPARE(prompter.shown[1].text, QStringLiteral("no space left on device."));
        app->setErrorPrompter(nullptr);
    }

    void startupStepsRunOnAfterAFailure()
    {
        ScriptedPrompter prompter;
        QStringList ran;
        // Three steps with the middle one throwing: the return value counts the failed steps, all
        // three must have run in order, and one prompt carries the message.
        const int failed = lq::runGuardedSteps(
            prompter, {[&] { ran << "times"; },
                       [&] {
                           ran << "shutdown";
                           throw lq::Error(QStringLiteral("'99:99:99' is not a valid time"));
                       },
                       [&] {
                           ran << "due check";
                       }});
        QCOMPARE(failed, 1);
        QCOMPARE(ran, (QStringList{"times", "shutdown", "due check"}));
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].text, QStringLiteral("'99:99:99' is not a valid time."));
    }
};

int main(int argc, char** argv)
{
    // The lq::Application must exist before qExec runs, so that qApp is this object.
    lq::Application app(argc, argv);
    TestApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
