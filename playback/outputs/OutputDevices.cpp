/*
 * Builds one output's device: a Snapcast device for a Snapcast address, else a GStreamer device
 * held strictly to the address's sink.
 */
#include "playback/outputs/OutputDevices.h"

#include "playback/gst/GstMediaDevice.h"
#include "playback/snapcast/SnapcastDevice.h"

namespace lq {

std::unique_ptr<MediaDevice> makeOutputDevice(const Clock& clock, const OutputAddress& output)
{
    if (output.isSnapcast()) {
        QString host = output.host;
        // Only a host bracketed at both ends is stripped; others pass as given.
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2); // an IPv6 address, as the socket takes it
        return snapcast::makeSnapcastDevice(clock, host, quint16(output.port), output.stream);
    }
    auto device = std::make_unique<GstMediaDevice>(clock);
    device->setOutputDevice(output.sink);
    device->setStrictOutput(true);
    return device;
}

} // namespace lq
