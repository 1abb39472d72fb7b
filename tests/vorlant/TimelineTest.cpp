// Where layers sit among the composition's frames: sequences at their own
// numbers, other sources at the first frame, starts that move them, and the
// frames every layer has.
#include <gtest/gtest.h>

#include "vorlant/run/Errors.h"
#include "vorlant/job/Timeline.h"

namespace {

using namespace vorlant;

SourceInfo Sequence(std::int64_t first_number, std::int64_t frames) {
    SourceInfo info;
    info.frames = frames;
    info.first_number = first_number;
    return info;
}

// Leaves first_number as SourceInfo sets it, which is how these tests tell a video from a numbered
// sequence.
SourceInfo Video(std::int64_t frames) {
    SourceInfo info;
    info.frames = frames;
    return info;
}

const SourceInfo kStill{};

struct Layer {
    SourceInfo info;
    std::optional<std::int64_t> start;
};

// want_starts holds one entry per layer, in layer order, and stills get one as well.
struct Case {
    const char* name;
    std::vector<Layer> layers;
    std::optional<std::int64_t> first, last;  // the comp file's
    std::int64_t want_first, want_last;
    std::vector<std::int64_t> want_starts;
};

// The infos are pointers into the caller's layers, so those must stay alive and unmoved until
// PlaceLayers returns. Layers are named l0, l1 and so on by position, and the error test below
// relies on those names.
Timeline Place(const std::vector<Layer>& layers, std::optional<std::int64_t> first,
               std::optional<std::int64_t> last) {
    Composition comp;
    comp.first = first;
    comp.last = last;
    std::vector<const SourceInfo*> infos;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        LayerSpec spec;
        spec.name = "l" + std::to_string(i);
        spec.start = layers[i].start;
        comp.layers.push_back(spec);
        infos.push_back(&layers[i].info);
    }
    return PlaceLayers(comp, infos);
}

TEST(Timeline, LayersArePlacedByTheirNumbersAndStarts) {
    const Case cases[] = {
        {"a sequence keeps its numbers", {{Sequence(1001, 10), {}}}, {}, {}, 1001, 1010, {1001}},
        {"a video starts at 0", {{Video(24), {}}}, {}, {}, 0, 23, {0}},
        {"a video with a start", {{Video(24), 1001}}, {}, {}, 1001, 1024, {1001}},
        {"a video under a sequence starts with it",
         {{Video(24), {}}, {Sequence(1001, 10), {}}}, {}, {}, 1001, 1010, {1001, 1001}},
        {"the latest start is the first frame",
         {{Sequence(1001, 10), {}}, {Sequence(0, 6), 1003}}, {}, {}, 1003, 1008, {1001, 1003}},
        {"a start moves a sequence", {{Sequence(1001, 10), 1}}, {}, {}, 1, 10, {1}},
        {"stills are at every frame", {{kStill, {}}, {kStill, {}}}, {}, {}, 0, 0, {0, 0}},
        {"a still with a sequence", {{kStill, {}}, {Sequence(5, 3), {}}}, {}, {}, 5, 7, {5, 5}},
        {"a start before 0 trims the source", {{Video(10), -4}}, {}, {}, 0, 5, {-4}},
        {"the comp file's frames win",
         {{Sequence(1001, 10), {}}, {Video(30), {}}}, 1004, 1006, 1004, 1006, {1001, 1004}},
    };
    // The expected range is the overlap of the layers. Frames 1001-1010 and six frames moved to
    // 1003 share 1003-1008. Ten frames started at -4 cover -4 to 5, and the range is cut to begin
    // at 0 while the start itself stays -4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Timeline t = Place(c.layers, c.first, c.last);
        EXPECT_EQ(t.first, c.want_first);
        EXPECT_EQ(t.last, c.want_last);
        EXPECT_EQ(t.starts, c.want_starts);
    }
}

// The latest start is 20, but l0 has ended at 9, so the overlap is empty. The message has to give
// each layer's own range, so that the user can see which one to move.
TEST(Timeline, LayersWithoutACommonFrameAreNamed) {
    try {
        Place({{Sequence(0, 10), {}}, {Sequence(20, 5), {}}}, {}, {});
        // FAIL returns from the test instead of throwing, so the handler below does not swallow
        // it.
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(),
                     "no frame from 20 on is in every layer ('l0' frames 0-9, 'l1' frames 20-24)");
    }
}

}  // namespace
