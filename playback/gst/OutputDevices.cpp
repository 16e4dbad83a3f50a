#include "playback/gst/OutputDevices.h"

#include "playback/gst/GstMediaDevice.h"

namespace lq {

std::unique_ptr<MediaDevice> makeOutputDevice(const Clock& clock, const OutputAddress& output)
{
    if (output.isSnapcast())
        return nullptr; // fed by a device of the Snapcast library, which this one does not build
    auto device = std::make_unique<GstMediaDevice>(clock);
    device->setOutputDevice(output.sink);
    device->setStrictOutput(true);
    return device;
}

} // namespace lq
