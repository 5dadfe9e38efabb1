#include "util/numeri.hpp"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace lumora::util {

std::string numero_js(double valore) {
    if (!std::isfinite(valore)) return "null";
    if (valore == 0.0) return "0";  // -0 too, as scripts print it

    // The shortest round-trip digits come from to_chars in scientific form
    // ("-d.ddde+XX"); they are then laid out in plain notation.
    char buffer[64];
    const auto [fine, errore] =
        std::to_chars(buffer, buffer + sizeof buffer, valore, std::chars_format::scientific);
    if (errore != std::errc{}) return "null";  // cannot happen with 64 bytes
    const std::string_view testo(buffer, static_cast<std::size_t>(fine - buffer));

    const std::size_t e = testo.find('e');
    std::string cifre;
    bool negativo = false;
    for (char c : testo.substr(0, e)) {
        if (c == '-')
            negativo = true;
        else if (c != '.')
            cifre += c;
    }
    int esponente = 0;
    {
        std::string_view parte = testo.substr(e + 1);
        if (!parte.empty() && parte.front() == '+') parte.remove_prefix(1);
        std::from_chars(parte.data(), parte.data() + parte.size(), esponente);
    }

    // The value is 0.<cifre> * 10^(esponente + 1): `intere` digits go before the point.
    const long intere = static_cast<long>(esponente) + 1;
    const long numero_cifre = static_cast<long>(cifre.size());
    std::string out;
    if (negativo) out += '-';
    if (intere <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-intere), '0');
        out += cifre;
    } else if (intere >= numero_cifre) {
        out += cifre;
        out.append(static_cast<std::size_t>(intere - numero_cifre), '0');
    } else {
        out.append(cifre, 0, static_cast<std::size_t>(intere));
        out += '.';
        out.append(cifre, static_cast<std::size_t>(intere));
    }
    return out;
}

}  // namespace lumora::util
