// The WebView2 relay script with the page's API script in a real engine: a bare
// WebKitWebView whose page has a stand-in window.chrome.webview (defined by a script
// that runs before the two), which records what is posted and delivers "message"
// events built by the native side's own functions.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/ponte_pagina.hpp"
#include "supporto/ambiente_grafico.hpp"
#include "supporto/ciclo_glib.hpp"
#include "util/json.hpp"

namespace lumora::test {
namespace {

static auto* const ambiente = registra_ambiente_grafico({});

namespace ponte = shell::ponte;

// Posting just stores the message, so nothing answers by itself and the test decides when and in
// what order replies come. __consegna wraps its value in an object with a data member, the shape
// of a real message event.
constexpr const char* SOSTITUTO = R"JS((function () {
  var ascoltatori = [];
  window.__inviati = [];
  window.chrome = { webview: {
    postMessage: function (m) { window.__inviati.push(m); },
    addEventListener: function (tipo, fn) { if (tipo === "message") ascoltatori.push(fn); }
  } };
  window.__consegna = function (d) { ascoltatori.forEach(function (fn) { fn({ data: d }); }); };
})();)JS";

// The four calls run in the inline script, so they are numbered 1 to 4 in this order. segna stores
// both outcomes under a name, which makes a rejection as visible as a success. A call that is
// never settled leaves no key in esiti, so counting the keys tells when all four are done.
constexpr const char* PAGINA = R"HTML(<!doctype html><meta charset="utf-8"><script>
var esiti = {}, eventi = [];
function segna(nome, p) {
  p.then(function (v) { esiti[nome] = { ok: true, v: v }; },
         function (e) { esiti[nome] = { ok: false, e: e }; });
}
segna("uno", __kxShell.invoke("uno", { x: 1 }));
segna("due", __kxShell.invoke("due", new Uint8Array([104, 105, 33])));
segna("tre", __kxShell.invoke("tre", { nome: "f", base64: "QUJD".repeat(20000) }));
segna("ascolto", __kxShell.listen("ev", function (e) { eventi.push(e); }));
</script>)HTML";

// Document start comes before the page's inline script, which uses __kxShell at once. The manager
// takes its own reference to the script, so the one made here is released.
void aggiungi(WebKitUserContentManager* contenuti, const std::string& sorgente) {
    WebKitUserScript* script =
        webkit_user_script_new(sorgente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenuti, script);
    webkit_user_script_unref(script);
}

// One top-level window with one web view, loaded by the constructor. The methods take JavaScript
// source as text and block until the page has run it or the wait gives up.
class Pagina {
public:
    Pagina() {
        EXPECT_TRUE(gtk_init_check(nullptr, nullptr));
        contenuti_ = webkit_user_content_manager_new();
        aggiungi(contenuti_, SOSTITUTO);
        aggiungi(contenuti_, ponte::script_api_pagina());
        aggiungi(contenuti_, ponte::script_relay_webview2());
        // The content manager is a construct-only property of the view, so it is passed to
        // g_object_new and cannot be set later.
        webview_ = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contenuti_, nullptr));
        finestra_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(finestra_), 200, 150);
        // The view starts with a floating reference that the container takes over, which is why
        // the destructor destroys the window and does not release webview_ itself.
        gtk_container_add(GTK_CONTAINER(finestra_), GTK_WIDGET(webview_));
        gtk_widget_show_all(finestra_);
        webkit_web_view_load_html(webview_, PAGINA, "https://sito.test/");
    }
    ~Pagina() {
        gtk_widget_destroy(finestra_);
        g_object_unref(contenuti_);
    }
    // A copy would destroy the same window and release the same manager twice.
    Pagina(const Pagina&) = delete;
    Pagina& operator=(const Pagina&) = delete;

    /// The value of `espressione` (which gives a string) in the page's main world.
    std::string valuta(const std::string& espressione) {
        struct Esito {
            bool fatto = false;
            std::string testo;
        } esito;
        webkit_web_view_evaluate_javascript(
            webview_, espressione.data(), static_cast<gssize>(espressione.size()), nullptr, nullptr,
            nullptr,
            [](GObject* sorgente, GAsyncResult* r, gpointer dati) {
                auto* e = static_cast<Esito*>(dati);
                GError* errore = nullptr;
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(sorgente),
                                                                         r, &errore);
                // A script that throws, or gives anything but a string, leaves the text empty.
                // Callers therefore wrap their expressions in String or JSON.stringify.
                if (v && jsc_value_is_string(v)) {
                    gchar* s = jsc_value_to_string(v);
                    e->testo = s;
                    g_free(s);
                }
                if (v) g_object_unref(v);
                g_clear_error(&errore);
                e->fatto = true;
            },
            &esito);
        EXPECT_TRUE(prova::attendi_ciclo([&] { return esito.fatto; }));
        return esito.testo;
    }

    /// Waits until `condizione` (a script giving a boolean) holds in the page.
    bool attendi(const std::string& condizione) {
        // Each poll is a whole evaluation. A condition that throws because a name is not defined
        // yet gives an empty text, which counts as not yet true.
        return prova::attendi_ciclo(
            [&] { return valuta("String(!!(" + condizione + "))") == "true"; });
    }

    // The comma expression ends in an empty string so that the evaluation has a string result.
    // Waiting for it keeps successive deliveries in order.
    void consegna(const std::string& espressione) { valuta("__consegna(" + espressione + "), ''"); }

