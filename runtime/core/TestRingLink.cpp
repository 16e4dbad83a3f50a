/*
 * The client end of the test-ring link: askTestRing refuses a timetable name that cannot cross,
 * builds the request line, connects to the socket that testRingSocketPath derives from the data
 * folder, then writes one line and reads one answer line. Every wait draws on a single timeoutMs
 * budget.
 */
#include "runtime/core/TestRingLink.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace lq {

QString testring::noRinger()
{
    return QStringLiteral("铃声程序没有运行，不能试听。");
}

QString testRingSocketPath(const ProgramFolder& folder)
{
    // The same folder reached by another spelling (a symbolic link, a trailing separator)
    // names the same socket.
    const QFileInfo info(folder.path());
    const QString canonical =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    // Only the first 24 of the 64 hex digits are kept, which keeps the socket name short.
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    // Qt makes the runtime folder with mode 0700 and refuses one another user owns.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    return dir + QStringLiteral("/lingquan-ring-") + QString::fromLatin1(hash);
}

QString askTestRing(const ProgramFolder& folder, const QString& key, const QString& timetable, int timeoutMs)
{
    if (const auto problem = testring::timetableProblem(timetable))
        return *problem;
    const QByteArray request = testring::Request{key, timetable}.line();
    if (request.isEmpty())
        return testring::noEntry();
    QElapsedTimer spent;
    spent.start();
    // The result is never below 1, because Qt's waitFor calls read a negative timeout as waiting
    // for ever. With 10000 ms allowed and 10400 spent, it gives 1.
    auto left = [&] {
        return int(qMax<qint64>(1, timeoutMs - spent.elapsed()));
    };
    QLocalSocket socket;
    socket.connectToServer(testRingSocketPath(folder));
    // Connecting is capped at 2000 ms even when the budget is larger.
    if (!socket.waitForConnected(qMin(left(), 2000)))
        return testring::noRinger();
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(left()))
        return testring::noRinger();
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= testring::kMaxAnswerBytes) {
        if (spent.elapsed() >= timeoutMs || !socket.waitForReadyRead(left()))
            break;
        // Each read asks only for what is left under kMaxAnswerBytes + 1, so the answer stays
        // within 1025 bytes.
        answer += socket.read(testring::kMaxAnswerBytes + 1 - answer.size());
    }
    if (!answer.contains('\n'))
        return QStringLiteral("铃声程序没有回答，试听未能开始。");
    const QString line = QString::fromUtf8(answer.left(answer.indexOf('\n')));
    if (line == u"ok")
        return {};
    // A bare "no " carries no reason and falls through to the no-answer text.
    if (line.startsWith(QStringLiteral("no ")) && line.size() > 3)
        return line.mid(3);
    return QStringLiteral("铃声程序没有回答，试听未能开始。");
}

} // namespace lq
