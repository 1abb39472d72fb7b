// The process-wide pixel settings and each thread's scope over them: the
// state behind PixelThreads() and SetPixelThreads (PixelThreads.h), the
// kernel path (KernelPath.h) and PixelSettingsScope.
#include "refhost/pixels/PixelSettings.h"

#include <algorithm>
#include <atomic>

#include "refhost/pixels/PixelThreads.h"

namespace refhost {
namespace {

// The process-wide defaults.
std::atomic<int> g_threads{1};
std::atomic<bool> g_general{false};

// This thread's scope, when one is active.
thread_local bool t_active = false;
thread_local int t_threads = 1;
thread_local bool t_general = false;

int Resolve(int count) {
    return count <= 0 ? HardwarePixelThreads() : std::min(count, kMaxPixelThreads);
}

}  // namespace

PixelSettingsScope::PixelSettingsScope(const PixelSettings& settings)
    : saved_{t_active, t_threads, t_general} {
    t_active = true;
    t_threads = Resolve(settings.threads);
    t_general = settings.path == pixels::KernelPath::kGeneral;
}

PixelSettingsScope::~PixelSettingsScope() {
    t_active = saved_.active;
    t_threads = saved_.threads;
    t_general = saved_.general;
}

PixelSettings CurrentPixelSettings() {
    return PixelSettings{PixelThreads(), pixels::CurrentKernelPath()};
}

void SetPixelThreads(int count) { g_threads.store(Resolve(count)); }

int PixelThreads() { return t_active ? t_threads : g_threads.load(); }

namespace pixels {

void SetKernelPath(KernelPath path) { g_general.store(path == KernelPath::kGeneral); }

KernelPath CurrentKernelPath() {
    const bool general = t_active ? t_general : g_general.load();
    return general ? KernelPath::kGeneral : KernelPath::kFastest;
}

bool UseAvx2Kernels() { return CurrentKernelPath() == KernelPath::kFastest && ProcessorHasAvx2(); }

}  // namespace pixels
}  // namespace refhost
