// How many threads the reference host's pixel operations (copy, fill, blend,
// transfer_rect) split their rows across.
//
// The default is 1: every operation runs on the calling thread and no thread
// is ever created. With more, an operation hands bands of rows to a pool of
// worker threads and takes a band itself; it returns only when every row is
// done. Each row is computed by the same kernel whatever the band it falls
// in, so the bytes written are the same for every thread count.
#ifndef VORLANT_REFHOST_PIXELS_PIXEL_THREADS_H
#define VORLANT_REFHOST_PIXELS_PIXEL_THREADS_H

#include <cstddef>
#include <functional>

namespace refhost {

// Sets the process-wide thread count for the operations started from now
// on: count >= 1 uses that many threads (the caller's included), count <= 0
// one per hardware thread. Counts above kMaxPixelThreads act as that limit.
// A PixelSettingsScope (PixelSettings.h) overrides it on its thread. Workers
// are created when an operation first needs them and wait, idle, until the
// process ends (or the library holding them is unloaded).
void SetPixelThreads(int count);

// The thread count in force on this thread (at least 1).
int PixelThreads();

// One per hardware thread, as SetPixelThreads(0) chooses (at least 1).
int HardwarePixelThreads();

inline constexpr int kMaxPixelThreads = 256;

}  // namespace refhost

namespace refhost::pixels {

// Runs band(first, end) over consecutive row bands that together cover
// [0, rows) exactly once, and returns when all are done. Bands run
// concurrently, on at most PixelThreads() threads, when that is more than
// one and the work is large enough (rows x row_bytes) to repay the
// hand-over; otherwise band(0, rows) runs on the caller. Bands run on
// workers under the caller's pixel settings. band must only touch rows in
// its own range. Calls from several threads at once are safe: a call that
// finds the pool busy runs on its own thread.
void ForEachRowBand(long rows, std::size_t row_bytes,
                    const std::function<void(long first, long end)>& band);

}  // namespace refhost::pixels

#endif
