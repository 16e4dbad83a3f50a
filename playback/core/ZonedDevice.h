#pragma once

#include "playback/core/MediaDevice.h"
#include "playback/core/OutputAddress.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lq {

// One bell on several outputs at once: a device of its own for each output (made when first
// needed and kept, so each one's measured start delay keeps counting), every call of the
// player passed to those of the route. Each is prepared for the bell's moment and starts
// itself that far ahead by its own delay, so the outputs sound together at the second without
// waiting for one another. An output that cannot be made, opened or played is left out and
// the others play on: the bell fails only when every output failed.
//
// A route without outputs (no zones stored) plays on the single device exactly as a device
// without zones would: every call goes to it unchanged. One bell plays at a time, as on a
// single output: opening the next track stops the last one wherever it played.
class ZonedDevice final : public MediaDevice
{
public:
    using Factory = std::function<std::unique_ptr<MediaDevice>(const OutputAddress&)>;
    // The outputs of the zones named (none: every zone); an empty list plays on the single
    // device. `error` says what was wrong with the names.
    using Resolver = std::function<QStringList(const QStringList& zones, QString* error)>;

    ZonedDevice(MediaDevice& single, Factory factory, Resolver resolver);
    ~ZonedDevice() override;

    // The outputs (OutputAddress texts) the next prepare() and open() play on, directly;
    // empty for the single device.
    void setOutputs(const QStringList& outputs, int volumePercent);

    void setRoute(const QStringList& zones, int volumePercent) override;
    void close() override;
    // Every output it plays on fades together.
    void fadeOut(int fadeMs) override;
    QString open(const QString& path) override;
    void play() override;
    void prepare(const QString& path, int msecsUntilStart) override;
    // Playing while any output plays; Error only when every output failed; Stopped when every
    // output that did not fail has played to its end.
    Mode mode() override;
    QString errorText() const override;
    // The latest first sample of the outputs that did not fail (the bell was heard everywhere
    // by then); invalid while any of them has not told its own.
    QDateTime firstSampleTime() const override;
    qint64 trackLengthMs(const QString& path) const override;
    QList<OutputOutcome> outputOutcomes() const override;
    QString routeProblem() const override { return m_active.problem; }

    // For tests: the device made for an output (null when none was).
    MediaDevice* deviceFor(const QString& output) const;

private:
    struct Route
    {
        QStringList outputs;
        int volume = 100;
        QString problem;
    };
    struct Playing
    {
        QString output;
        MediaDevice* device = nullptr; // null: it could not be made
        QString failure;               // why it could not be opened or played
    };
    MediaDevice* child(const QString& output, QString* error);
    // Notes the outputs found failed since the last look.
    void refreshFailures();

    MediaDevice& m_single;
    Factory m_factory;
    Resolver m_resolver;
    std::map<QString, std::unique_ptr<MediaDevice>> m_children;
    Route m_next;
    Route m_active;
    std::vector<Playing> m_playing; // the open track's outputs; empty while on the single device
    QStringList m_prepared;         // the outputs the last announcement went to
    bool m_preparedSingle = false;
};

} // namespace lq
