/*
 * Reads and writes named groups of outputs, kept as lines of one section of the config file: each
 * line is a zone name, and its value is the zone's outputs joined by commas. list() parses the
 * section and drops any unusable line with a reason. find(), exists(), set() and remove() all look
 * zones up through list(), so a dropped line is never found. set() and remove() report failures
 * through fail() into m_error, and count each successful write in a process-wide counter.
 * zoneOutputs() turns a schedule's zone names into output texts, each listed once.
 */
#include "playback/core/Zones.h"

#include "storage/ini/IniStore.h"

#include <algorithm>
#include <atomic>

namespace lq {

namespace {

const QString kSection = QStringLiteral("Zones");
// kAll is accepted as a name in lookups but is refused as a stored name by list(), nameProblem()
// and remove().
const QString kAll = QStringLiteral("全部");
// Zone changes stored by this process; any thread may store one.
std::atomic<quint64> g_changesStored{0};

QString joined(const QList<OutputAddress>& outputs)
{
    QStringList texts;
    for (const OutputAddress& o : outputs)
        texts << o.toString();
    return texts.join(u',');
}

// The file compares keys with ASCII letters folded; so do the zones.
bool sameName(const QString& a, const QString& b)
{
    // Only ASCII letters fold. "Hall" matches "HALL", but two different non-ASCII characters never
    // match, and names of different lengths fail at once.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QChar x = a[i];
        const QChar y = b[i];
        if (x == y)
            continue;
        if (x.unicode() >= 128 || y.unicode() >= 128 || x.toLower() != y.toLower())
            return false;
    }
    return true;
}

} // namespace

Zones::Zones(QString configFile) : m_file(std::move(configFile)) {}

const QString& Zones::section()
{
    return kSection;
}

const QString& Zones::allZones()
{
    return kAll;
}

QList<Zone> Zones::list(QStringList* problems) const
{
    QList<Zone> zones;
    const NameValueList lines = ini::readSectionValues(m_file, kSection);
    for (int i = 0; i < lines.count(); ++i) {
        Zone zone{lines.nameAt(i), {}};
        QString why;
        // SkipEmptyParts turns "a,,b" into two parts. The first output that cannot be parsed stops
        // the loop with why set, and then the whole zone is dropped, not just that output.
        for (const QString& text : lines.valueAt(i).split(u',', Qt::SkipEmptyParts)) {
            const std::optional<OutputAddress> output = OutputAddress::parse(text.trimmed(), &why);
            if (!output)
                break;
            zone.outputs << *output;
        }
        // A parse failure's reason takes precedence over the two checks below, because each check
        // runs only while why is still empty.
        if (why.isEmpty() && zone.outputs.isEmpty())
            why = QStringLiteral("no outputs");
        if (why.isEmpty() && zone.name == kAll)
            why = QStringLiteral("%1 is every output and cannot be stored").arg(kAll);
        if (!why.isEmpty()) {
            if (problems)
                *problems << QStringLiteral("zone %1: %2").arg(zone.name, why);
            continue;
        }
        zones << zone;
    }
    return zones;
}

Zone Zones::find(const QString& name) const
{
    // Each call re-reads the file through list(), so find() sees writes made since the last call.
    for (const Zone& zone : list()) {
        if (sameName(zone.name, name))
            return zone;
    }
    return {};
}

bool Zones::exists(const QString& name) const
{
    // kAll exists even while no zone is stored. Any other name needs a zone that list() kept, and
    // list() only keeps zones with at least one output.
    return sameName(name, kAll) || !find(name).outputs.isEmpty();
}

QString Zones::nameProblem(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("empty zone name");
    if (name == kAll)
        return QStringLiteral("%1 is every output; it always exists and cannot be set").arg(kAll);
    if (name.contains(u','))
        return QStringLiteral("a zone name holds no comma: \"%1\"").arg(name);
    if (const QString why = ini::unreadableKey(name); !why.isEmpty())
        return QStringLiteral("\"%1\" cannot be a zone name: %2").arg(name, why);
    // This runs after the emptiness check, so a name made only of blanks is reported as empty.
    if (name != name.trimmed())
        return QStringLiteral("a zone name neither starts nor ends with a blank: \"%1\"").arg(name);
    return {};
}

