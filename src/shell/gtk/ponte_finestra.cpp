// A GTK window's side of the page bridge: the relay's messages, read whole or in
// pieces, handed to the core, and the answers returned to the relay.

#include <string_view>

#include "shell/gtk/estensione/protocollo.hpp"
#include "shell/gtk/finestra_gtk.hpp"
#include "shell/gtk/risorse_glib.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace lumora::shell::gtk {

namespace {

constexpr const char* TESTO_FINITA = "the application has ended";

/// The UTF-8 text of the string `valore` (as bytes, since a text may hold NUL
/// characters); none when it is not a string.
std::optional<BytesG> testo_di(JSCValue* valore) {
    if (!valore || !jsc_value_is_string(valore)) return std::nullopt;
    BytesG testo(jsc_value_to_string_as_bytes(valore));
    if (!testo) return std::nullopt;
    return testo;
}

std::string_view vista(const BytesG& byte) {
    gsize lunghezza = 0;
    const auto* dati = static_cast<const char*>(g_bytes_get_data(byte.get(), &lunghezza));
    return dati ? std::string_view(dati, lunghezza) : std::string_view();
}

/// A call of one message, posted by the relay as its text.
std::optional<ponte::MessaggioPonte> leggi_messaggio_relay(JSCValue* valore) {
    const auto testo = testo_di(valore);
    return testo ? ponte::leggi_messaggio(vista(*testo)) : std::nullopt;
}

/// Element `i` of the array `valore`.
OggettoG<JSCValue> elemento(JSCValue* valore, unsigned i) {
    return OggettoG<JSCValue>(jsc_value_object_get_property_at_index(valore, i));
}

/// Settles the relay's message at once with `testo`.
void rispondi_relay(WebKitScriptMessageReply* risposta, JSCContext* contesto,
                    const std::string& testo) {
    JSCValue* valore = jsc_value_new_string(contesto, testo.c_str());
    webkit_script_message_reply_return_value(risposta, valore);
    g_object_unref(valore);
}

constexpr const char* TESTO_MESSAGGIO_NON_VALIDO = "invalid bridge message";

/// Holds a pending bridge call's reply until its answer is returned, or dropped.
class RispostaPonte {
public:
    RispostaPonte(std::shared_ptr<Condiviso> condiviso, std::weak_ptr<FinestraGtk> finestra,
                  WebKitScriptMessageReply* risposta, JSCContext* contesto)
        : condiviso_(std::move(condiviso)),
          finestra_(std::move(finestra)),
          risposta_(webkit_script_message_reply_ref(risposta)),
          contesto_(JSC_CONTEXT(g_object_ref(contesto))) {}

    RispostaPonte(const RispostaPonte&) = delete;
    RispostaPonte& operator=(const RispostaPonte&) = delete;

    ~RispostaPonte() {
        // Released on the UI thread; after the loop has ended they are left to the
        // end of the process.
        if (condiviso_->ui.su_thread_ui()) rilascia();
    }

    /// Returns the answer to the relay (UI thread): the shell has brought it here, for
    /// the document that called.
    void invia(bool ok, const std::string& json) {
        if (!risposta_) return;
        // A page whose window is gone gets nothing.
        const auto finestra = finestra_.lock();
        if (finestra && finestra->viva()) {
            const std::string testo = testo_risposta(ok, json);
            JSCValue* valore = jsc_value_new_string(contesto_, testo.c_str());
            webkit_script_message_reply_return_value(risposta_, valore);
            g_object_unref(valore);
        }
        rilascia();
    }

private:
    void rilascia() {
        if (risposta_) webkit_script_message_reply_unref(risposta_);
        if (contesto_) g_object_unref(contesto_);
        risposta_ = nullptr;
        contesto_ = nullptr;
    }

    std::shared_ptr<Condiviso> condiviso_;
    std::weak_ptr<FinestraGtk> finestra_;
    WebKitScriptMessageReply* risposta_;
    JSCContext* contesto_;
};

}  // namespace

gboolean FinestraGtk::su_messaggio(WebKitUserContentManager*, JSCValue* valore,
                                   WebKitScriptMessageReply* risposta, gpointer dati) {
    auto* self = static_cast<FinestraGtk*>(dati);
    protetto([&] { self->messaggio(valore, risposta); });
    return TRUE;
}

void FinestraGtk::messaggio(JSCValue* valore, WebKitScriptMessageReply* risposta) {
    if (!finestra_ || !condiviso_->nucleo) {
        webkit_script_message_reply_return_error_message(risposta, TESTO_FINITA);
        return;
    }
    if (jsc_value_is_array(valore)) {
        messaggio_lungo(valore, risposta);
        return;
    }
    std::optional<ponte::MessaggioPonte> messaggio =
        jsc_value_is_string(valore) ? leggi_messaggio_relay(valore) : std::nullopt;
    if (!messaggio) {
        webkit_script_message_reply_return_error_message(risposta, TESTO_MESSAGGIO_NON_VALIDO);
        return;
    }
    chiama(std::move(*messaggio), risposta, jsc_value_get_context(valore));
}

