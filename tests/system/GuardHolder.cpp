// Takes the program's instance guard as the program does at start, says whether it got it,
// and holds it until its input closes or it is killed. Its first argument, when given, is the
// application name it records in the lock.
#include "system/core/InstanceGuard.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The name recorded in the lock, as lingquanctl records its own.
    if (argc > 1)
        QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    lq::LockFileInstanceGuard guard(QStringLiteral("CHIMELMP3play"));
    if (!guard.tryAcquire()) {
        std::fputs("refused\n", stdout);
        std::fflush(stdout);
        return 3;
    }
    std::fputs("acquired\n", stdout);
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}
