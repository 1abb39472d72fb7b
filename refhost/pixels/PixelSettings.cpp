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
std::atomic<pixels::KernelPath> g_path{pixels::KernelPath::kFastest};

// This thread's scope, when one is active.
thread_local bool t_active = false;
thread_local int t_threads = 1;
thread_local pixels::KernelPath t_path = pixels::KernelPath::kFastest;

int Resolve(int count) {
    return count <= 0 ? HardwarePixelThreads() : std::min(count, kMaxPixelThreads);
}

}  // namespace

PixelSettingsScope::PixelSettingsScope(const PixelSettings& settings)
    : saved_{t_active, t_threads, t_path} {
    t_active = true;
    t_threads = Resolve(settings.threads);
    t_path = settings.path;
}

PixelSettingsScope::~PixelSettingsScope() {
    t_active = saved_.active;
    t_threads = saved_.threads;
    t_path = saved_.path;
}

PixelSettings CurrentPixelSettings() {
    return PixelSettings{PixelThreads(), pixels::CurrentKernelPath()};
}

void SetPixelThreads(int count) { g_threads.store(Resolve(count)); }

int PixelThreads() { return t_active ? t_threads : g_threads.load(); }

namespace pixels {

void SetKernelPath(KernelPath path) { g_path.store(path); }

KernelPath CurrentKernelPath() { return t_active ? t_path : g_path.load(); }

bool UseAvx2Kernels() { return CurrentKernelPath() != KernelPath::kGeneral && ProcessorHasAvx2(); }

bool UseAvx512Kernels() {
    return CurrentKernelPath() == KernelPath::kFastest && ProcessorHasAvx512();
}

}  // namespace pixels
}  // namespace refhost
