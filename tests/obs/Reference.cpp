/*
 * Renders the pictures the tests expect by running the module in refhost sessions, outside OBS.
 * AddFilter sets up an instance and returns the index that Render takes. Render turns a
 * premultiplied RGBA picture into a straight 8-bit world, renders it and converts the result back.
 * The input and output worlds are shared by all filters and overwritten on each call.
 */
#include "tests/obs/Reference.h"

#include <cmath>

#include "refhost/session/ControlValues.h"
#include "tests/obs/ObsRuntime.h"

namespace obstest {

Reference::Reference(std::string module_path)
    : module_path_(std::move(module_path)),
      input_(kFrameWidth, kFrameHeight, false),
      output_(kFrameWidth, kFrameHeight, false) {}

Reference::~Reference() {
    // Filters go first, because each holds an instance made by a session and a plain pointer to
    // that session.
    filters_.clear();
    sessions_.clear();
}

int Reference::AddFilter(const FilterSetup& setup) {
    // Filters with the same buffer value share one session; a new value gets an empty entry,
    // filled on the next line.
    std::unique_ptr<refhost::Session>& session = sessions_[setup.buffer];
    if (!session) session = std::make_unique<refhost::Session>(module_path_, refhost::TimeBase{1, 60});
    Filter filter{session.get(), session->NewInstance()};
    refhost::SetPopup(*session, *filter.instance, "Instance", setup.instance);
    refhost::SetPopup(*session, *filter.instance, "Transfer", setup.transfer);
    refhost::SetSlider(*session, *filter.instance, "Accumulation", setup.accumulation);
    refhost::SetPopup(*session, *filter.instance, "Clear To",
                      setup.clear_to == "current" ? "Current Frame" : setup.clear_to);
    filters_.push_back(std::move(filter));
    // Filters are only ever appended, so an index stays good until destruction.
    return static_cast<int>(filters_.size()) - 1;
}

std::vector<std::uint8_t> Reference::Render(int index, const std::vector<std::uint8_t>& picture,
                                            bool restart) {
    Filter& filter = filters_.at(static_cast<std::size_t>(index));
    // Frames count 0, 1, 2 and so on for each filter; a restart goes back to 0.
    filter.frame = restart || !filter.started ? 0 : filter.frame + 1;
    filter.started = true;
    for (A_long y = 0; y < input_->height; ++y) {
        auto* row = refhost::Row<PF_Pixel8>(*input_, y);
        for (A_long x = 0; x < input_->width; ++x) {
            // The picture must hold 58 x 36 x 4 = 8352 bytes, as its size is not checked.
            const std::uint8_t* p = &picture[(static_cast<std::size_t>(y) * kFrameWidth +
                                              static_cast<std::size_t>(x)) * 4u];
            const double a = p[3];
            // Worked out in floating point here, so the reference does not depend on the integer
            // conversions used elsewhere.
            const auto straight = [&](std::uint8_t c) {
                if (a == 0.0) return std::uint8_t{0};
                return static_cast<std::uint8_t>(std::fmin(255.0, std::round(c * 255.0 / a)));
            };
            row[x] = {p[3], straight(p[0]), straight(p[1]), straight(p[2])};
        }
    }
    const PF_Err err = filter.session->Render(*filter.instance, *input_, *output_, filter.frame);
    if (err != PF_Err_NONE) {
        throw std::runtime_error("the reference render failed with code " + std::to_string(err));
    }
    std::vector<std::uint8_t> out(picture.size());
    for (A_long y = 0; y < output_->height; ++y) {
        const auto* row = refhost::Row<const PF_Pixel8>(*output_, y);
        for (A_long x = 0; x < output_->width; ++x) {
            std::uint8_t* p =
                &out[(static_cast<std::size_t>(y) * kFrameWidth + static_cast<std::size_t>(x)) * 4u];
            const double a = row[x].alpha;
            const auto premultiplied = [&](std::uint8_t c) {
                return static_cast<std::uint8_t>(std::round(c * a / 255.0));
            };
            p[0] = premultiplied(row[x].red);
            p[1] = premultiplied(row[x].green);
            p[2] = premultiplied(row[x].blue);
            p[3] = row[x].alpha;
        }
    }
    return out;
}

}  // namespace obstest
