#pragma once
// Values of desktop entries (the key files of .desktop launchers): the escapes of a
// string value, and the Exec key's command line as the desktop reads it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::util {

/// A string value as written in the file: \ as \\, line feed, tab and carriage return
/// as \n, \t, \r, and a leading space as \s (the reader drops white space after "=").
std::string valore_stringa_desktop(std::string_view testo);

/// The text of a string value read from the file: \s, \n, \t, \r and \\ are read; any
/// other backslash is kept as written.
std::string leggi_valore_stringa_desktop(std::string_view valore);

/// One argument of an Exec command line, before the string escapes: % doubled; in
/// double quotes, with ", `, $ and \ escaped by a backslash, only when it is empty or
/// holds a character the Exec key reserves (blanks, " ' \ > < ~ | & ; $ * ? # ( ) `).
std::string argomento_exec_desktop(std::string_view argomento);

/// The arguments of a command text of the form the start command has: the program
/// in double quotes (up to the last quotation mark that a space or the end of the
/// text follows, so the program may hold quotation marks itself), then arguments
/// separated by spaces. A text that does not begin with a quotation mark is split at
/// its spaces. An empty text has no arguments.
std::vector<std::string> argomenti_da_comando(std::string_view comando);

/// The command text of `argomenti`: the first in double quotes, each further one
/// after a space. No arguments give an empty text.
std::string comando_da_argomenti(const std::vector<std::string>& argomenti);

/// The Exec value, as written in the file, that starts the arguments of `comando`
/// (argomenti_da_comando): each argument, the program included, as
/// argomento_exec_desktop writes it; then the string escapes of the file.
std::string exec_desktop_da_comando(std::string_view comando);

/// The arguments the desktop's launcher starts for an Exec value as written in the
/// file: the string escapes are read (an unknown one is kept as written, a backslash
/// at the very end is dropped); %% gives %, and every other field code gives nothing
/// (a login start passes no files, and the name, icon and file codes are not filled
/// in here); then the command line is split as a shell does: blanks (space, tab, line
/// feed) separate arguments; inside double quotes a backslash escapes ", `, $, \ and a
/// line feed, and is kept before anything else; single quotes keep everything up to
/// the next one; outside quotes a backslash escapes the next character (a line feed
/// it escapes is dropped); a # that begins a word starts a comment up to the line's
/// end. None when the line does not parse (a quotation left open, a backslash at its
/// end); no arguments for a blank line.
std::optional<std::vector<std::string>> argomenti_da_exec_desktop(std::string_view valore);

/// The command text (comando_da_argomenti) of an Exec value as written in the file;
/// none when it does not parse. For every command of the start command's form,
/// comando_da_exec_desktop(exec_desktop_da_comando(c)) gives c back.
std::optional<std::string> comando_da_exec_desktop(std::string_view valore);

}  // namespace lumora::util
