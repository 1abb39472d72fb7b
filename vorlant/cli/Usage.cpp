/*
 * Holds the program's help as one constant string with static storage, so it can be printed at any
 * point without being built or freed. Nothing in it is generated: its limits, defaults and option
 * lists repeat by hand what the option table and the commands do, so a change there needs the
 * matching edit here. The include also matters to the linker, since a const object at namespace
 * scope is local to its file unless an extern declaration comes first; without the header's, other
 * files that use kUsageText would not link.
 */
#include "vorlant/cli/Usage.h"

namespace vorlant {

// A raw literal: line breaks, indentation and quotes reach the user exactly as typed, and the text
// must not contain a closing parenthesis directly followed by a double quote, which would end it
// early. It starts right after the opening parenthesis to avoid a blank first line. Sequences such
// as %04d and "0.5%" are plain text, so print it as data, not as a printf format. The usage lines
// mirror the scopes in Options.cpp: --instance, --transfer, --accumulation, --clear-to and
// --start-number are kSingle and so absent under --comp, and info takes only --module.
const char* const kUsageText = R"(vorlant: run footage through the Vorlant echo and trails effect

usage:
  vorlant render INPUT -o OUTPUT [--instance copy|paste] [--transfer MODE]
                 [--accumulation PERCENT] [--clear-to transparent|current]
                 [--depth 8|16] [--frames FIRST-LAST] [--start-number N]
                 [--no-preroll] [--fps N] [VIDEO OPTIONS] [--no-audio] [--threads N]
                 [--overwrite] [--quiet] [--module PATH]
  vorlant render --comp FILE.json [-o OUTPUT] [--depth 8|16] [--frames FIRST-LAST]
                 [--no-preroll] [--fps N] [VIDEO OPTIONS] [--no-audio] [--threads N]
                 [--overwrite] [--quiet] [--module PATH]
  vorlant demo [-o DIR] [--threads N] [--quiet] [--module PATH]
  vorlant info [--module PATH]
  vorlant --help | --version

INPUT and OUTPUT are numbered image sequences written as a pattern
(in/frame_%04d.png) or video files (read: .mp4 .mov .mkv .webm .avi .m4v
.mxf; written: .mp4 .mov .mkv .webm). INPUT may also be one still image or an
animated GIF, OUTPUT one image when one frame is rendered (out/still.png).
Images are read as PNG, TIFF (8 or 16 bits, half or float), OpenEXR, JPEG or
GIF and written as PNG, TIFF or OpenEXR (half float). Half and float values
are clamped to 0-1. A sequence's frames keep their files' numbers
(shot.1001.png is frame 1001, and is written as frame 1001); a video's count
from 0.

  --instance       copy or paste (default paste)
  --transfer       a Transfer mode by name (blend, screen, composite-over,
                   blend-classic, ...) or number 1-18 except 15 (default blend)
  --accumulation   0 to 100 percent (default 50; the module's own default, and
                   a comp file's, is 75); 1 or less, as on a 0-1 scale, is
                   warned about unless written with '%' (0.5%)
  --clear-to       what the trail starts from at frame 0, in the Blend modes:
                   transparent or current (default current, so that the first
                   frame is the input itself, not faded towards transparent;
                   a comp file's default is transparent, the module's)
  --depth          8 or 16 bits per channel (default: the input's)
  --frames         render only FIRST-LAST (or one frame), in the input's frame
                   numbers; the frames before FIRST, from the input's first
                   on, are rendered first without being written, so the
                   result is the same as in a full render, unless --no-preroll
  --start-number   the number of the input's first frame (default: a
                   sequence's first file number, else 0); the trail starts
                   at the first frame whatever its number
  --no-preroll     start the trail cold at the first frame of --frames
  --fps            frame rate for video output and the effect's time: 24, 29.97
                   or an exact fraction such as 30000/1001 (23.976, 29.97 and
                   59.94 are 24000/1001, 30000/1001 and 60000/1001; default:
                   the input video's or animated GIF's, else 24); video
                   frames are taken one for one
  --threads        I/O worker threads (default: one per core); the result is
                   the same for any number
  --overwrite      replace existing output files (frames of an earlier render
                   outside --frames stay; a warning says so)
  --quiet, -q      print no progress and no summary line; errors and warnings
                   are still printed
  --module         the effect module file (default: $VORLANT_MODULE, else the
                   module installed with vorlant, found from the program's own
                   folder, else the one built beside it)

video options (the output's codec; defaults by extension: .mp4 h264, .mov
prores-4444, .mkv ffv1, .webm vp9):
  --codec          h264, h265, prores-hq (no alpha), prores-4444, ffv1 or vp9
                   (.mp4: h264 h265 vp9; .mov: prores-4444 prores-hq h264
                   h265; .mkv: any; .webm: vp9)
  --crf            h264 and h265 0-51 (default 18 and 20), vp9 0-63 (default
                   30); lower is better
  --quality        ProRes quantiser 1 (best) to 31 (default: the profile's own)
  --background     the colour under transparent parts for codecs without
                   alpha (h264, h265, prores-hq): #rrggbb, R,G,B, black,
                   white or grey (default black)
  --no-audio       write no sound. By default a video output keeps the audio
                   streams of the input video (of a comp file's first video
                   layer, or the one marked "audio": true), cut to the frames
                   written: copied when the container takes their codec,
                   otherwise encoded as AAC (.mp4, .mov) or Opus (.webm,
                   .mkv); a warning says when sound is not written or is
                   encoded again

Exit status: 0 done, 1 the module or an output failed, 2 wrong arguments or
bad input, 129/130/143 interrupted (SIGHUP/SIGINT/SIGTERM) after the last
complete frame.
)";

}  // namespace vorlant
