// The bare engine, as the reference of the benchmarks: a GtkWindow holding one
// WebKitWebView and nothing else.
//
//   bench_nudo sito <url> <certificate PEM> <host>
//       Opens <url>, the certificate allowed for <host> alone, and runs until it
//       is ended (SIGTERM). The page has no script of ours.
//   bench_nudo sito-lavoro <url> <certificate PEM> <host>
//       The same, and the engine doing what the client's idle work asks of it, with
//       nothing of the client's own code: in the page, timers every 800 ms, 1 s and
//       5 s that look at the page and find nothing changed; 2 s after start a hidden
//       second window, drawn in software, whose small local page asks a script
//       message handler every 1.5 s and gets null. A floor for the client's memory
//       and idle CPU: what the engine costs for the work alone.
//   bench_nudo eco [calls]
//       A page calls a script message handler with reply, awaiting each answer
//       (the handler echoes what it got); the arrivals are stamped as bench_ponte
//       does, and the median and 99th percentile of the round trips are printed,
//       then every round trip.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "../comune.hpp"

namespace {

using Orologio = std::chrono::steady_clock;

constexpr int RISCALDAMENTO = 200;

using lumora::bench::percentile;

struct StatoEco {
    std::vector<Orologio::time_point> arrivi;
    int totale = 0;
};

gboolean su_eco(WebKitUserContentManager*, JSCValue* valore, WebKitScriptMessageReply* risposta,
                gpointer dati) {
    auto* stato = static_cast<StatoEco*>(dati);
    stato->arrivi.push_back(Orologio::now());
    webkit_script_message_reply_return_value(risposta, valore);
    return TRUE;
}

void su_fine(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    gtk_main_quit();
}

gboolean su_sigterm(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

GtkWidget* finestra_con(WebKitWebView* vista, int larghezza, int altezza) {
    GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(finestra), larghezza, altezza);
    gtk_container_add(GTK_CONTAINER(finestra), GTK_WIDGET(vista));
    g_signal_connect(finestra, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(finestra);
    return finestra;
}

// The site page's idle timers, each finding nothing to do: a mounted element
// still there, a media state the same as the last, a title and path the same.
constexpr const char* SCRIPT_TIMER = R"JS((function () {
  if (window.top !== window) return;
  var barra = null, media = "", pagina = "";
  setInterval(function () {
    if (barra && barra.isConnected) return;
    barra = document.createElement("div");
    document.documentElement.appendChild(barra);
  }, 800);
  setInterval(function () {
    var m = navigator.mediaSession, d = m && m.metadata;
    var k = JSON.stringify({ t: d ? d.title : "", a: d ? d.artist : "", p: m ? m.playbackState : "" });
    if (k !== media) media = k;
  }, 1000);
  setInterval(function () {
    var k = document.title + "|" + location.pathname;
    if (k !== pagina) pagina = k;
  }, 5000);
})();)JS";

// The hidden window's page: asks the handler every 1.5 s.
constexpr const char* PAGINA_NASCOSTA =
    "<!doctype html><meta charset=utf-8><body><script>"
    "setInterval(function () {"
    "  window.webkit.messageHandlers.stato.postMessage('stato').then(function (s) {"
    "    if (s !== null) document.body.textContent = String(s);"
    "  });"
    "}, 1500);"
    "</script>";

gboolean su_stato(WebKitUserContentManager*, JSCValue* valore, WebKitScriptMessageReply* risposta,
                  gpointer) {
    JSCValue* nulla = jsc_value_new_null(jsc_value_get_context(valore));
    webkit_script_message_reply_return_value(risposta, nulla);
    g_object_unref(nulla);
    return TRUE;
}

gboolean crea_nascosta(gpointer) {
    WebKitUserContentManager* contenuti = webkit_user_content_manager_new();
    g_signal_connect(contenuti, "script-message-with-reply-received::stato", G_CALLBACK(su_stato),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(contenuti, "stato",
                                                                           nullptr);
    auto* vista = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(contenuti));
    g_object_unref(contenuti);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(vista),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* finestra = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(finestra), 340, 560);
    gtk_container_add(GTK_CONTAINER(finestra), GTK_WIDGET(vista));
    webkit_web_view_load_html(vista, PAGINA_NASCOSTA, "https://menu.invalid/");
    return G_SOURCE_REMOVE;
}

