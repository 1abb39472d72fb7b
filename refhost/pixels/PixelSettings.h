// How one host's pixel operations run: how many threads split their rows
// and which kernels compute them. Neither changes a byte of the results.
//
// The process-wide settings (SetPixelThreads in PixelThreads.h,
// SetKernelPath in KernelPath.h) are the defaults. A host that shares its
// process with other hosts (a plugin next to another plugin, two sessions of
// one program) sets its own with a PixelSettingsScope around each call into
// the pixel operations, so that its choice never leaks into theirs.
#ifndef VORLANT_REFHOST_PIXELS_PIXEL_SETTINGS_H
#define VORLANT_REFHOST_PIXELS_PIXEL_SETTINGS_H

#include "refhost/pixels/KernelPath.h"

namespace refhost {

struct PixelSettings {
    // As SetPixelThreads takes it: >= 1 that many threads (the caller's
    // included), <= 0 one per hardware thread; kMaxPixelThreads at most.
    int threads = 1;
    pixels::KernelPath path = pixels::KernelPath::kFastest;
    friend bool operator==(const PixelSettings&, const PixelSettings&) = default;
};

// Until it is destroyed, the pixel operations called on the constructing
// thread use these settings instead of the process-wide ones, and so do the
// row bands they hand to worker threads. Scopes nest: destroying one brings
// back the settings in force before it. Lives on the stack of one thread
// and is destroyed on it, innermost first.
class PixelSettingsScope {
public:
    explicit PixelSettingsScope(const PixelSettings& settings);
    ~PixelSettingsScope();
    PixelSettingsScope(const PixelSettingsScope&) = delete;
    PixelSettingsScope& operator=(const PixelSettingsScope&) = delete;

private:
    struct Saved {
        bool active;
        int threads;
        pixels::KernelPath path;
    };
    Saved saved_;
};

// The settings in force on this thread: its scope's, or the process-wide
// ones; threads resolved to [1, kMaxPixelThreads].
PixelSettings CurrentPixelSettings();

}  // namespace refhost

#endif
