// Still layers: decoded once, one copy for all the layers that show one
// file, and their decodes held to the memory budget together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/job/LayerFrames.h"
#include "vorlant/run/WorkQueue.h"

namespace {

using vorlant::FrameSource;
using vorlant::LayerFrames;
using vorlant::SharedWorld;
using vorlant::WorkQueue;

// The inner block bounds the life of the layers and their frames, so the second half can show that
// a shared copy ends with its last user.
TEST(LayerFrames, LayersShowingOneStillFileShareOneDecodedCopy) {
    tooltest::ScratchDir dir;
    tooltest::WriteImageFile(dir / "logo.png", tooltest::RandomImage(64, 48, 8, 1));
    tooltest::WriteImageFile(dir / "other.png", tooltest::RandomImage(64, 48, 8, 2));
    WorkQueue queue(4);
    std::vector<std::unique_ptr<FrameSource>> sources;
    for (int i = 0; i < 8; ++i) sources.push_back(vorlant::OpenSource(dir / "logo.png"));
    sources.push_back(vorlant::OpenSource(dir / "other.png"));
    {
        std::vector<std::unique_ptr<LayerFrames>> layers;
        for (auto& source : sources) {
            layers.push_back(std::make_unique<LayerFrames>(*source, queue, false, 0, 5, 2));
        }
        std::vector<SharedWorld> frames;
        for (auto& layer : layers) frames.push_back(layer->Take(0));
        // Compares the handles, not the pixels: two separate decodes of logo.png would hold equal
        // pixels and still fail here.
        for (int i = 1; i < 8; ++i) EXPECT_EQ(frames[i], frames[0]) << "layer " << i << " has its own copy";
        EXPECT_NE(frames[8], frames[0]) << "another file shares the copy";
        // A still gives the same world for another frame number too.
        EXPECT_EQ(layers[3]->Take(1), frames[0]);
    }
    // Once no layer shows it, the next render reads the file again.
    tooltest::WriteImageFile(dir / "logo.png", tooltest::RandomImage(64, 48, 8, 3));
    // The new picture has the same size as the old one, 64 by 48, so only its pixels can tell a
    // fresh read from a stale copy.
    auto source = vorlant::OpenSource(dir / "logo.png");
    LayerFrames again(*source, queue, false, 0, 0, 1);
    const SharedWorld frame = again.Take(0);
    const refhost::OwnedWorld expected = tooltest::ReadWorld(dir / "logo.png", false);
    const auto* got = (*frame)->data;
    const auto* want = (*expected).data;
    ASSERT_NE(got, nullptr);
    // 64 * 4 = 256 bytes is the first row at four bytes a pixel, so padding between rows plays no
    // part.
    EXPECT_EQ(std::vector<char>(static_cast<const char*>(got), static_cast<const char*>(got) + 64 * 4),
              std::vector<char>(static_cast<const char*>(want), static_cast<const char*>(want) + 64 * 4));
}

// A still whose decoding is watched: how many decode at once.
class WatchedStill final : public FrameSource {
public:
    // The counters are held by reference and shared by all the stills of a test, so they must
    // outlive them.
    WatchedStill(int id, std::atomic<int>& active, std::atomic<int>& most)
        : id_(id), active_(active), most_(most) {
        name_ = "still " + std::to_string(id);
        info_.width = 64;
        info_.height = 64;
    }
    bool RandomAccess() const override { return true; }
    void Check(std::int64_t, std::int64_t) override {}
    refhost::SampleImage Read(std::int64_t) override { return {}; }
    void ReadWorld(std::int64_t, PF_EffectWorld&) override {
        const int now = ++active_;
        int seen = most_.load();
        // A failed exchange reloads seen. With now at 2, if another thread has just raised the
        // peak from 1 to 3, seen becomes 3 and the loop ends without lowering it.
        while (now > seen && !most_.compare_exchange_weak(seen, now)) {
        }
        // Holds the decode open long enough for others to overlap it; instant decodes could leave
        // the peak at 1 even with no limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --active_;
    }
    std::vector<vorlant::FileId> Files(std::int64_t, std::int64_t) const override {
        vorlant::FileId id;
        // A different inode for each id makes the stills different files. Taken for one file, they
        // could share a single decode, and the peak would say nothing about the budget.
        id.inode = static_cast<ino_t>(1000000 + id_);
        return {id};
    }

private:
    int id_;
    std::atomic<int>& active_;
    std::atomic<int>& most_;
};

TEST(LayerFrames, StillsDecodeTogetherOnlyWithinTheMemoryBudget) {
    std::atomic<int> active{0}, most{0};
    std::vector<std::unique_ptr<FrameSource>> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(std::make_unique<WatchedStill>(i, active, most));
    const std::uint64_t one = vorlant::DecodeBytes(sources[0]->info(), false);
    // Six workers for six stills, so the thread count is not what keeps decodes apart.
    WorkQueue queue(6);
    {
        // Room for one decode at a time: they run one after another.
        std::vector<std::unique_ptr<LayerFrames>> layers;
        for (auto& source : sources) {
            // One and a half decodes: the first fits, a second would need 2 * one and has to wait.
            layers.push_back(std::make_unique<LayerFrames>(*source, queue, false, 0, 0, 1, one + one / 2));
        }
        for (auto& layer : layers) EXPECT_NE(layer->Take(0), nullptr);
    }
    // Exactly 1 also proves that ReadWorld ran; with no decode the peak would stay 0.
    EXPECT_EQ(most.load(), 1);
}

}  // namespace
