#pragma once

#include "library/core/Library.h"

#include <QList>

namespace lq::test {

// Answers the track picker from a queue of results (an empty queue is a cancelled dialog) and
// records the list kind each call opened with.
class FakeTrackPicker final : public TrackPicker
{
public:
    QList<PickResult> results;
    QList<int> askedTypes;

    PickResult pick(int initialType) override
    {
        askedTypes << initialType;
        return results.isEmpty() ? PickResult{} : results.takeFirst();
    }

    // A confirmed pick of `type` (1 files, 2 folders) with the given number=name lines.
    static PickResult confirmed(int type, const QStringList& lines)
    {
        PickResult r;
        r.ok = true;
        r.type = type;
        r.picked = NameValueList(lines);
        return r;
    }
};

} // namespace lq::test
