/*
 * Checks that DialogFileChooser returns the files or folder picked in a real, modal QFileDialog,
 * and nothing when it is cancelled. Each test calls onNextDialog first, because the chooser call
 * does not return until the dialog closes; the timer set up there acts on the dialog from inside
 * its event loop and also records what the dialog was opened with.
 */
#include "platform/gui/DialogFileChooser.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

// The dialogs are opened for real (offscreen) and driven through the dialog object, as the
// platform has no native dialogs there.
class TestDialogFileChooser : public QObject
{
    Q_OBJECT

    // Runs `act` on the next modal file dialog; bounded.
    void onNextDialog(std::function<void(QFileDialog*)> act)
    {
        // Polls every 10 ms for up to 5000 ms; started is on the heap so the lambda can keep it,
        // and both it and the timer are released on the last tick, the timer by deleteLater
        // because its own slot is running.
        auto* timer = new QTimer(this);
        auto* started = new QElapsedTimer;
        started->start();
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, started, act] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog && started->elapsed() < 5000)
                return;
            timer->stop();
            timer->deleteLater();
            delete started;
            if (dialog)
                act(dialog);
        });
        timer->start();
    }

private Q_SLOTS:
    void openFilesReturnsTheChosenFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"铃声一.mp3", "b.wav"}) {
            QFile f(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList filters;
        onNextDialog([&](QFileDialog* d) {
            mode = d->fileMode();
            filters = d->nameFilters();
            d->setDirectory(dir.path());
            // Both names are selected in one string, each in quotes; the dialog was opened in
            // ExistingFiles mode, which the test then asserts.
            d->selectFile(QStringLiteral("\"铃声一.mp3\" \"b.wav\""));
            static_cast<QDialog*>(d)->accept();
        });
        lq::DialogFileChooser chooser;
        QStringList chosen = chooser.openFiles(QStringLiteral("音频文件 (*.mp3 *.wav)"));
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QCOMPARE(filters, QStringList{QStringLiteral("音频文件 (*.mp3 *.wav)")});
        // Sorted because the order of the returned paths is not checked here.
        chosen.sort();
        QCOMPARE(chosen, (QStringList{dir.filePath(QStringLiteral("b.wav")),
                                      dir.filePath(QStringLiteral("铃声一.mp3"))}));
    }

    void cancelledOpenGivesNothing()
    {
        onNextDialog([](QFileDialog* d) { d->reject(); });
        lq::DialogFileChooser chooser;
        QVERIFY(chooser.openFiles(QStringLiteral("音频文件 (*.mp3 *.wav)")).isEmpty());
    }

    void chooseFolderReturnsTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("上课铃")));
        const QString folder = dir.filePath(QStringLiteral("上课铃"));
        QString title;
        onNextDialog([&](QFileDialog* d) {
            title = d->windowTitle();
            d->setDirectory(folder);
            static_cast<QDialog*>(d)->accept();
        });
        lq::DialogFileChooser chooser;
        const QString chosen = chooser.chooseFolder(QStringLiteral("选择目录"));
        QCOMPARE(title, QStringLiteral("选择目录"));
        // Canonical paths are compared so two spellings of the same folder still match.
        QCOMPARE(QDir(chosen).canonicalPath(), QDir(folder).canonicalPath());
    }

    void cancelledFolderGivesEmpty()
    {
        onNextDialog([](QFileDialog* d) { d->reject(); });
        lq::DialogFileChooser chooser;
        QVERIFY(chooser.chooseFolder(QStringLiteral("选择目录")).isEmpty());
    }
};

QTEST_MAIN(TestDialogFileChooser)
#include "tst_dialogfilechooser.moc"
