// Preloaded (LD_PRELOAD) into a run of the real-device suite: holds back, by a few
// milliseconds, every GStreamer seek that asks to stop at 0, as a busy machine does now and then.
//
// Qt 6.4's GStreamer player makes such seeks while it sets a new source (the end of the segment
// is a duration the pipeline does not know yet); when the file is read before they land, the
// track ends at once, silent. On an idle machine that is rare, so this makes it common: the
// device must still play every track whole.
//
// No GStreamer headers: the signature is spelled out with plain types of the same size.

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

using SeekFn = int (*)(void*, double, int, int, int, std::int64_t, int, std::int64_t);

std::atomic<int> g_heldBack{0};

SeekFn realSeek()
{
    static const SeekFn fn = [] {
        // The library is loaded by the media plug-in; look it up by name, not as "next".
        void* lib = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            lib = dlopen("libgstreamer-1.0.so.0", RTLD_NOW);
        return lib ? reinterpret_cast<SeekFn>(dlsym(lib, "gst_element_seek")) : nullptr;
    }();
    return fn;
}

int delayMicroseconds()
{
    const char* text = std::getenv("LQ_LATE_SEEK_US");
    return text ? std::atoi(text) : 5000;
}

} // namespace

extern "C" {

// How many seeks were held back; the suite checks it to know the preload took effect.
__attribute__((visibility("default"))) int lq_late_seek_count()
{
    return g_heldBack.load();
}

__attribute__((visibility("default"))) int gst_element_seek(void* element, double rate, int format, int flags,
                                                            int startType, std::int64_t start, int stopType,
                                                            std::int64_t stop)
{
    if (stop == 0) {
        ++g_heldBack;
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds()));
    }
    const SeekFn seek = realSeek();
    if (!seek)
        std::abort(); // a run that cannot seek must not pass for a good one
    return seek(element, rate, format, flags, startType, start, stopType, stop);
}

} // extern "C"
