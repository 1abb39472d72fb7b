// Which kernels the pixel operations run. Each operation has a scalar
// general kernel, which runs on any processor, and, on x86-64, a vector
// kernel for processors with AVX2 and FMA that computes the same results
// (the same operations on every value, in the same order, so the bytes are
// equal).
// The choice is made at run time, so one binary runs on a baseline x86-64
// processor and uses AVX2 where it is present.
#ifndef VORLANT_REFHOST_PIXELS_KERNEL_PATH_H
#define VORLANT_REFHOST_PIXELS_KERNEL_PATH_H

namespace refhost::pixels {

enum class KernelPath {
    kFastest,  // the vector kernels where the processor has them (default)
    kGeneral,  // always the scalar general kernels
};

// Sets the process-wide path for operations started from now on. Tests
// force kGeneral to check the vector kernels against the general ones. A
// PixelSettingsScope (PixelSettings.h) overrides it on its thread.
void SetKernelPath(KernelPath path);
// The path in force on this thread.
KernelPath CurrentKernelPath();

// True when the processor runs AVX2 and FMA code.
bool ProcessorHasAvx2();

// True when operations on this thread use the AVX2 kernels: the processor
// has AVX2 and FMA and the path in force is kFastest.
bool UseAvx2Kernels();

}  // namespace refhost::pixels

#endif
