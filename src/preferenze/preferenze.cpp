/*
 * Turns the client's settings into a JSON file and back, and flips or queries single switches. The
 * table CAMPI drives the reader, the writer and the flip by name, so key names and order are set
 * in one place. On loading, carica_preferenze_da passes the file's text to decodifica_preferenze,
 * which checks encoding and nesting before Lettore parses an object or a positional array; a
 * single refused value discards the whole record, and the defaults take its place. On saving,
 * codifica_preferenze writes the object form and the file is replaced atomically. Nothing here
 * locks: a Preferenze belongs to its caller.
 */
#include "preferenze/preferenze.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

#include "util/file.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace lumora {
namespace {

// The kind of value a field takes; valore_campo, codifica_preferenze and inverti_preferenza branch
// on it.
enum class Tipo { interruttore, numero, testo };

// One row of the table. Number and text rows carry no member pointer: the reader and the writer
// name `silenzio` and `kiosk_path` directly, so a second field of either kind needs code of its
// own in both.
struct Campo {
    std::string_view nome;
    Tipo tipo;
    bool Preferenze::*interruttore;  // only for switches
};

// Sizes the table, the set of keys seen and the longest array accepted. Raised without a new row,
// it would leave an entry with an empty name and a null member pointer, marked as a switch.
constexpr std::size_t NUMERO_CAMPI = 16;

// The fields in declaration order: the file's key order and the array form's order.
constexpr std::array<Campo, NUMERO_CAMPI> CAMPI{{
    {"ticket", Tipo::interruttore, &Preferenze::ticket},
    {"menzioni", Tipo::interruttore, &Preferenze::menzioni},
    {"bacheca", Tipo::interruttore, &Preferenze::bacheca},
    {"voti", Tipo::interruttore, &Preferenze::voti},
    {"eventi", Tipo::interruttore, &Preferenze::eventi},
    {"altro", Tipo::interruttore, &Preferenze::altro},
    {"suoni", Tipo::interruttore, &Preferenze::suoni},
    {"discord", Tipo::interruttore, &Preferenze::discord},
    {"silenzio", Tipo::numero, nullptr},
    {"kiosk", Tipo::interruttore, &Preferenze::kiosk},
    {"kiosk_path", Tipo::testo, nullptr},
    {"sc_musica", Tipo::interruttore, &Preferenze::sc_musica},
    {"sc_mostra", Tipo::interruttore, &Preferenze::sc_mostra},
    {"sc_lettore", Tipo::interruttore, &Preferenze::sc_lettore},
    {"sc_mute", Tipo::interruttore, &Preferenze::sc_mute},
    {"sc_notifiche", Tipo::interruttore, &Preferenze::sc_notifiche},
}};

constexpr int CAMPO_SCONOSCIUTO = -1;

// Exact, case-sensitive match; the result is an index into CAMPI or CAMPO_SCONOSCIUTO.
int indice_campo(std::string_view nome) {
    for (std::size_t i = 0; i < CAMPI.size(); ++i) {
        if (CAMPI[i].nome == nome) return static_cast<int>(i);
    }
    return CAMPO_SCONOSCIUTO;
}

// A strict JSON reader for the file. Written by hand rather than on a general parser
// because the rules need what those hide or bend: a key given twice, the written form
// of a number (3.0 and 1e2 are not integers, -0 is refused), any valid number inside a
// skipped value (1e400 included), and nothing at all after the value (a NUL byte too).
// The text is known to be valid UTF-8 before it gets here.
class Lettore {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit Lettore(std::string_view testo) : testo_(testo) {}

    std::optional<Preferenze> leggi() {
        // Starting from the defaults lets a key that is absent keep its default: "{}" reads as the
        // default settings. On failure this half-filled record is dropped.
        Preferenze risultato = preferenze_predefinite();
        spazi();
        bool riuscito = false;
        if (prende('{')) {
            riuscito = leggi_mappa(risultato);
        } else if (prende('[')) {
            riuscito = leggi_elenco(risultato);
        }
        if (!riuscito) return std::nullopt;
        spazi();
        if (pos_ != testo_.size()) return std::nullopt;
        return risultato;
    }

private:
    bool alla_fine() const { return pos_ >= testo_.size(); }
    // Gives NUL at the end, which a real NUL byte would also give; callers therefore compare it
    // with specific characters and use alla_fine to detect the end.
    char corrente() const { return alla_fine() ? '\0' : testo_[pos_]; }

