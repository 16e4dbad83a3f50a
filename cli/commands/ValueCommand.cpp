// value encrypt|decrypt: a stored value's cipher, as the data files hold library paths.
#include "cli/Command.h"
#include "storage/ini/EncryptedStore.h"

namespace lq::cli {
namespace {

int run(Context& c)
{
    const QString sub = c.args.take(QStringLiteral("value command"));
    const QString text = c.args.take(QStringLiteral("text"));
    c.args.expectEnd();
    const ValueCipher cipher;
    if (sub == u"encrypt")
        c.out << cipher.encipherText(text) << '\n';
    else if (sub == u"decrypt")
        c.out << cipher.decipherText(text) << '\n';
    else
        usageError(QStringLiteral("unknown value command: %1").arg(sub));
    return kOk;
}

} // namespace

const Command& valueCommand()
{
    static const Command command{"value", Command::Folder::NotNeeded, &run};
    return command;
}

} // namespace lq::cli
