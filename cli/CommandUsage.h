#pragma once

#include <QList>
#include <QString>

namespace lq::cli {

// A command's name and its lines in `lingquanctl help` (each "  name ...", aligned as the
// others). Kept apart from the command itself: the executable lists every command and knows
// every name while most of them run in the commands' module, loaded only for them.
struct CommandUsage
{
    const char* name;
    const char* lines;
};

// Every command, in the order help lists them (cli/CommandUsage.cpp).
const QList<CommandUsage>& commandUsages();

bool isCommand(const QString& name);

} // namespace lq::cli
