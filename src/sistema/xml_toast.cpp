/*
 * Builds the toast markup by plain string concatenation, with no XML library, so well-formedness
 * rests on the fixed tags here and on passing the toast's own text through testo_xml. xml_toast
 * walks the toast once, in document order: visual, audio, actions. testo_xml first makes the UTF-8
 * valid and then escapes byte by byte; that order matters, because its test for a three-byte
 * sequence relies on well-formed input.
 */
#include "sistema/xml_toast.hpp"

#include "util/utf8.hpp"

namespace lumora::sistema {

namespace {

constexpr std::string_view SOSTITUTO = "\xEF\xBF\xBD";  // U+FFFD

// Null stands for both silent and default; xml_toast handles silence before calling, so there null
// means no audio element.
const char* sorgente_suono(SuonoToast suono) {
    switch (suono) {
        case SuonoToast::Messaggio:
            return "ms-winsoundevent:Notification.IM";
        case SuonoToast::Promemoria:
            return "ms-winsoundevent:Notification.Reminder";
        case SuonoToast::Sms:
            return "ms-winsoundevent:Notification.SMS";
        case SuonoToast::Silenzioso:
        case SuonoToast::Predefinito:
            break;
    }
    return nullptr;
}

}  // namespace

std::string testo_xml(std::string_view testo, bool attributo) {
    const std::string valido = util::rendi_valido_utf8(testo);
    std::string risultato;
    risultato.reserve(valido.size() + valido.size() / 8);
    for (std::size_t i = 0; i < valido.size(); ++i) {
        const char c = valido[i];
        switch (c) {
            case '&':
                risultato += "&amp;";
                continue;
            case '<':
                risultato += "&lt;";
                continue;
            case '>':
                risultato += "&gt;";
                continue;
            case '"':
                risultato += "&quot;";
                continue;
            case '\'':
                risultato += "&apos;";
                continue;
            // An XML parser turns a literal tab or line break in an attribute into a space; a
            // character reference survives.
            case '\t':
                risultato += attributo ? "&#9;" : "\t";
                continue;
            case '\n':
                risultato += attributo ? "&#10;" : "\n";
                continue;
            case '\r':
                risultato += attributo ? "&#13;" : "\r";
                continue;
            default:
                break;
        }
        // Unsigned, because where char is signed the bytes of multi-byte characters are negative
        // and would pass the control test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            risultato += SOSTITUTO;
        } else if (byte == 0xEF && i + 2 < valido.size() &&
                   static_cast<unsigned char>(valido[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(valido[i + 2]) & 0xFE) == 0xBE) {
            // U+FFFE and U+FFFF are not characters XML may carry.
            risultato += SOSTITUTO;
            // Skips two of the three bytes and the loop's own increment the third, so EF BF BE
            // yields one replacement.
            i += 2;
        } else {
            risultato.push_back(c);
        }
    }
    return risultato;
}

std::string xml_toast(const Toast& toast) {
    std::string xml = "<toast><visual><binding template=\"ToastGeneric\">";
    xml += "<text>" + testo_xml(toast.titolo) + "</text>";
    xml += "<text>" + testo_xml(toast.corpo) + "</text>";
    xml += "</binding></visual>";
    if (toast.suono == SuonoToast::Silenzioso) {
        xml += "<audio silent=\"true\"/>";
    } else if (const char* sorgente = sorgente_suono(toast.suono)) {
        xml += "<audio src=\"" + std::string(sorgente) + "\"/>";
    }
    if (!toast.pulsanti.empty()) {
        xml += "<actions>";
        for (const PulsanteToast& pulsante : toast.pulsanti) {
            // Both values stand between double quotes, hence the attribute form.
            xml += "<action content=\"" + testo_xml(pulsante.etichetta, true) + "\" arguments=\"" +
                   testo_xml(pulsante.argomento, true) + "\"/>";
        }
        xml += "</actions>";
    }
    xml += "</toast>";
    return xml;
}

}  // namespace lumora::sistema