private:
    WebKitUserContentManager* contenuti_;
    WebKitWebView* webview_;
    GtkWidget* finestra_;
};

TEST(RelayWebView2, ChiamateRisposteEdEventi) {
    Pagina pagina;
    ASSERT_TRUE(pagina.attendi("window.__inviati && __inviati.length === 4"));

    // Calls go out as strings, in order, each with the page's number of the call and
    // no URL; the native reader takes them.
    const auto inviati = util::Json::parse(pagina.valuta("JSON.stringify(__inviati)"));
    ASSERT_EQ(inviati.size(), 4u);
    // Read by lines: an empty URL, the call number 1, the command name as JSON, then the letter a
    // followed by the JSON arguments.
    EXPECT_EQ(inviati[0], "\n1\n\"uno\"\na{\"x\":1}");
    std::vector<ponte::MessaggioPonte> letti;
    for (const auto& testo : inviati) {
        auto m = ponte::leggi_messaggio(testo.get<std::string>());
        ASSERT_TRUE(m.has_value()) << testo;
        EXPECT_EQ(m->url_pagina, "");
        letti.push_back(std::move(*m));
    }
    for (std::size_t i = 0; i < letti.size(); ++i) EXPECT_EQ(letti[i].id, i + 1);
    EXPECT_EQ(letti[1].comando, "due");
    // The bytes 104, 105, 33 are "hi!", which is "aGkh" in base64.
    EXPECT_EQ(letti[1].byte_base64, "aGkh");
    // The long member travels after the JSON, which holds null in its place.
    EXPECT_EQ(letti[2].comando, "tre");
    EXPECT_EQ(letti[2].argomenti_json, R"({"nome":"f","base64":null})");
    EXPECT_EQ(letti[2].chiave_a_parte, "base64");
    ASSERT_TRUE(letti[2].testo_a_parte.has_value());
    // "QUJD" has 4 characters and is repeated 20000 times: 80000.
    EXPECT_EQ(letti[2].testo_a_parte->size(), 80000u);
    // Listening is a call like the others, so it needs an answer before its promise settles.
    EXPECT_EQ(letti[3].comando, "shell:evento|ascolta");
    EXPECT_EQ(letti[3].argomenti_json, R"({"evento":"ev"})");

    // Malformed answers first: none of them may settle a call.
    for (const char* guasto :
         {"'x'", "'r'", "'r\\n1null'", "'rX\\n1null'", "'r1\\n2null'", "'r1\\n'", "'r1'",
          "'r99\\n1null'", "'e'", "'e1'", "42", "({})", "null"}) {
        // Each entry is JavaScript source, so the string cases carry their own quotes. A promise
        // settles once: if one of these had settled call 1, the proper answer below could not
        // replace it and the check on "uno" would fail.
        pagina.consegna(guasto);
    }
    // Then the answers, out of order, and the events.
    auto letterale = [](const std::string& testo) { return util::stringa_json(testo); };
    // stringa_json quotes the message and escapes its line breaks, which makes it a valid
    // JavaScript string literal.
    pagina.consegna(letterale(ponte::messaggio_risposta(3, true, R"("salvato")")));
    pagina.consegna(letterale(ponte::messaggio_risposta(1, true, R"({"x":1})")));
    pagina.consegna(letterale(ponte::messaggio_risposta(2, false, R"("no")")));
    pagina.consegna(letterale(ponte::messaggio_risposta(4, true, "null")));
    pagina.consegna(letterale(ponte::messaggio_evento("ev", R"({"k":[1,"\n"]})")));
    // The page has no listener for "altro", so this one must not add to eventi, which ends with
    // two entries.
    pagina.consegna(letterale(ponte::messaggio_evento("altro", "1")));
    // A payload that does not parse as JSON reaches the listener as plain text.
    pagina.consegna(letterale(ponte::messaggio_evento("ev", "non json")));
    ASSERT_TRUE(pagina.attendi("Object.keys(esiti).length === 4 && eventi.length === 2"));

    const auto r =
        util::Json::parse(pagina.valuta("JSON.stringify({ esiti: esiti, eventi: eventi })"));
    EXPECT_EQ(r["esiti"]["uno"], util::Json::parse(R"({"ok":true,"v":{"x":1}})"));
    EXPECT_EQ(r["esiti"]["due"], util::Json::parse(R"({"ok":false,"e":"no"})"));
    EXPECT_EQ(r["esiti"]["tre"], util::Json::parse(R"({"ok":true,"v":"salvato"})"));
    EXPECT_EQ(r["esiti"]["ascolto"]["ok"], true);
    EXPECT_EQ(r["eventi"], util::Json::parse(R"([{"event":"ev","payload":{"k":[1,"\n"]}},
                                                 {"event":"ev","payload":"non json"}])"));
}

}  // namespace
}  // namespace lumora::test
