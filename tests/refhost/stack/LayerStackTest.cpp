// A stack of layers rendered through the real module file: layers that lie
// partly or wholly outside the composition are clipped to it, and the bottom
// layer rendered straight into the result (when it covers it exactly) gives
// the same frames as the general path through an output world of its own;
// a layer whose instance lives in another session keeps that session's
// trail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/stack/LayerStack.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"
#include "tests/support/Worlds.h"

namespace {

using refhost::OwnedWorld;
using refhost::StackLayer;

struct Rgba {
    int a, r, g, b;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Rgba At(const PF_EffectWorld& w, A_long x, A_long y) {
    if (refhost::IsDeep(w)) {
        const PF_Pixel16 p = refhost::Row<PF_Pixel16>(w, y)[x];
        return {p.alpha, p.red, p.green, p.blue};
    }
    const PF_Pixel8 p = refhost::Row<PF_Pixel8>(w, y)[x];
    return {p.alpha, p.red, p.green, p.blue};
}

void MakeOpaque(PF_EffectWorld& w) {
    for (A_long y = 0; y < w.height; ++y)
        for (A_long x = 0; x < w.width; ++x) {
            if (refhost::IsDeep(w)) {
                refhost::Row<PF_Pixel16>(w, y)[x].alpha = PF_MAX_CHAN16;
            } else {
                refhost::Row<PF_Pixel8>(w, y)[x].alpha = PF_MAX_CHAN8;
            }
        }
}

// A layer's frame placed at (left, top): what covers composition pixel (x, y),
// if anything.
struct Placed {
    const PF_EffectWorld* frame;
    A_long left, top;
    bool Covers(A_long x, A_long y) const {
        return x >= left && y >= top && x < left + frame->width && y < top + frame->height;
    }
    Rgba Pixel(A_long x, A_long y) const { return At(*frame, x - left, y - top); }
};

class LayerStack : public ::testing::TestWithParam<bool> {
protected:
    bool Deep() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Depths, LayerStack, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

// Opaque layers, so that each one above simply replaces what is below where
// it lies: the expected frame is the top-most layer covering each pixel, or
// transparent black.
TEST_P(LayerStack, LayersPartlyOrWhollyOutsideAreClippedToTheComposition) {
    refhost::Session session(refhost::DefaultModulePath());
    auto copy = session.NewInstance();  // Copy: passes its layer through

    struct Case {
        const char* what;
        A_long width, height, left, top;
        bool with_effect;
    };
    const Case layers[] = {
        {"bottom, over the top-left corner", 5, 4, -2, -1, true},
        {"over the right edge", 4, 3, 6, 1, false},
        {"over the bottom-right corner, with an effect", 4, 4, 7, 4, true},
        {"wider than the composition, over both side edges", 12, 2, -2, 2, false},
        {"wholly outside", 3, 3, 20, -10, true},
        {"wholly above the top", 3, 3, 2, -3, false},
    };
    std::vector<OwnedWorld> frames;
    std::vector<StackLayer> stack;
    std::vector<Placed> placed;
    std::uint32_t seed = 40;
    for (const Case& c : layers) {
        frames.emplace_back(c.width, c.height, Deep());
        testhost::FillRandom(*frames.back(), seed++);
        MakeOpaque(*frames.back());
    }
    for (std::size_t i = 0; i < std::size(layers); ++i) {
        stack.push_back({layers[i].with_effect ? copy.get() : nullptr, frames[i].get(),
                         layers[i].left, layers[i].top});
        placed.push_back({frames[i].get(), layers[i].left, layers[i].top});
    }

    for (A_long frame = 0; frame < 2; ++frame) {
        OwnedWorld result(9, 6, Deep());
        refhost::StackFailure failure;
        ASSERT_EQ(refhost::RenderStack(session, stack, frame, *result, &failure), PF_Err_NONE)
            << "layer " << failure.layer << ": " << failure.message;
        for (A_long y = 0; y < result->height; ++y)
            for (A_long x = 0; x < result->width; ++x) {
                Rgba expected{0, 0, 0, 0};
                const char* from = "nothing";
                for (std::size_t i = 0; i < placed.size(); ++i)
                    if (placed[i].Covers(x, y)) {
                        expected = placed[i].Pixel(x, y);
                        from = layers[i].what;
                    }
                ASSERT_EQ(At(*result, x, y), expected)
                    << "pixel (" << x << ", " << y << "), expected from " << from;
            }
    }
    EXPECT_EQ(session.Counts().worlds, 1);  // only the accumulation frame
}

// A Paste trail on the bottom layer, once rendered straight into a result of
// the layer's size (the fast path), once into a result a column and a row
// larger (the general path: an output world of its own, then placed). Each
// runs in its own session, so both trails start alike.
TEST_P(LayerStack, BottomLayerFastPathMatchesTheGeneralPath) {
    for (const A_long transfer : {kTransferScreen, kTransferBlend, kTransferCompositeOverClassic}) {
        SCOPED_TRACE("transfer " + std::to_string(transfer));
        refhost::Session fast(refhost::DefaultModulePath()), general(refhost::DefaultModulePath());
        auto fast_paste = fast.NewInstance();
        auto general_paste = general.NewInstance();
        for (auto [session, instance] : {std::pair{&fast, fast_paste.get()},
                                         std::pair{&general, general_paste.get()}}) {
            session->SetControl(*instance, kParamInstance, kInstancePaste);
            session->SetControl(*instance, kParamTransfer, transfer);
            session->SetControl(*instance, kParamAccumulation, 0x9000);
        }
        OwnedWorld layer(7, 5, Deep());
        for (A_long frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            testhost::FillRandom(*layer, 90 + static_cast<std::uint32_t>(frame));
            OwnedWorld exact(7, 5, Deep()), larger(8, 6, Deep());
            ASSERT_EQ(refhost::RenderStack(fast, {{fast_paste.get(), layer.get(), 0, 0, nullptr}}, frame,
                                           *exact, nullptr),
                      PF_Err_NONE);
            ASSERT_EQ(refhost::RenderStack(general, {{general_paste.get(), layer.get(), 0, 0, nullptr}},
                                           frame, *larger, nullptr),
                      PF_Err_NONE);
            for (A_long y = 0; y < larger->height; ++y)
                for (A_long x = 0; x < larger->width; ++x) {
                    const bool inside = x < exact->width && y < exact->height;
                    const Rgba want = inside ? At(*exact, x, y) : Rgba{0, 0, 0, 0};
                    ASSERT_EQ(At(*larger, x, y), want) << "pixel (" << x << ", " << y << ")";
                }
        }
    }
}

TEST_P(LayerStack, ALayerInItsOwnSessionKeepsItsOwnTrail) {
    // Two Paste layers side by side, the top one's instance in a second
    // session: each gives the frames it gives alone in a session of its own.
    refhost::Session shared(refhost::DefaultModulePath()), own(refhost::DefaultModulePath());
    refhost::Session left_alone(refhost::DefaultModulePath()),
        right_alone(refhost::DefaultModulePath());
    const auto paste = [](refhost::Session& session, A_long transfer) {
        auto instance = session.NewInstance();
        session.SetControl(*instance, kParamInstance, kInstancePaste);
        session.SetControl(*instance, kParamTransfer, transfer);
        session.SetControl(*instance, kParamAccumulation, 0xB000);
        return instance;
    };
    auto left = paste(shared, kTransferScreen), right = paste(own, kTransferDifference);
    auto left_ref = paste(left_alone, kTransferScreen), right_ref = paste(right_alone, kTransferDifference);
    OwnedWorld a(4, 3, Deep()), b(4, 3, Deep());
    for (A_long frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        testhost::FillRandom(*a, 300 + static_cast<std::uint32_t>(frame));
        testhost::FillRandom(*b, 400 + static_cast<std::uint32_t>(frame));
        OwnedWorld result(8, 3, Deep());
        ASSERT_EQ(refhost::RenderStack(shared, {{left.get(), a.get(), 0, 0, nullptr},
                                                {right.get(), b.get(), 4, 0, &own}},
                                       frame, *result, nullptr),
                  PF_Err_NONE);
        OwnedWorld left_want(4, 3, Deep()), right_want(4, 3, Deep());
        ASSERT_EQ(left_alone.Render(*left_ref, *a, *left_want, frame), PF_Err_NONE);
        ASSERT_EQ(right_alone.Render(*right_ref, *b, *right_want, frame), PF_Err_NONE);
        // The right half went over transparent pixels, source-over.
        OwnedWorld over(4, 3, Deep());
        PF_CompositeMode mode{};
        mode.xfer = PF_Xfer_IN_FRONT;
        mode.opacity = PF_MAX_CHAN8;
        mode.opacity16 = PF_MAX_CHAN16;
        ASSERT_EQ(refhost::TransferPixels(*right_want, nullptr, mode, 0, 0, *over), PF_Err_NONE);
        for (A_long y = 0; y < 3; ++y)
            for (A_long x = 0; x < 8; ++x) {
                const Rgba want = x < 4 ? At(*left_want, x, y) : At(*over, x - 4, y);
                ASSERT_EQ(At(*result, x, y), want) << "pixel (" << x << ", " << y << ")";
            }
    }
}

TEST_P(LayerStack, ALayerOfAnotherDepthFailsNamingIt) {
    refhost::Session session(refhost::DefaultModulePath());
    OwnedWorld bottom(4, 4, Deep()), other(4, 4, !Deep()), result(4, 4, Deep());
    refhost::StackFailure failure;
    EXPECT_EQ(refhost::RenderStack(session, {{nullptr, bottom.get(), 0, 0, nullptr},
                                             {nullptr, other.get(), 1, 1, nullptr}},
                                   0, *result, &failure),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(failure.layer, 1u);
    EXPECT_EQ(failure.code, PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
