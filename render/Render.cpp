#include "render/Render.h"

#include <cmath>

#include "controls/ParamIndex.h"
#include "global/AccumulationFrame.h"
#include "global/GlobalBlock.h"
#include "render/ClassicPasses.h"
#include "render/Pixel.h"
#include "render/TransferMapping.h"

namespace {

constexpr const char* kLostAccumulation =
    "Global accumulation lost!\rRecommend that you save your work and quit AE now!";

// The controls of this render, as the host delivered them.
struct Controls {
    A_long instance;
    A_long transfer;
    PF_Fixed accumulation;
    A_long clear_to;
};

Controls ReadControls(PF_ParamDef** params) {
    return {params[kParamInstance]->u.pd.value, params[kParamTransfer]->u.pd.value,
            params[kParamAccumulation]->u.fd.value, params[kParamClearTo]->u.pd.value};
}

// Keeps an amount inside [0, 1] (NaN becomes 0). Values the host keeps in
// the control's range pass unchanged; a damaged project's values cannot make
// a square root or a conversion to an integer undefined.
double ClampUnit(double amount) {
    if (!(amount > 0.0)) {
        return 0.0;
    }
    return amount < 1.0 ? amount : 1.0;
}

// amount x scale truncated toward zero, limited to [0, scale].
A_long ScaledLimited(double amount, double scale) {
    const double v = amount * scale;
    if (v <= 0.0) {
        return 0;
    }
    if (v >= scale) {
        return static_cast<A_long>(scale);
    }
    return static_cast<A_long>(v);
}

bool DeepBit(const PF_EffectWorld& world) { return (world.world_flags & PF_WorldFlag_DEEP) != 0; }

// Copies the input into the output and then into the accumulation frame.
PF_Err StoreInput(PF_UtilCallbacks& utils, PF_ProgPtr ref, PF_EffectWorld* input,
                  PF_EffectWorld* output, PF_EffectWorld* accumulation) {
    if (const PF_Err err = utils.copy(ref, input, output, nullptr, nullptr)) {
        return err;
    }
    return utils.copy(ref, input, accumulation, nullptr, nullptr);
}

template <typename Pixel>
void RunClassicPass(A_long transfer, const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                    PF_EffectWorld& output, float x) {
    switch (transfer) {
        case kTransferBlendClassic:
            ClassicBlendPass<Pixel>(input, accumulation, output, x);
            break;
        case kTransferCompositeOverClassic:
            ClassicOverPass<Pixel>(input, accumulation, output, x);
            break;
        case kTransferCompositeUnderClassic:
            ClassicUnderPass<Pixel>(input, accumulation, output, x);
            break;
        default:
            break;  // no such mode: nothing is drawn
    }
}

// The 8-bit and 16-bit drivers differ only in the classic passes they run.
template <typename Pixel>
PF_Err RenderDriver(CommandContext& context) {
    PF_InData& in = *context.in_data;
    PF_OutData& out = *context.out_data;
    PF_UtilCallbacks& utils = *in.utils;
    PF_ProgPtr ref = in.effect_ref;
    PF_EffectWorld* input = &context.params[kParamInput]->u.ld;
    PF_EffectWorld* output = context.output;

    const Controls controls = ReadControls(context.params);
    double amount = ClampUnit(controls.accumulation / 65536.0);

    if (out.global_data == nullptr) {
        utils.ansi.strcpy(out.return_msg, kLostAccumulation);
        return PF_Interrupt_CANCEL;
    }
    // The host's modes take the square root; the classic ones the amount
    // itself.
    if (controls.transfer < kTransferSeparator) {
        amount = ClampUnit(utils.ansi.sqrt(amount));
    }

    GlobalBlock& block = *BlockOf(out.global_data);
    bool made = false;
    if (const PF_Err err = ReadyAccumulationFrame(in, block, *input, *output, &made)) {
        return err;
    }
    PF_EffectWorld* accumulation = AccumulationFrame(block);
    // The accumulation starts over in a new frame, and in a kept one at the
    // start of time.
    const bool fresh = made || in.current_time <= 0;

    if (controls.instance == kInstanceCopy) {
        return StoreInput(utils, ref, input, output, accumulation);
    }

    if (fresh) {
        if (controls.clear_to != kClearToTransparent) {
            // The accumulation restarts from the current frame.
            return StoreInput(utils, ref, input, output, accumulation);
        }
        if (const PF_Err err = utils.fill(ref, nullptr, nullptr, output)) {
            return err;
        }
        if (const PF_Err err = utils.fill(ref, nullptr, nullptr, accumulation)) {
            return err;
        }
    }

    if (controls.transfer > kTransferSeparator) {
        // The passes read the input as pixels of the output's depth: an input
        // of the other depth is not drawn, as one of another size is not.
        if (DeepBit(*input) == DeepBit(*output)) {
            RunClassicPass<Pixel>(controls.transfer, *input, *accumulation, *output,
                                  static_cast<float>(amount));
        }
        return PF_Err_NONE;
    }

    if (controls.transfer <= kTransferBlend) {
        const auto ratio = static_cast<PF_Fixed>(amount * 65536.0);
        if (const PF_Err err = utils.blend(ref, input, accumulation, ratio, accumulation)) {
            return err;
        }
        return utils.copy(ref, accumulation, output, nullptr, nullptr);
    }

    if (const PF_Err err = utils.copy(ref, input, output, nullptr, nullptr)) {
        return err;
    }
    PF_CompositeMode mode{};
    mode.xfer = HostTransferMode(controls.transfer);
    mode.rand_seed = 0x7FFF;
    mode.opacity = static_cast<uint8_t>(ScaledLimited(amount, PF_MAX_CHAN8));
    mode.rgb_only = 0;
    mode.opacity16 = static_cast<A_u_short>(ScaledLimited(amount, PF_MAX_CHAN16));
    if (const PF_Err err =
            utils.transfer_rect(ref, in.quality, PF_MF_Alpha_STRAIGHT, in.field,
                                &output->extent_hint, accumulation, &mode, nullptr, 0, 0, output)) {
        return err;
    }
    return utils.copy(ref, output, accumulation, nullptr, nullptr);
}

}  // namespace

PF_Err Render(CommandContext& context) {
    if (DeepBit(*context.output)) {
        return RenderDriver<Pixel16>(context);
    }
    return RenderDriver<Pixel8>(context);
}
