// Lines for a terminal made safe: a file name may hold any byte but NUL
// and slash, and printed raw a newline in it would split its line (or fake
// a summary) and an escape sequence would drive the terminal. Every line
// the tool prints passes through here.
#pragma once
#include <string>
#include <string_view>

namespace ilbmtool {

// `text` with control characters (C0, DEL, and C1 whether as single bytes
// or UTF-8), bytes that are not UTF-8, and the backslash written as `ls -b`
// writes them: \n \t \a \b \f \r \v \\, others as three octal digits per
// byte (ESC is \033). Printable text, UTF-8 included, is left as it is.
std::string terminalSafe(std::string_view text);

}  // namespace ilbmtool
