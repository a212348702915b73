// Text that callers or the database chose (collection names, identities,
// UUIDs, paths, database messages that may quote them), rendered for a
// place inside one log line.
//
// The logger writes each message as one line of standard output.  A line
// break in such a text would end the line there and let the rest pass for
// a line of its own, with the look of a genuine message; other control
// characters can rewrite a terminal (ESC sequences) or hide what precedes
// them (CR, backspace).  So:
//
//   - the C0 controls 0x00-0x1F and DEL (0x7F) become \xHH (lower-case
//     hex): "\n" is written as the four characters \x0a;
//   - a backslash becomes two, so that no text renders like an escape it
//     does not hold;
//   - the C1 controls U+0080-U+009F and the line and paragraph separators
//     U+2028 and U+2029, which some terminals and log viewers also obey,
//     become \u0085, \u2028 and the like;
//   - every byte that is not part of well-formed UTF-8 (a stray
//     continuation byte, a truncated or overlong sequence, a surrogate, a
//     code point above U+10FFFF) becomes \xHH;
//   - everything else, other UTF-8 letters among it, is kept as it is.
//
// Distinct texts render differently, and printable ASCII without a
// backslash renders as itself.  Never use the rendering in place of the
// text: it is for reading only.
#pragma once

#include <string>
#include <string_view>

namespace Quillane {
namespace Util {

std::string logText(std::string_view text);

}  // namespace Util
}  // namespace Quillane