int sito(const char* url, const char* pem, const char* host, bool lavoro) {
    GError* errore = nullptr;
    GTlsCertificate* certificato = g_tls_certificate_new_from_file(pem, &errore);
    if (!certificato) {
        std::fprintf(stderr, "certificate: %s\n", errore->message);
        return 1;
    }
    WebKitWebContext* contesto = webkit_web_context_get_default();
    webkit_web_context_allow_tls_certificate_for_host(contesto, certificato, host);
    g_object_unref(certificato);
    WebKitUserContentManager* contenuti = webkit_user_content_manager_new();
    if (lavoro) {
        WebKitUserScript* script =
            webkit_user_script_new(SCRIPT_TIMER, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(contenuti, script);
        webkit_user_script_unref(script);
        g_timeout_add(2000, crea_nascosta, nullptr);
    }
    auto* vista = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(contenuti));
    g_object_unref(contenuti);
    // The client's main window has this inner size.
    finestra_con(vista, 1280, 820);
    webkit_web_view_load_uri(vista, url);
    g_unix_signal_add(SIGTERM, su_sigterm, nullptr);
    gtk_main();
    return 0;
}

int eco(int chiamate) {
    StatoEco stato;
    stato.totale = RISCALDAMENTO + chiamate + 1;
    stato.arrivi.reserve(static_cast<std::size_t>(stato.totale));
    WebKitUserContentManager* contenuti = webkit_user_content_manager_new();
    g_signal_connect(contenuti, "script-message-with-reply-received::eco", G_CALLBACK(su_eco),
                     &stato);
    webkit_user_content_manager_register_script_message_handler_with_reply(contenuti, "eco",
                                                                           nullptr);
    g_signal_connect(contenuti, "script-message-received::fine", G_CALLBACK(su_fine), nullptr);
    webkit_user_content_manager_register_script_message_handler(contenuti, "fine");
    auto* vista = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(contenuti));
    finestra_con(vista, 320, 240);
    const std::string pagina =
        "<!doctype html><meta charset=utf-8><script>(async function () {"
        "for (let i = 0; i < " +
        std::to_string(stato.totale) +
        "; i++) {"
        "  await window.webkit.messageHandlers.eco.postMessage({ i: i, testo: 'andata e ritorno' "
        "});"
        "}"
        "window.webkit.messageHandlers.fine.postMessage({});"
        "})();</script>";
    webkit_web_view_load_html(vista, pagina.c_str(), "https://bench.invalid/");
    gtk_main();
    if (static_cast<int>(stato.arrivi.size()) != stato.totale) {
        std::fprintf(stderr, "the page made %zu of %d calls\n", stato.arrivi.size(), stato.totale);
        return 1;
    }
    std::vector<double> giri;
    for (std::size_t i = RISCALDAMENTO + 1; i < stato.arrivi.size(); ++i) {
        giri.push_back(
            std::chrono::duration<double, std::micro>(stato.arrivi[i] - stato.arrivi[i - 1])
                .count());
    }
    std::printf("page -> native -> page round trips: %zu\n", giri.size());
    std::printf("median: %.1f us\n", percentile(giri, 0.50));
    std::printf("p99:    %.1f us\n", percentile(giri, 0.99));
    std::printf("min:    %.1f us   max: %.1f us\n", *std::min_element(giri.begin(), giri.end()),
                *std::max_element(giri.begin(), giri.end()));
    // Every round trip, for a caller that pools several runs.
    std::printf("round trips (us):");
    for (const double g : giri) std::printf(" %.1f", g);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc == 5 && std::strcmp(argv[1], "sito") == 0)
        return sito(argv[2], argv[3], argv[4], false);
    if (argc == 5 && std::strcmp(argv[1], "sito-lavoro") == 0)
        return sito(argv[2], argv[3], argv[4], true);
    if (argc >= 2 && std::strcmp(argv[1], "eco") == 0) {
        const int chiamate = argc > 2 ? std::atoi(argv[2]) : 10000;
        if (chiamate >= 1) return eco(chiamate);
    }
    std::fprintf(
        stderr,
        "usage: bench_nudo sito|sito-lavoro <url> <certificate PEM> <host> | bench_nudo eco "
        "[calls]\n");
    return 2;
}
