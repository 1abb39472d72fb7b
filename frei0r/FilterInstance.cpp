/*
 * Runs one filter instance on top of a hosted effect instance, translating parameters and pixels
 * both ways. Parameter values live in the effect's controls and are read back from there. Update
 * asks the clock how the new time relates to the last one, puts the right frame into the shared
 * trail, renders, and records what it started from and what it left. Other instances can change
 * the same trail between calls, so those two kept frames let this instance resume its own.
 */
#include "frei0r/FilterInstance.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "frei0r/HostTime.h"
#include "frei0r/PixelBands.h"
#include "refhost/convert/PixelConvert.h"
#include "refhost/session/ControlValues.h"
#include "refhost/text/EscapeControls.h"

namespace vorlant_frei0r {
namespace {

// "'text'", cut to a length that keeps a warning on one readable line.
std::string Quoted(const std::string& text) {
    // The limit counts bytes of the text itself: 61 bytes become the first 60 plus "..." inside
    // the quotes.
    constexpr std::size_t kLongest = 60;
    std::string out = "'";
    out.append(text, 0, kLongest);
    if (text.size() > kLongest) out += "...";
    out += '\'';
    return out;
}

// Six significant digits at most, so 0.75 gives "0.75". SetAmount also uses this text to recognise
// a repeated refusal, so amounts that print alike count as the same.
std::string AmountText(double amount) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", amount);
    return buffer;
}

// The test is made on the unsigned value, before the cast could turn a huge side negative.
A_long Side(unsigned side, const char* what) {
    if (side > static_cast<unsigned>(refhost::kMaxWorldSide)) {
        throw std::invalid_argument(std::string("frame ") + what + " " + std::to_string(side) +
                                    " is above the limit of " +
                                    std::to_string(refhost::kMaxWorldSide));
    }
    return static_cast<A_long>(side);
}

}  // namespace

