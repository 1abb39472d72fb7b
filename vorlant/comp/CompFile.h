// Comp files: a composition written as JSON.
//
//   {
//     "width": 320, "height": 180, "depth": 8, "fps": 24,
//     "frames": {"first": 0, "last": 71},
//     "output": "out/frame_%04d.png",
//     "layers": [
//       {"name": "background", "source": "bg.mp4", "audio": true},
//       {"name": "shapes", "source": "shapes/frame_%04d.png", "start": 0,
//        "position": [160, 90],
//        "effect": {"instance": "paste", "transfer": "screen",
//                   "accumulation": [[0, 40], [71, 90]], "clear_to": "transparent",
//                   "buffer": "shapes"}}
//     ]
//   }
//
// width, height and layers are required; depth defaults to the bottom
// layer's, fps to a video source's rate or 24, frames to those every source
// has (see Timeline.h for where a layer's start puts its source). A layer's
// "audio" (true or false, at most one true) picks the video whose sound an
// output video keeps (render/VideoPlan.h). Relative paths are relative to the
// comp file's folder.
// Every problem is reported as one InputError naming the file, the key's
// place ("layers[1].effect.transfer") and what was expected; unknown and
// repeated keys are errors too, and so are what JsonDocument.h refuses
// (nesting beyond kMaxJsonDepth, numbers beyond range, NUL in strings). The
// size obeys the image limits (ImageFile.h): sides up to 30000, at most
// kMaxImagePixels pixels. Parsing takes time linear in the file's size and
// stops with Interrupted on SIGINT or SIGTERM.
#ifndef VORLANT_TOOL_COMP_COMP_FILE_H
#define VORLANT_TOOL_COMP_COMP_FILE_H

#include <string>

#include "vorlant/comp/ControlNames.h"
#include "vorlant/comp/Composition.h"

namespace vorlant {

// Largest comp file read.
inline constexpr std::size_t kMaxCompFileBytes = 16u << 20;

// Reads and checks path, which must be a regular file (a folder, FIFO,
// socket or device is refused by name without being opened for reading) of
// at most kMaxCompFileBytes. Popup values are checked against menus, asked
// for only when an effect names one. Throws InputError or Interrupted, or
// what menus throws.
Composition ReadCompFile(const std::string& path, const MenuSource& menus);

// Parses text as the comp file named path (used for messages and to resolve
// relative paths). Throws InputError, or what menus throws.
Composition ParseComp(const std::string& text, const std::string& path, const MenuSource& menus);

}  // namespace vorlant

#endif
