#pragma once

#include <QString>

namespace lq {

// What holds the single-instance guard, as the holder records it beside the lock (its
// application name), so a refused start can say who is ringing the bells.
//
// lingquanctl records "lingquanctl"; run by the user service it records
// "lingquanctl:<unit name>", the unit name coming from kServiceVariable, which the unit sets.
inline constexpr const char* kServiceVariable = "LINGQUAN_SERVICE";

// The name lingquanctl records for itself: `serviceName` is the value of kServiceVariable.
QString companionHolderName(const QString& serviceName);

// The service's unit name when `holderName` was recorded by lingquanctl run as a service,
// empty otherwise.
QString serviceOfHolder(const QString& holderName);

// The text of the window program's refusal box: the ordinary text when another window
// program (or an unknown holder) holds the guard, a text that names the service or the
// companion when one of those does.
QString instanceRefusalText(const QString& holderName, const QString& ordinaryText);

} // namespace lq
