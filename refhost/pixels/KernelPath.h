// Which kernels the pixel operations run. Each operation has a scalar
// general kernel, which runs on any processor, and, on x86-64, a vector
// kernel for processors with AVX2 and FMA that computes the same results
// (the same operations on every value, in the same order, so the bytes are
// equal); transfer_rect has a third, for processors with AVX-512, that does
// the same on registers twice as wide.
// The choice is made at run time, so one binary runs on a baseline x86-64
// processor and uses the widest vectors present.
#ifndef VORLANT_REFHOST_PIXELS_KERNEL_PATH_H
#define VORLANT_REFHOST_PIXELS_KERNEL_PATH_H

namespace refhost::pixels {

enum class KernelPath {
    kFastest,  // the widest vector kernels the processor has (default)
    kAvx2,     // the AVX2 kernels where the processor has them, never wider ones
    kGeneral,  // always the scalar general kernels
};

// Sets the process-wide path for operations started from now on. Tests
// force kGeneral to check the vector kernels against the general ones, and
// kAvx2 to check the AVX2 kernels on a processor that has AVX-512 too. A
// PixelSettingsScope (PixelSettings.h) overrides it on its thread.
void SetKernelPath(KernelPath path);
// The path in force on this thread.
KernelPath CurrentKernelPath();

// True when the processor runs AVX2 and FMA code.
bool ProcessorHasAvx2();

// True when the processor runs AVX-512 code (F, BW, DQ and VL) and AVX2.
bool ProcessorHasAvx512();

// True when operations on this thread use the AVX2 kernels (those that have
// no AVX-512 kernel too): the processor has AVX2 and FMA and the path in
// force is kFastest or kAvx2.
bool UseAvx2Kernels();

// True when operations on this thread use the AVX-512 kernels: the
// processor has AVX-512 and the path in force is kFastest.
bool UseAvx512Kernels();

}  // namespace refhost::pixels

#endif
