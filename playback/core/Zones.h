#pragma once

#include "playback/core/OutputAddress.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lq {

// A named group of outputs a bell can be rung in.
struct Zone
{
    QString name;
    QList<OutputAddress> outputs;
};

// The zones of Config.ini, in a section of their own (older readers skip it): one line per
// zone, its name = its outputs joined by ",". The zone kAllZones is never stored: it is every
// output of every zone, and with no zone stored it is the one output the bells go to without
// zones (the chosen output or the server's default, as the sound settings say).
class Zones
{
public:
    explicit Zones(QString configFile);

    static const QString& section();
    static const QString& allZones();

    // The stored zones in file order. A line that cannot be used (no outputs, an output that
    // cannot be read) is left out and named in `problems`.
    QList<Zone> list(QStringList* problems = nullptr) const;
    // The stored zone called `name` (letters compared as the file compares its keys); its name
    // as stored. Empty outputs when there is none.
    Zone find(const QString& name) const;
    bool exists(const QString& name) const;

    // Why `name` cannot name a stored zone (empty when it can): kAllZones, a name the file
    // cannot hold as a key, or one holding a ",", which separates zones in a schedule entry.
    static QString nameProblem(const QString& name);

    // Stores (or replaces) a zone. False with error() set for a bad name, no outputs, an output
    // that cannot be read, or a write the file refused.
    bool set(const QString& name, const QList<OutputAddress>& outputs);
    // False with error() set when there is no such zone or the write is refused.
    bool remove(const QString& name);
    const QString& error() const { return m_error; }

    // How many zone changes this process has stored (through set() and remove()), so a holder
    // of the zones can tell its copy is old without looking at the file.
    static quint64 changesStored();

private:
    bool fail(const QString& text);

    QString m_file;
    QString m_error;
};

// The outputs (their texts, each once, in zone order) the zones `zoneNames` ring in; empty names
// mean kAllZones. An empty list means the single output the program rings on without zones: what
// kAllZones is while no zone is stored. Zones that do not exist are named in `error` and
// skipped; when none of the named zones exists, the bell rings in kAllZones rather than not at
// all, and `error` says so too.
QStringList zoneOutputs(const QString& configFile, const QStringList& zoneNames, QString* error);
// The same over zones already read (Zones::list()).
QStringList zoneOutputs(const QList<Zone>& stored, const QStringList& zoneNames, QString* error);

} // namespace lq
