/*
 * Lends worlds as shared pointers whose deleter calls Give, which puts them back on the free list
 * instead of freeing them. Take and Give may run on different threads and share only that list,
 * under the mutex.
 */
#include "vorlant/job/WorldPool.h"

#include <string>

#include "refhost/pixels/PixelOps.h"
#include "vorlant/run/Errors.h"

namespace vorlant {

std::shared_ptr<WorldPool> WorldPool::Make(int width, int height, bool deep, std::size_t keep) {
    // The constructor is private, which std::make_shared could not reach; shared ownership from
    // the start is what shared_from_this in Take relies on.
    return std::shared_ptr<WorldPool>(new WorldPool(width, height, deep, keep));
}

WorldPool::WorldPool(int width, int height, bool deep, std::size_t keep)
    : width_(width), height_(height), deep_(deep), keep_(keep) {}

std::shared_ptr<refhost::OwnedWorld> WorldPool::Take() {
    std::unique_ptr<refhost::OwnedWorld> world;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!free_.empty()) {
            world = std::move(free_.back());
            free_.pop_back();
        }
    }
    // Allocated outside the lock, so a slow allocation does not hold up other threads.
    if (!world) world = std::make_unique<refhost::OwnedWorld>(width_, height_, deep_);
    std::shared_ptr<WorldPool> self = shared_from_this();
    // The captured self keeps the pool alive until this world has come back.
    return std::shared_ptr<refhost::OwnedWorld>(
        world.release(), [self](refhost::OwnedWorld* w) { self->Give(w); });
}

std::shared_ptr<refhost::OwnedWorld> WorldPool::TakeCleared(const refhost::PixelSettings& pixels) {
    std::shared_ptr<refhost::OwnedWorld> world = Take();
    const refhost::PixelSettingsScope scope(pixels);
    if (refhost::FillPixels(**world, nullptr, nullptr) != PF_Err_NONE) {
        throw ModuleError("clearing a frame of " + std::to_string(width_) + "x" +
                          std::to_string(height_) + " failed");
    }
    return world;
}

void WorldPool::Give(refhost::OwnedWorld* world) {
    // Declared before the lock and so destroyed after it: a world beyond keep_ is freed with the
    // mutex already released.
    std::unique_ptr<refhost::OwnedWorld> owned(world);
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < keep_) free_.push_back(std::move(owned));
}

}  // namespace vorlant
