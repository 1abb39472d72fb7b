#include "frei0r/FilterInstance.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "frei0r/HostTime.h"
#include "refhost/convert/PixelConvert.h"
#include "refhost/session/ControlValues.h"

namespace vorlant_frei0r {
namespace {

// "'text'", cut to a length that keeps a warning on one readable line.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kLongest = 60;
    std::string out = "'";
    out.append(text, 0, kLongest);
    if (text.size() > kLongest) out += "...";
    out += '\'';
    return out;
}

std::string AmountText(double amount) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", amount);
    return buffer;
}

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
    std::string text = "vorlant: " + line;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    text += '\n';
    // One write, so that lines from several threads do not interleave.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

FilterInstance::FilterInstance(refhost::Session& session, unsigned width, unsigned height)
    : width_(width),
      height_(height),
      effect_(session.NewInstance()),
      input_(Side(width, "width"), Side(height, "height"), false),
      output_(Side(width, "width"), Side(height, "height"), false) {
    for (int i = 0; i < kParameterCount; ++i) {
        const Parameter& parameter = kParameters[i];
        values_[static_cast<std::size_t>(i)].control =
            refhost::RequireControl(*effect_, parameter.name);
        if (parameter.type == ParamType::kText) {
            SetText(session, i, parameter.default_text);
        } else {
            SetAmount(session, i, parameter.default_amount);
        }
    }
}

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
    // The text Get hands out changes only here, and only when the value
    // does, so that a pointer the host holds stays valid as long as it may.
    std::string& shown = values_[static_cast<std::size_t>(index)].text;
    const std::string now = MenuValueText(parameter, control, control.u.pd.value);
    if (shown != now) shown = now;
}

void FilterInstance::SetAmount(refhost::Session& session, int index, double amount) {
    const Parameter& parameter = kParameters[index];
    const Value& v = values_[static_cast<std::size_t>(index)];
    const PF_ParamDef& control = effect_->Control(v.control);
    const std::string given = AmountText(amount);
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
    if (raw != control.u.fd.value) {
        session.SetControl(*effect_, v.control, raw);
    }
}

void FilterInstance::Set(refhost::Session& session, int index, const void* param) {
    const Parameter* parameter = ParameterAt(index);
    if (parameter == nullptr || param == nullptr) return;
    if (parameter->type == ParamType::kText) {
        SetText(session, index, *static_cast<const char* const*>(param));
    } else {
        SetAmount(session, index, *static_cast<const double*>(param));
    }
}

void FilterInstance::Get(int index, void* param) {
    const Parameter* parameter = ParameterAt(index);
    if (parameter == nullptr || param == nullptr) return;
    Value& v = values_[static_cast<std::size_t>(index)];
    const PF_ParamDef& control = effect_->Control(v.control);
    if (parameter->type == ParamType::kText) {
        *static_cast<char**>(param) = v.text.data();
    } else {
        *static_cast<double*>(param) = refhost::SliderDisplay(control, control.u.fd.value) / 100.0;
    }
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
    refhost::SampleRows rows;
    rows.data = in;
    rows.row_bytes = row_bytes;
    refhost::SampleRowsToWorld(rows, *input_);
    // The module writes every pixel of an output of its input's size and
    // depth, so the output world is reused from frame to frame.
    const PF_Err err = session.Render(*effect_, *input_, *output_, FrameAtTime(time));
    if (err != PF_Err_NONE) {
        if (!render_warned_) {
            render_warned_ = true;
            const std::string message = session.LastMessage();
            WarnLine("render at time " + AmountText(time) + " failed with code " +
                     std::to_string(err) + (message.empty() ? "" : ": " + message) +
                     "; frames pass through unchanged while it fails");
        }
        if (in != out) std::memmove(out, in, frame_bytes);
        return;
    }
    refhost::WorldToRgbaRows(*output_, out, row_bytes);
}

}  // namespace vorlant_frei0r