void WarnLine(const std::string& line) {
    // The newline is added after escaping, so it remains a real line end.
    const std::string text = "vorlant: " + refhost::EscapeControls(line) + '\n';
    // One write, so that lines from several threads do not interleave.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// The Copy write count is taken at the start, so writes made before this instance existed do not
// count as new. Nested Unshared calls at the end make two separate worlds, because the first
// result is still held while the second is sought.
FilterInstance::FilterInstance(refhost::Session& session, std::shared_ptr<TrailBuffer> trail,
                               unsigned width, unsigned height)
    : width_(Side(width, "width")),
      height_(Side(height, "height")),
      effect_(session.NewInstance()),
      trail_(std::move(trail)),
      copies_seen_(trail_->CopyWrites()) {
    for (int i = 0; i < kControlCount; ++i) {
        const Parameter& parameter = kParameters[i];
        // The control's index is looked up by name first, as the setters below need it to apply
        // the default.
        values_[static_cast<std::size_t>(i)].control =
            refhost::RequireControl(*effect_, parameter.name);
        if (parameter.type == ParamType::kText) {
            SetText(session, i, parameter.default_text);
        } else {
            SetAmount(session, i, parameter.default_amount);
        }
    }
    // A frame's input and output, made now so that a size the worlds cannot
    // have is refused here.
    Unshared(Unshared(nullptr));
}

// Uses this instance's control indexes on both effects, so both must have the same layout. Text
// parameters are compared as popup values and the others as raw slider values; equal ones are not
// set again.
void FilterInstance::CopyControls(refhost::Session& session, const FilterInstance& other) {
    for (int i = 0; i < kControlCount; ++i) {
        const PF_ParamIndex index = values_[static_cast<std::size_t>(i)].control;
        const PF_ParamDef& from = other.effect_->Control(index);
        const PF_ParamDef& to = effect_->Control(index);
        const bool text = kParameters[i].type == ParamType::kText;
        const A_long value = text ? from.u.pd.value : from.u.fd.value;
        if (value != (text ? to.u.pd.value : to.u.fd.value)) {
            session.SetControl(*effect_, index, value);
        }
    }
}

// Keeps the last refused value per parameter, so a host that sends the same bad value for every
// frame gets one warning. An accepted value clears the record, and the same mistake is then
// reported anew.
void FilterInstance::WarnOnce(int index, const std::string& value, const std::string& line) {
    Value& v = values_[static_cast<std::size_t>(index)];
    if (v.refused == value) return;
    v.refused = value;
    WarnLine(line);
}

void FilterInstance::SetText(refhost::Session& session, int index, const char* text) {
    const Parameter& parameter = kParameters[index];
    const Value& v = values_[static_cast<std::size_t>(index)];
    const PF_ParamDef& control = effect_->Control(v.control);
    const std::string given = text ? text : "";
    // No result means the text matches no menu value; the control then keeps its present one.
    const std::optional<A_long> value = ParseMenuValue(parameter, control, given);
    if (!value) {
        WarnOnce(index, given,
                 std::string(parameter.name) + ": " + (text ? Quoted(given) : "no text") +
                     " is not a value; keeping " +
                     Quoted(MenuValueText(parameter, control, control.u.pd.value)));
        return;
    }
    values_[static_cast<std::size_t>(index)].refused.clear();
    if (*value != control.u.pd.value) {
        session.SetControl(*effect_, v.control, *value);
    }
}

void FilterInstance::SetAmount(refhost::Session& session, int index, double amount) {
    const Parameter& parameter = kParameters[index];
    const Value& v = values_[static_cast<std::size_t>(index)];
    const PF_ParamDef& control = effect_->Control(v.control);
    const std::string given = AmountText(amount);
    // NaN and infinity end here with the control unchanged, whereas an amount outside 0 to 1 is
    // reported and still passed on to the slider conversion.
    if (!std::isfinite(amount)) {
        WarnOnce(index, given,
                 std::string(parameter.name) + ": " + given + " is not a number; keeping " +
                     AmountText(refhost::SliderDisplay(control, control.u.fd.value) / 100.0));
        return;
    }
    if (amount < 0.0 || amount > 1.0) {
        WarnOnce(index, given,
                 std::string(parameter.name) + ": " + given + " is outside 0 to 1; using " +
                     (amount < 0.0 ? "0" : "1"));
    } else {
        values_[static_cast<std::size_t>(index)].refused.clear();
    }
    // The parameter is the slider's shown percentage as a fraction.
    const A_long raw = refhost::SliderRaw(control, amount * 100.0);
    // Compared as raw slider units, so two amounts that convert to the same raw value do not set
    // the control twice.
    if (raw != control.u.fd.value) {
        session.SetControl(*effect_, v.control, raw);
    }
}

void FilterInstance::Set(refhost::Session& session, int index, const void* param) {
    if (index < 0 || index >= kControlCount || param == nullptr) return;
    if (kParameters[index].type == ParamType::kText) {
        // The host passes the address of the value: for text that is the address of a char
        // pointer, for an amount the address of a double.
        SetText(session, index, *static_cast<const char* const*>(param));
    } else {
        SetAmount(session, index, *static_cast<const double*>(param));
    }
}

std::string FilterInstance::Text(int index) const {
    if (index < 0 || index >= kControlCount) return {};
    const PF_ParamDef& control = effect_->Control(values_[static_cast<std::size_t>(index)].control);
    return MenuValueText(kParameters[index], control, control.u.pd.value);
}

double FilterInstance::Amount(int index) const {
    if (index < 0 || index >= kControlCount) return 0.0;
    const PF_ParamDef& control = effect_->Control(values_[static_cast<std::size_t>(index)].control);
    // Reverses SetAmount's scaling: a slider showing 75 percent reads as 0.75.
    return refhost::SliderDisplay(control, control.u.fd.value) / 100.0;
}

// Relies on parameter 0 being the menu that offers "copy"; reordering the parameters would break
// this.
bool FilterInstance::IsCopy() const { return Text(0) == "copy"; }

// Picks the accumulation to paste onto; null means begin a new trail. A start outranks everything,
// then a newer Copy write, then this instance's own history.
SharedFrame FilterInstance::Wanted(TrailClock::Step step) const {
    if (step == TrailClock::Step::kStart) return nullptr;
    // A Copy instance wrote since: this instance pastes onto its frame.
    if (trail_->CopyWrites() != copies_seen_) return trail_->Current();
    // A repeated time goes back to the frame seen before that render, so drawing it twice does not
    // accumulate twice. Otherwise the trail continues from what the last render left.
    return step == TrailClock::Step::kRepeat ? saw_ : left_;
}

SharedFrame FilterInstance::Unshared(const SharedFrame& besides) {
    for (const SharedFrame& world : worlds_) {
        // A count of 1 means that just the pool holds the world, so frames still kept in saw_,
        // left_ or elsewhere are not overwritten. The pool grows when none is free.
        if (world.use_count() == 1 && world != besides) return world;
    }
    worlds_.push_back(std::make_shared<refhost::OwnedWorld>(static_cast<A_long>(width_),
                                                            static_cast<A_long>(height_), false));
    return worlds_.back();
}

void FilterInstance::Update(refhost::Session& session, double time, const std::uint32_t* in,
                            std::uint32_t* out) {
    if (out == nullptr) return;
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4u;
    const std::size_t frame_bytes = row_bytes * height_;
    if (in == nullptr) {
        // A filter always gets a frame; without one there is nothing to show.
        std::memset(out, 0, frame_bytes);
        return;
    }
    // Reached only with both buffers present, so a call lacking one does not advance the clock.
    const TrailClock::Step step = clock_.Next(time);
    const bool copy = IsCopy();
    // A Copy instance's render does not read the accumulation.
    const SharedFrame wanted = copy ? nullptr : Wanted(step);
    // For a Copy instance the missing accumulation is normal, so the clock alone decides. When not
    // fresh, the render time is at least 1, so a continuing trail at frame 0 does not trigger a
    // restart.
    const bool fresh = copy ? step == TrailClock::Step::kStart : wanted == nullptr;
    PF_Err err = PF_Err_NONE;
    // Another instance may have replaced the shared frame since; it must be put back before
    // rendering.
    if (wanted && wanted != trail_->Current()) err = trail_->Restore(session, wanted);

    const SharedFrame input = Unshared(nullptr);
    const SharedFrame output = Unshared(input);
    if (err == PF_Err_NONE) {
        RgbaToWorld(in, row_bytes, **input);
        // A fresh trail renders at time 0, where the module starts over.
        err = session.Render(*effect_, **input, **output,
                             fresh ? 0 : std::max<A_long>(1, FrameAtTime(time)));
    }
    saw_ = wanted;
    // A Copy leaves its input in the trail, a Paste its result. After a failure nothing is left,
    // so the next forward step starts afresh unless a Copy has written meanwhile.
    left_ = err == PF_Err_NONE ? (copy ? input : output) : nullptr;
    trail_->Wrote(left_, copy);
    // Read after Wrote, so this instance's own write is not later taken for another's.
    copies_seen_ = trail_->CopyWrites();
    if (err != PF_Err_NONE) {
        if (!render_warned_) {
            render_warned_ = true;
            const std::string message = session.LastMessage();
            WarnLine("render at time " + AmountText(time) + " failed with code " +
                     std::to_string(err) + (message.empty() ? "" : ": " + message) +
                     "; frames pass through unchanged while it fails");
        }
        // The host may pass one buffer for both, where the frame is already in place; memmove also
        // copes with partial overlap.
        if (in != out) std::memmove(out, in, frame_bytes);
        return;
    }
    WorldToRgba(**output, out, row_bytes);
}

}  // namespace vorlant_frei0r