quint64 Zones::changesStored()
{
    return g_changesStored;
}

bool Zones::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool Zones::set(const QString& name, const QList<OutputAddress>& outputs)
{
    m_error.clear();
    if (const QString why = nameProblem(name); !why.isEmpty())
        return fail(why);
    if (outputs.isEmpty())
        return fail(QStringLiteral("zone %1 needs at least one output").arg(name));
    // Duplicates are removed and the first occurrence keeps its place: [A, B, A] is stored as
    // "A,B".
    QList<OutputAddress> unique;
    for (const OutputAddress& o : outputs) {
        if (!unique.contains(o))
            unique << o;
    }
    // A zone named with other letter case replaces the stored one under its stored name, as
    // the file would read both as one key.
    const Zone stored = find(name);
    // For example, set("Hall", …) while "hall" is stored rewrites the key "hall" rather than
    // adding a second line.
    const QString key = stored.outputs.isEmpty() ? name : stored.name;
    if (!ini::writeString(m_file, kSection, key, joined(unique)))
        return fail(ini::writeFailureText(m_file));
    ++g_changesStored;
    return true;
}

bool Zones::remove(const QString& name)
{
    m_error.clear();
    if (name == kAll)
        return fail(QStringLiteral("%1 is every output and cannot be removed").arg(kAll));
    const Zone stored = find(name);
    // find() gives empty outputs both for a missing zone and for a line list() rejected. The raw
    // read tells them apart, and the rejected line is deleted under the name as given.
    if (stored.outputs.isEmpty()) {
        // A line that cannot be used is still the user's to remove.
        if (ini::readString(m_file, kSection, name, QString()).isEmpty())
            return fail(QStringLiteral("no zone %1").arg(name));
    }
    if (!ini::deleteKey(m_file, kSection, stored.outputs.isEmpty() ? name : stored.name))
        return fail(ini::writeFailureText(m_file));
    ++g_changesStored;
    return true;
}

QStringList zoneOutputs(const QString& configFile, const QStringList& zoneNames, QString* error)
{
    return zoneOutputs(Zones(configFile).list(), zoneNames, error);
}

QStringList zoneOutputs(const QList<Zone>& stored, const QStringList& zoneNames, QString* error)
{
    QStringList outputs;
    auto add = [&outputs](const Zone& zone) {
        for (const OutputAddress& o : zone.outputs) {
            const QString text = o.toString();
            if (!outputs.contains(text))
                outputs << text;
        }
    };
    QStringList unknown;
    // An empty name list rings in every zone, just as naming kAll does.
    bool all = zoneNames.isEmpty();
    for (const QString& name : zoneNames) {
        if (sameName(name, kAll)) {
            all = true;
            continue;
        }
        const auto it =
            std::find_if(stored.begin(), stored.end(), [&](const Zone& z) { return sameName(z.name, name); });
        if (it == stored.end())
            unknown << name;
        else
            add(*it);
    }
    QString problem;
    if (!unknown.isEmpty()) {
        problem = QStringLiteral("no zone %1").arg(unknown.join(QStringLiteral(", ")));
        // The fallback applies only when no named zone matched and kAll was not named. With ["X",
        // "Nope"] and X stored, the result is X's outputs, and the error reads "no zone Nope".
        if (outputs.isEmpty() && !all) {
            all = true;
            problem += QStringLiteral(", rung in %1").arg(kAll);
        }
    }
    if (error)
        *error = problem;
    // The outputs of every stored zone replace those gathered so far, in file order. With no zone
    // stored the list stays empty, which means the single device.
    if (all) {
        outputs.clear();
        for (const Zone& zone : stored)
            add(zone);
    }
    return outputs;
}

} // namespace lq
