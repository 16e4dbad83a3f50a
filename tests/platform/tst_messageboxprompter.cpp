/*
 * Opens every kind of MessageBoxPrompter box for real and checks its caption, icon, buttons, text,
 * text format and modality, then which ways of closing a question count as OK, its default button
 * and the box's owner. A BoxWatcher is made before each prompt call because the call blocks in the
 * box's event loop; the watcher reads the box from that loop, then dismisses it with the chosen
 * action.
 */
#include "platform/gui/MessageBoxPrompter.h"
#include "tests/platform/BoxWatcher.h"

#include <QPushButton>
#include <QtTest>

using lq::MessageBoxPrompter;
using lq::Prompter;
using lq::test::BoxWatcher;

// Registers the two QMessageBox types so they can serve as QTest data columns.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

namespace {

// Local names for the prompter's six calls; the data rows carry them as int.
enum Kind
{
    Error,
    Question,
    Warning,
    MainError,
    MainInfo,
    Report
};

// Dispatches to the matching call; only Question passes on the box's answer, every other kind
// returns Ok whatever the user did.
Prompter::Answer showKind(MessageBoxPrompter& prompter, int kind, const QString& text)
{
    switch (kind) {
    case Error:
        prompter.showError(text);
        break;
    case Question:
        return prompter.showQuestion(text);
    case Warning:
        prompter.showWarning(text);
        break;
    case MainError:
        prompter.showMainError(text);
        break;
    case MainInfo:
        prompter.showMainInfo(text);
        break;
    case Report:
        prompter.showReport(QStringLiteral("铃泉MP3音乐定时播放器"), text);
        break;
    }
    return Prompter::Answer::Ok;
}

} // namespace

class TestMessageBoxPrompter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eachKindShowsItsCaptionIconAndButtons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        const QMessageBox::StandardButtons ok = QMessageBox::Ok;
        const QMessageBox::StandardButtons okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        // Expected caption, icon and buttons per kind: only the question offers Cancel, and Report
        // takes its caption from the argument showKind passes.
        QTest::newRow("error") << int(Error) << QStringLiteral("错误！") << QMessageBox::Critical << ok;
        QTest::newRow("question") << int(Question) << QStringLiteral("提示！") << QMessageBox::Question
                                  << okCancel;
        QTest::newRow("warning") << int(Warning) << QStringLiteral("警告！") << QMessageBox::Warning << ok;
        QTest::newRow("main error") << int(MainError) << QStringLiteral("错误") << QMessageBox::Critical
                                    << ok;
        QTest::newRow("main info") << int(MainInfo) << QStringLiteral("提示") << QMessageBox::Information
                                   << ok;
        QTest::newRow("report") << int(Report) << QStringLiteral("铃泉MP3音乐定时播放器")
                                << QMessageBox::Critical << ok;
    }
    void eachKindShowsItsCaptionIconAndButtons()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QMessageBox::StandardButtons, buttons);

        // A text with markup characters must show as written.
        const QString text = QStringLiteral("确定要删除<b>该时间段</b>播放任务么？");
        MessageBoxPrompter prompter;
        // Escape closes every kind of box, so one action serves all rows.
        BoxWatcher watcher(&BoxWatcher::pressEscape);
        showKind(prompter, kind, text);

        QVERIFY(watcher.seen().opened);
        QCOMPARE(watcher.seen().caption, caption);
        QCOMPARE(watcher.seen().icon, icon);
        QCOMPARE(watcher.seen().buttons, buttons);
        QCOMPARE(watcher.seen().text, text);
        QVERIFY(watcher.seen().applicationModal);
        // Plain text format is what keeps the markup in the text from being rendered.
        QCOMPARE(watcher.seen().textFormat, Qt::PlainText);
    }

    void questionAnswers_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK button") << 0 << true;
        QTest::newRow("Cancel button") << 1 << false;
        QTest::newRow("Esc") << 2 << false;
        QTest::newRow("close box") << 3 << false;
    }
    void questionAnswers()
    {
        QFETCH(int, how);
        QFETCH(bool, ok);
        BoxWatcher::Action action;
        // how picks the dismissal: 0 the OK button, 1 the Cancel button, 2 Escape, 3 closing the
        // window.
        switch (how) {
        case 0:
            action = BoxWatcher::clickButton(QMessageBox::Ok);
            break;
        case 1:
            action = BoxWatcher::clickButton(QMessageBox::Cancel);
            break;
        case 2:
            action = &BoxWatcher::pressEscape;
            break;
        default:
            action = &BoxWatcher::closeBox;
            break;
        }
        MessageBoxPrompter prompter;
        BoxWatcher watcher(action);
        const auto answer = prompter.showQuestion(QStringLiteral("确定要清空所有播放任务么？"));
        QVERIFY(watcher.seen().opened);
        // Only the OK button gives Ok; Cancel, Escape and the close box all give another answer.
        QCOMPARE(answer == Prompter::Answer::Ok, ok);
    }

    void questionDefaultsToOk()
    {
        MessageBoxPrompter prompter;
        // Return activates the default button, which must be OK and so answer Ok.
        BoxWatcher watcher([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        const auto answer = prompter.showQuestion(QStringLiteral("确定要删除么？"));
        QCOMPARE(watcher.seen().defaultButton, QMessageBox::Ok);
        QCOMPARE(answer, Prompter::Answer::Ok);
    }

    void emptyTextStillShowsTheBox()
    {
        MessageBoxPrompter prompter;
        BoxWatcher watcher(&BoxWatcher::pressEscape);
        // An empty text still opens the box with its usual caption.
        prompter.showMainInfo(QString());
        QVERIFY(watcher.seen().opened);
        QCOMPARE(watcher.seen().caption, QStringLiteral("提示"));
        QCOMPARE(watcher.seen().text, QString());
    }

    void boxSitsOverTheActiveWindowAndGivesBackActivation()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("owner"));
        window.show();
        window.activateWindow();
        // Waiting for activation makes the window the active one when the box opens, which the box
        // must take as parent.
        QVERIFY(QTest::qWaitForWindowActive(&window, 2000));

        MessageBoxPrompter prompter;
        BoxWatcher watcher(&BoxWatcher::pressEscape);
        prompter.showWarning(QStringLiteral("新密码不一致。"));
        QVERIFY(watcher.seen().opened);
        QVERIFY(watcher.seen().applicationModal);
        QCOMPARE(watcher.seen().parent, &window);
        // After the box closes, activation must return to the owner; QTRY polls for up to 2000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &window, 2000);
    }
};

QTEST_MAIN(TestMessageBoxPrompter)
#include "tst_messageboxprompter.moc"
