// The one symbol the commands' module exports: the executable resolves it by name (QLibrary)
// and hands it the whole command line. Everything else in the module, its copies of our static
// libraries included, stays hidden, so it never mixes with the executable's own copies.
#include "cli/Cli.h"
#include "cli/CommandModule.h"

#include <QtGlobal>

#include <string_view>

extern "C" Q_DECL_EXPORT int lingquanctl_commands_run(const QStringList* args,
                                                      const QString* defaultDir, QTextStream* out,
                                                      QTextStream* err)
{
    return lq::cli::run(*args, *defaultDir, *out, *err);
}

// The executable resolves the entry by the name it keeps; the two must not drift apart.
static_assert(std::string_view(lq::cli::kModuleEntry) == "lingquanctl_commands_run");