    bool prende(char c) {
        if (alla_fine() || testo_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Moves on only when the whole word matches, and does not look at what follows: in "truex" it
    // takes "true", and the caller then fails on the "x" where it wants a comma or a closing
    // bracket.
    bool prende(std::string_view parola) {
        if (testo_.substr(pos_, parola.size()) != parola) return false;
        pos_ += parola.size();
        return true;
    }

    void spazi() {
        while (!alla_fine()) {
            const char c = testo_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    // The object's members, after its '{'.
    bool leggi_mappa(Preferenze& risultato) {
        std::bitset<NUMERO_CAMPI> visti;
        spazi();
        if (prende('}')) return true;
        for (;;) {
            spazi();
            std::string chiave;
            // Reached after a comma too, so a trailing comma as in {"voti":true,} is refused: a
            // key must follow.
            if (!stringa(&chiave)) return false;
            spazi();
            if (!prende(':')) return false;
            spazi();
            const int campo = indice_campo(chiave);
            if (campo == CAMPO_SCONOSCIUTO) {
                // Keys the table does not know are ignored, but their values must still be valid
                // JSON.
                if (!salta_valore()) return false;
            } else {
                if (visti.test(static_cast<std::size_t>(campo))) return false;
                visti.set(static_cast<std::size_t>(campo));
                if (!valore_campo(static_cast<std::size_t>(campo), risultato)) return false;
            }
            spazi();
            if (prende('}')) return true;
            if (!prende(',')) return false;
        }
    }

    // The array's elements, after its '['.
    bool leggi_elenco(Preferenze& risultato) {
        spazi();
        if (prende(']')) return true;
        // Position picks the field: [false] sets only `ticket`, and the fields beyond the end of a
        // short array keep their defaults.
        for (std::size_t indice = 0;; ++indice) {
            // Comes up after the comma behind the sixteenth element: a longer array is refused,
            // not cut.
            if (indice >= NUMERO_CAMPI) return false;
            spazi();
            if (!valore_campo(indice, risultato)) return false;
            spazi();
            if (prende(']')) return true;
            if (!prende(',')) return false;
        }
    }

    bool valore_campo(std::size_t indice, Preferenze& risultato) {
        const Campo& campo = CAMPI[indice];
        switch (campo.tipo) {
            case Tipo::interruttore:
                // Only the bare words count; null, 0 or "true" in quotes fails the whole read.
                if (prende("true")) {
                    risultato.*(campo.interruttore) = true;
                } else if (prende("false")) {
                    risultato.*(campo.interruttore) = false;
                } else {
                    return false;
                }
                return true;
            case Tipo::numero: {
                Numero n;
                // 255 passes; 256, 3.0 and -0 do not. Values from 4 to 255 are stored as they are,
                // and in_silenzio_all_ora treats them as never quiet.
                if (!numero(&n) || !n.intero_non_negativo || n.valore > 255) return false;
                risultato.silenzio = static_cast<std::uint8_t>(n.valore);
                return true;
            }
            case Tipo::testo:
                return corrente() == '"' && stringa(&risultato.kiosk_path);
        }
        return false;
    }

    struct Numero {
        bool intero_non_negativo = true;  // no minus sign, fraction or exponent
        std::uint32_t valore = 0;         // of the integer part, capped
    };

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool numero(Numero* out) {
        Numero n;
        if (prende('-')) n.intero_non_negativo = false;
        // A leading zero ends the integer part, hence the empty branch. In "07" the 7 stays unread
        // and the caller refuses it.
        if (prende('0')) {
        } else if (corrente() >= '1' && corrente() <= '9') {
            while (corrente() >= '0' && corrente() <= '9') {
                // The cap prevents overflow on long digit runs: the largest step is 100000 * 10 +
                // 9 = 1000009, which fits in 32 bits. A capped value is still far above 255, so it
                // is still refused.
                n.valore = std::min<std::uint32_t>(
                    n.valore * 10 + static_cast<std::uint32_t>(corrente() - '0'), 100000);
                ++pos_;
            }
        } else {
            return false;
        }
        if (prende('.')) {
            n.intero_non_negativo = false;
            if (!cifre()) return false;
        }
        if (prende('e') || prende('E')) {
            n.intero_non_negativo = false;
            // At most one sign is taken: in "1e+-2" the minus is left for cifre, which finds no
            // digit and fails.
            if (!prende('+')) prende('-');
            if (!cifre()) return false;
        }
        if (out != nullptr) *out = n;
        return true;
    }

    bool cifre() {
        const std::size_t inizio = pos_;
        while (corrente() >= '0' && corrente() <= '9') ++pos_;
        // At least one digit is required, so "1." and "1e" fail.
        return pos_ > inizio;
    }

    static int cifra_esadecimale(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool quattro_esadecimali(std::uint32_t* out) {
        // Checked before indexing, so an escape cut off by the end of the text is refused. The
        // position moves only once the four digits have proved valid.
        if (testo_.size() - pos_ < 4) return false;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = cifra_esadecimale(testo_[pos_ + i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        pos_ += 4;
        *out = v;
        return true;
    }

    // Appends one code point as one to four bytes: 0xE9 gives C3 A9, 0x20AC gives E2 82 AC. The
    // caller passes no surrogates, and a joined pair is at most 0x10FFFF, so four bytes suffice.
    static void aggiungi_utf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // A string literal; its decoded text goes to `out` when given. Escapes must form
    // Unicode scalar values: a lone surrogate is refused.
    bool stringa(std::string* out) {
        if (!prende('"')) return false;
        // Collected locally, so `out` is untouched when the literal turns out to be broken.
        std::string testo;
        for (;;) {
            if (alla_fine()) return false;
            const char c = testo_[pos_++];
            if (c == '"') break;
            // Raw control characters must be escaped in JSON. Without the cast, bytes from 0x80 up
            // would be negative where char is signed, and accented text would be refused.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                testo += c;
                continue;
            }
            if (alla_fine()) return false;
            switch (testo_[pos_++]) {
                case '"':
                    testo += '"';
                    break;
                case '\\':
                    testo += '\\';
                    break;
                case '/':
                    testo += '/';
                    break;
                case 'b':
                    testo += '\b';
                    break;
                case 'f':
                    testo += '\f';
                    break;
                case 'n':
                    testo += '\n';
                    break;
                case 'r':
                    testo += '\r';
                    break;
                case 't':
                    testo += '\t';
                    break;
                case 'u': {
                    std::uint32_t unita = 0;
                    if (!quattro_esadecimali(&unita)) return false;
                    // A low half may only follow a high one, so meeting it first is an error.
                    if (unita >= 0xDC00 && unita <= 0xDFFF) return false;
                    if (unita >= 0xD800 && unita <= 0xDBFF) {
                        std::uint32_t bassa = 0;
                        if (!prende("\\u") || !quattro_esadecimali(&bassa)) return false;
                        if (bassa < 0xDC00 || bassa > 0xDFFF) return false;
                        unita = 0x10000 + ((unita - 0xD800) << 10) + (bassa - 0xDC00);
                    }
                    aggiungi_utf8(testo, unita);
                    break;
                }
                default:
                    return false;
            }
        }
        if (out != nullptr) *out = std::move(testo);
        return true;
    }

    // Any one JSON value, checked and dropped. Iterative, so deep nesting cannot
    // exhaust the stack.
    bool salta_valore() {
        // The closing brackets still awaited, innermost last. For [{"a":1}] it grows to "]" and
        // "}"; after the 1 both are taken off in turn, and the empty stack ends the value.
        std::vector<char> chiusure;
        for (;;) {
            // A value starts here.
            spazi();
            // Stays true for scalars and empty containers. A container with content sets it to
            // false, and the loop goes round to read its first value.
            bool valore_finito = true;
            if (prende('{')) {
                spazi();
                if (!prende('}')) {
                    chiusure.push_back('}');
                    if (!chiave_e_due_punti()) return false;
                    valore_finito = false;
                }
            } else if (prende('[')) {
                spazi();
                if (!prende(']')) {
                    chiusure.push_back(']');
                    valore_finito = false;
                }
            } else if (corrente() == '"') {
                if (!stringa(nullptr)) return false;
            } else if (corrente() == '-' || (corrente() >= '0' && corrente() <= '9')) {
                if (!numero(nullptr)) return false;
            } else if (!prende("true") && !prende("false") && !prende("null")) {
                return false;
            }
            if (!valore_finito) continue;
            // After a complete value: close containers or move to the next member.
            for (;;) {
                // The outermost value is complete; what follows it is left for the caller to
                // check.
                if (chiusure.empty()) return true;
                spazi();
                if (prende(chiusure.back())) {
                    chiusure.pop_back();
                    continue;
                }
                if (!prende(',')) return false;
                // Inside an object a comma must be followed by a key and colon before the next
                // value; inside an array the value comes at once. In "[1,]" the outer loop then
                // meets "]" where a value must start and fails.
                if (chiusure.back() == '}' && !chiave_e_due_punti()) return false;
                break;
            }
        }
    }

    bool chiave_e_due_punti() {
        spazi();
        if (!stringa(nullptr)) return false;
        spazi();
        return prende(':');
    }

    // `pos_` never passes the end, as each advance follows a check; substr in prende and the
    // subtraction in quattro_esadecimali depend on it.
    std::string_view testo_;
    std::size_t pos_ = 0;
};

// A JSON string literal with the standard escapes; other characters stay as UTF-8.
void aggiungi_stringa_json(std::string& out, std::string_view testo) {
    out += '"';
    for (const char c : testo) {
        if (!util::aggiungi_escape_json(out, c)) out += c;
    }
    out += '"';
}

}  // namespace

Preferenze preferenze_predefinite() {
    return Preferenze{};
}

std::optional<Preferenze> decodifica_preferenze(std::string_view testo) {
    // Must come before the reader, which copies raw bytes into strings without checking them.
    if (!util::utf8_valido(testo)) return std::nullopt;
    // Nesting past the bound of every outside JSON counts as a damaged file, like the
    // other readers' files.
    if (util::controlla_testo_json(testo)) return std::nullopt;
    // A byte-order mark is not JSON white space, so it fails like any other stray
    // character before the value.
    return Lettore(testo).leggi();
}

// Writes each field, defaults included, in table order and in a form that Lettore accepts.
std::string codifica_preferenze(const Preferenze& preferenze) {
    std::string out = "{\n";
    for (std::size_t i = 0; i < CAMPI.size(); ++i) {
        const Campo& campo = CAMPI[i];
        out += "  ";
        aggiungi_stringa_json(out, campo.nome);
        out += ": ";
        switch (campo.tipo) {
            case Tipo::interruttore:
                out += preferenze.*(campo.interruttore) ? "true" : "false";
                break;
            case Tipo::numero:
                // The std::uint8_t is promoted to int here, so it is written as a number, not as a
                // character.
                out += std::to_string(preferenze.silenzio);
                break;
            case Tipo::testo:
                // One invalid byte in the path would make decodifica_preferenze refuse the whole
                // file at the next load, so the text is repaired first.
                aggiungi_stringa_json(out, util::rendi_valido_utf8(preferenze.kiosk_path));
                break;
        }
        // No comma after the last field: the reader refuses a trailing one.
        if (i + 1 < CAMPI.size()) out += ',';
        out += '\n';
    }
    out += '}';
    return out;
}

// A missing path, an unreadable file and damaged content all give the defaults, and the caller
// cannot tell them apart.
Preferenze carica_preferenze_da(const std::optional<std::filesystem::path>& percorso) {
    if (!percorso) return preferenze_predefinite();
    const std::optional<std::string> testo = util::leggi_file(*percorso);
    if (!testo) return preferenze_predefinite();
    return decodifica_preferenze(*testo).value_or(preferenze_predefinite());
}

util::Esito scrivi_preferenze_in(const std::optional<std::filesystem::path>& percorso,
                                 const Preferenze& preferenze) {
    // Without a path there is nowhere to save, which counts as success.
    if (!percorso) return {};
    const std::filesystem::path cartella = percorso->parent_path();
    // A bare file name has an empty parent, so there is no folder to create.
    if (!cartella.empty()) {
        if (util::Esito cartelle = util::crea_cartelle(cartella); !cartelle) return cartelle;
    }
    // A write cut short must never leave half a record: it would reset every setting.
    return util::scrivi_file_atomico(*percorso, codifica_preferenze(preferenze));
}

// For callers that have no use for a failure: the result is dropped. scrivi_preferenze_in reports
// it.
void salva_preferenze_in(const std::optional<std::filesystem::path>& percorso,
                         const Preferenze& preferenze) {
    (void)scrivi_preferenze_in(percorso, preferenze);
}

void inverti_preferenza(Preferenze& preferenze, std::string_view chiave) {
    const int campo = indice_campo(chiave);
    // Unknown names, `silenzio` and `kiosk_path` leave the record unchanged. The test must precede
    // the access below, because the member pointer of the last two is null. Only the record in
    // memory changes; saving is up to the caller.
    if (campo == CAMPO_SCONOSCIUTO || CAMPI[campo].tipo != Tipo::interruttore) return;
    bool& interruttore = preferenze.*(CAMPI[campo].interruttore);
    interruttore = !interruttore;
}

// The ids lack the "sc_" prefix of the file's keys. One without a switch of its own counts as
// active.
bool scorciatoia_attiva(const Preferenze& preferenze, std::string_view id) {
    if (id == "musica") return preferenze.sc_musica;
    if (id == "mostra") return preferenze.sc_mostra;
    if (id == "lettore") return preferenze.sc_lettore;
    if (id == "mute") return preferenze.sc_mute;
    if (id == "notifiche") return preferenze.sc_notifiche;
    return true;
}

}  // namespace lumora
