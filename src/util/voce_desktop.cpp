/*
 * Converts a command line, whose program may stand in quotation marks, to the Exec value of a
 * desktop entry and back. Two layers of escaping are involved: the quoting of single arguments,
 * and around it the escapes of a string value. Writing splits the command, quotes its arguments,
 * joins them and escapes the result. Reading goes the opposite way: string escapes first, then
 * field codes, then a shell-like split into words, which are joined into a command again. The
 * functions share no state, but the layers must keep this order.
 */
#include "util/voce_desktop.hpp"

#include <algorithm>

namespace lumora::util {

// Escapes byte by byte; UTF-8 sequences pass through untouched, as the escaped characters are all
// ASCII.
std::string valore_stringa_desktop(std::string_view testo) {
    std::string risultato;
    risultato.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        switch (c) {
            case '\\':
                risultato += "\\\\";
                break;
            case '\n':
                risultato += "\\n";
                break;
            case '\t':
                risultato += "\\t";
                break;
            case '\r':
                risultato += "\\r";
                break;
            case ' ':
                // Only a space at the very start needs \s, since readers skip the blanks after the
                // equals sign: two spaces and "a" give "\s a".
                risultato += i == 0 ? "\\s" : " ";
                break;
            default:
                risultato += c;
        }
    }
    return risultato;
}

// Undoes valore_stringa_desktop in one pass, so the second backslash of a pair can't start another
// escape: \\n gives \n as two characters, not a line feed.
std::string leggi_valore_stringa_desktop(std::string_view valore) {
    std::string risultato;
    risultato.reserve(valore.size());
    for (std::size_t i = 0; i < valore.size(); ++i) {
        const char c = valore[i];
        // A backslash with nothing after it is kept as it is.
        if (c != '\\' || i + 1 == valore.size()) {
            risultato += c;
            continue;
        }
        switch (valore[i + 1]) {
            case 's':
                risultato += ' ';
                break;
            case 'n':
                risultato += '\n';
                break;
            case 't':
                risultato += '\t';
                break;
            case 'r':
                risultato += '\r';
                break;
            case '\\':
                risultato += '\\';
                break;
            default:
                // Not an escape of a string value: left for the next reader.
                risultato += c;
                // Skips the ++i below, so the character after the backslash is read in its own
                // right on the next round.
                continue;
        }
        ++i;
    }
    return risultato;
}

namespace {

/// The characters the Exec key reserves: an argument holding any of them must be
/// quoted.
bool riservato_exec(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            return false;
    }
}

}  // namespace

// Inside quotation marks four characters also take a backslash; '%' is doubled either way, being
// the start of a field code. So a b$5% becomes "a b\$5%%", while 50% becomes 50%% with no
// quotation marks. An empty argument becomes "", or it would vanish between the spaces.
std::string argomento_exec_desktop(std::string_view argomento) {
    // Quoted only where it must be: launchers that split the line themselves (the
    // generic mode of xdg-open) read a quotation mark as part of the program's name.
    const bool tra_virgolette =
        argomento.empty() || std::any_of(argomento.begin(), argomento.end(), riservato_exec);
    std::string risultato = tra_virgolette ? "\"" : "";
    for (const char c : argomento) {
        if (tra_virgolette && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            risultato += '\\';
            risultato += c;
        } else if (c == '%') {
            risultato += "%%";
        } else {
            risultato += c;
        }
    }
    if (tra_virgolette) risultato += '"';
    return risultato;
}

std::vector<std::string> argomenti_da_comando(std::string_view comando) {
    std::vector<std::string> argomenti;
    std::string_view resto = comando;
    if (!comando.empty() && comando.front() == '"') {
        // The program ends at the last quotation mark that a space or the end follows.
        std::size_t chiusura = std::string_view::npos;
        // Runs from the end down to index 1, so the opening quotation mark is never taken as the
        // closing one.
        for (std::size_t i = comando.size(); i-- > 1;) {
            if (comando[i] == '"' && (i + 1 == comando.size() || comando[i + 1] == ' ')) {
                chiusura = i;
                break;
            }
        }
        if (chiusura == std::string_view::npos) {
            // With no closing mark the whole rest is the program, spaces included.
            argomenti.emplace_back(comando.substr(1));
            return argomenti;
        }
        argomenti.emplace_back(comando.substr(1, chiusura - 1));
        resto = comando.substr(chiusura + 1);
    }
    while (!resto.empty()) {
        const auto spazio = resto.find(' ');
        const std::string_view parte = resto.substr(0, spazio);
        // Runs of spaces give no empty arguments; quotation marks have no special meaning here,
        // after the program.
        if (!parte.empty()) argomenti.emplace_back(parte);
        if (spazio == std::string_view::npos) break;
        resto.remove_prefix(spazio + 1);
    }
    return argomenti;
}

