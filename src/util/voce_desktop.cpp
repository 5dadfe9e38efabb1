#include "util/voce_desktop.hpp"

namespace lumora::util {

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
                risultato += i == 0 ? "\\s" : " ";
                break;
            default:
                risultato += c;
        }
    }
    return risultato;
}

std::string leggi_valore_stringa_desktop(std::string_view valore) {
    std::string risultato;
    risultato.reserve(valore.size());
    for (std::size_t i = 0; i < valore.size(); ++i) {
        const char c = valore[i];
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
                continue;
        }
        ++i;
    }
    return risultato;
}

std::string argomento_exec_desktop(std::string_view argomento) {
    std::string risultato = "\"";
    for (const char c : argomento) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            risultato += '\\';
            risultato += c;
        } else if (c == '%') {
            risultato += "%%";
        } else {
            risultato += c;
        }
    }
    risultato += '"';
    return risultato;
}

std::string exec_desktop_da_comando(std::string_view comando) {
    std::string riga;
    riga.reserve(comando.size() + 8);
    bool tra_virgolette = false;
    for (const char c : comando) {
        if (c == '"') {
            tra_virgolette = !tra_virgolette;
            riga += c;
        } else if (c == '%') {
            riga += "%%";
        } else if (tra_virgolette && (c == '`' || c == '$' || c == '\\')) {
            riga += '\\';
            riga += c;
        } else {
            riga += c;
        }
    }
    return valore_stringa_desktop(riga);
}

std::string comando_da_exec_desktop(std::string_view valore) {
    const std::string riga = leggi_valore_stringa_desktop(valore);
    std::string comando;
    comando.reserve(riga.size());
    bool tra_virgolette = false;
    for (std::size_t i = 0; i < riga.size(); ++i) {
        const char c = riga[i];
        const bool segue = i + 1 < riga.size();
        if (c == '"') {
            tra_virgolette = !tra_virgolette;
            comando += c;
        } else if (c == '%' && segue && riga[i + 1] == '%') {
            comando += '%';
            ++i;
        } else if (c == '\\' && tra_virgolette && segue &&
                   (riga[i + 1] == '`' || riga[i + 1] == '$' || riga[i + 1] == '\\' || riga[i + 1] == '"')) {
            comando += riga[i + 1];
            ++i;
        } else {
            comando += c;
        }
    }
    return comando;
}

}  // namespace lumora::util