void FinestraGtk::messaggio_lungo(JSCValue* valore, WebKitScriptMessageReply* risposta) {
    Nucleo* nucleo = condiviso_->nucleo;
    JSCContext* contesto = jsc_value_get_context(valore);
    const auto non_valido = [&] {
        webkit_script_message_reply_return_error_message(risposta, TESTO_MESSAGGIO_NON_VALIDO);
    };
    const OggettoG<JSCValue> quanti(jsc_value_object_get_property(valore, "length"));
    if (!quanti || !jsc_value_is_number(quanti.get()) || jsc_value_to_double(quanti.get()) != 2)
        return non_valido();
    const OggettoG<JSCValue> primo = elemento(valore, 0);
    const OggettoG<JSCValue> secondo = elemento(valore, 1);
    if (!primo || !secondo) return non_valido();

    if (jsc_value_is_string(primo.get()) && jsc_value_is_number(secondo.get())) {
        // The opening: the header lines and the length of the rest. Nothing of the rest
        // has left the page yet; it is let through or refused here.
        const double unita = jsc_value_to_double(secondo.get());
        const auto testa = testo_di(primo.get());
        std::size_t fine = 0;
        auto intestazione = testa ? ponte::leggi_intestazione(vista(*testa), fine) : std::nullopt;
        if (!intestazione || fine != vista(*testa).size() || !(unita >= 1 && unita <= 0x1p53))
            return non_valido();
        // A call left halfway (its document is gone) goes with the new one.
        ricezione_.reset();
        if (auto rifiuto = nucleo->rifiuto_anticipato(intestazione->comando, etichetta_,
                                                      intestazione->url_pagina,
                                                      static_cast<std::size_t>(unita))) {
            rispondi_relay(risposta, contesto, testo_risposta(false, util::stringa_json(*rifiuto)));
            return;
        }
        ricezione_ = std::make_unique<RicezioneLunga>();
        ricezione_->gettone = ++ultimo_gettone_;
        ricezione_->messaggio = std::move(*intestazione);
        ricezione_->attese = static_cast<std::size_t>(unita);
        ricezione_->corpo.reserve(ricezione_->attese);
        rispondi_relay(risposta, contesto, "2" + std::to_string(ricezione_->gettone));
        return;
    }

    // A piece of the call let through.
    if (!jsc_value_is_number(primo.get()) || !jsc_value_is_string(secondo.get()) || !ricezione_ ||
        jsc_value_to_double(primo.get()) != static_cast<double>(ricezione_->gettone))
        return non_valido();
    {
        const auto pezzo = testo_di(secondo.get());
        if (!pezzo) return non_valido();
        const std::string_view testo = vista(*pezzo);
        ricezione_->ricevute += util::conta_unita_utf16(testo);
        if (ricezione_->ricevute > ricezione_->attese) {
            ricezione_.reset();
            return non_valido();
        }
        ricezione_->corpo.append(testo);
    }
    if (ricezione_->ricevute < ricezione_->attese) {
        rispondi_relay(risposta, contesto, "2");
        return;
    }
    const std::unique_ptr<RicezioneLunga> arrivata = std::move(ricezione_);
    if (!ponte::leggi_corpo(arrivata->messaggio, std::move(arrivata->corpo))) return non_valido();
    chiama(std::move(arrivata->messaggio), risposta, contesto);
}

void FinestraGtk::chiama(ponte::MessaggioPonte messaggio, WebKitScriptMessageReply* risposta,
                         JSCContext* contesto) {
    ChiamataComando chiamata;
    chiamata.comando = std::move(messaggio.comando);
    chiamata.url_pagina = std::move(messaggio.url_pagina);
    chiamata.etichetta_finestra = etichetta_;
    chiamata.finestra = involucro_.lock();
    auto attesa = std::make_shared<RispostaPonte>(condiviso_, weak_from_this(), risposta, contesto);
    Nucleo* nucleo = condiviso_->nucleo;
    chiamata.risposta = nucleo->canale_risposta(
        chiamata.finestra, chiamata.finestra ? chiamata.finestra->documento() : 0,
        [attesa](bool ok, const std::string& json) { attesa->invia(ok, json); });

    // The arguments go to the core unread: it checks the permission before reading them.
    nucleo->ricevi_chiamata(std::move(chiamata), ponte::argomenti_pagina(messaggio));
}

}  // namespace lumora::shell::gtk
