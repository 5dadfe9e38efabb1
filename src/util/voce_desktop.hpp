#pragma once
// Values of desktop entries (the key files of .desktop launchers): the escapes of a
// string value and the quoting of the Exec key's command line.

#include <string>
#include <string_view>

namespace lumora::util {

/// A string value as written in the file: \ as \\, line feed, tab and carriage return
/// as \n, \t, \r, and a leading space as \s (the reader drops white space after "=").
std::string valore_stringa_desktop(std::string_view testo);

/// The text of a string value read from the file: \s, \n, \t, \r and \\ are read; any
/// other backslash is kept as written.
std::string leggi_valore_stringa_desktop(std::string_view valore);

/// One argument of an Exec command line, before the string escapes: in double quotes,
/// with ", `, $ and \ escaped by a backslash and % doubled.
std::string argomento_exec_desktop(std::string_view argomento);

/// The Exec value, as written in the file, of a command line whose arguments are
/// separated by spaces and whose quoted parts sit between double quotes (the quoted
/// program path and its flags): % is doubled everywhere; inside the quoted parts `, $
/// and \ get a backslash; then the string escapes apply. comando_da_exec_desktop
/// gives the command line back unchanged, whatever it holds.
std::string exec_desktop_da_comando(std::string_view comando);

/// The command line of an Exec value as written in the file (the inverse of
/// exec_desktop_da_comando; a \" inside quotes reads as a plain quotation mark).
std::string comando_da_exec_desktop(std::string_view valore);

}  // namespace lumora::util
