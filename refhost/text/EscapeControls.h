// Text made safe to print on a terminal. Every host prints names and text
// that come from outside (file names, paths, other programs' messages, the
// module's strings); through these functions nothing in them can move the
// cursor, change colours, retitle the window or reorder the line.
#ifndef VORLANT_REFHOST_TEXT_ESCAPE_CONTROLS_H
#define VORLANT_REFHOST_TEXT_ESCAPE_CONTROLS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace refhost {

// text with every control character shown as an escape: C0 controls, DEL
// and bytes that are not part of valid UTF-8 as \xNN ("\x1b", "\x00"); C1
// controls and the invisible format characters that reorder or hide text
// (bidi marks, embeddings, overrides and isolates, zero-width characters,
// line and paragraph separators, the byte order mark) as \uNNNN ("\u202e").
// Everything else, valid UTF-8 and backslashes included, is kept, so
// escaping twice changes nothing.
std::string EscapeControls(std::string_view text);

// For text that arrives in pieces: the number of bytes at the end of text
// that start a UTF-8 sequence the next piece may complete (0 to 3). A
// caller escapes text without them and holds them for the next piece.
std::size_t Utf8TailToHold(std::string_view text);

}  // namespace refhost

#endif