// The program is quoted even without spaces, the form argomenti_da_comando splits back; the others
// are joined bare. An empty list gives an empty string.
std::string comando_da_argomenti(const std::vector<std::string>& argomenti) {
    std::string comando;
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        if (i == 0) {
            comando += '"' + argomenti[0] + '"';
        } else {
            comando += ' ' + argomenti[i];
        }
    }
    return comando;
}

namespace {

/// A string value's escapes read as the desktop's launcher reads them: as
/// leggi_valore_stringa_desktop, except that a backslash at the very end is dropped.
std::string stringa_come_il_desktop(std::string_view valore) {
    // An odd run of final backslashes leaves the last one unpaired: of three, two remain and are
    // read as one.
    std::size_t finali = 0;
    while (finali < valore.size() && valore[valore.size() - 1 - finali] == '\\') ++finali;
    if (finali % 2 == 1) valore.remove_suffix(1);
    return leggi_valore_stringa_desktop(valore);
}

/// %% gives %; any other field code gives nothing; a % at the very end is kept.
std::string senza_codici_di_campo(std::string_view riga) {
    std::string risultato;
    risultato.reserve(riga.size());
    for (std::size_t i = 0; i < riga.size(); ++i) {
        if (riga[i] == '%' && i + 1 < riga.size()) {
            if (riga[i + 1] == '%') risultato += '%';
            ++i;
            continue;
        }
        risultato += riga[i];
    }
    return risultato;
}

// A carriage return is no separator: it stays in the word.
bool vuoto(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

std::string exec_desktop_da_comando(std::string_view comando) {
    const auto argomenti = argomenti_da_comando(comando);
    std::string riga;
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        if (i > 0) riga += ' ';
        riga += argomento_exec_desktop(argomenti[i]);
    }
    // Escaping comes last, so it doubles the backslashes that quoting added: the argument a$b
    // becomes "a\$b", then "a\\$b".
    return valore_stringa_desktop(riga);
}

// Gives nothing when a quotation mark is left open or a final backslash has nothing to escape; an
// empty value gives an empty list. Field codes go before the split, so one standing alone leaves
// only spaces and no argument.
std::optional<std::vector<std::string>> argomenti_da_exec_desktop(std::string_view valore) {
    const std::string riga = senza_codici_di_campo(stringa_come_il_desktop(valore));

    std::vector<std::string> argomenti;
    std::string parola;
    // Kept apart from parola.empty() so that "" or '' still counts as an argument. It also decides
    // whether '#' starts a comment: a#b is one word.
    bool in_parola = false;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        const char c = riga[i];
        if (vuoto(c)) {
            if (in_parola) argomenti.push_back(std::move(parola));
            // A moved-from string has an unspecified value, so it is emptied before the next word.
            parola.clear();
            in_parola = false;
        } else if (c == '#' && !in_parola) {
            while (i + 1 < riga.size() && riga[i + 1] != '\n') ++i;
        } else if (c == '\\') {
            if (i + 1 == riga.size()) return std::nullopt;
            ++i;
            // A backslash before a line feed joins the lines.
            if (riga[i] != '\n') {
                parola += riga[i];
                in_parola = true;
            }
        } else if (c == '\'') {
            const auto fine = riga.find('\'', i + 1);
            if (fine == std::string::npos) return std::nullopt;
            // Between single quotes everything is literal, backslashes included. The word stays
            // open after the closing one, so 'a'b gives ab.
            parola.append(riga, i + 1, fine - i - 1);
            in_parola = true;
            i = fine;
        } else if (c == '"') {
            in_parola = true;
            for (++i;; ++i) {
                if (i == riga.size()) return std::nullopt;
                const char d = riga[i];
                if (d == '"') break;
                if (d == '\\' && i + 1 < riga.size()) {
                    const char e = riga[i + 1];
                    if (e == '"' || e == '`' || e == '$' || e == '\\' || e == '\n') {
                        parola += e;
                        ++i;
                        continue;
                    }
                }
                // Before any other character the backslash itself is kept: "\x" gives \x.
                parola += d;
            }
        } else {
            parola += c;
            in_parola = true;
        }
    }
    // The last word has no separator after it to store it.
    if (in_parola) argomenti.push_back(std::move(parola));
    return argomenti;
}

std::optional<std::string> comando_da_exec_desktop(std::string_view valore) {
    const auto argomenti = argomenti_da_exec_desktop(valore);
    if (!argomenti) return std::nullopt;
    return comando_da_argomenti(*argomenti);
}

}  // namespace lumora::util
