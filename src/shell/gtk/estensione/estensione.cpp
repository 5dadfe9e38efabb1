/*
 * Tells WebKit where the web-process module lies and answers that module on behalf of one webview.
 * The context gets the folder; each linked webview gets its own data, which the message handler
 * reads to reply with the allowed origins or to pass a stopped address on. The link must be made
 * before the main loop delivers the page's question.
 */
#include "shell/gtk/estensione/estensione.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/gtk/estensione/protocollo.hpp"

namespace lumora::shell::gtk::estensione {

namespace {

namespace fs = std::filesystem;

constexpr const char* NOME_MODULO = "liblumora-web.so";

// For a program in /usr/bin this tries /usr/bin/lumora-web, then /usr/lib/lumora/web, and last the
// folder fixed at build time, which is not checked.
fs::path cartella_modulo() {
    std::error_code errore;
    const fs::path programma = fs::read_symlink("/proc/self/exe", errore);
    if (!errore) {
        const fs::path cartella = programma.parent_path();
        for (const fs::path& candidata :
             {cartella / "lumora-web", cartella / ".." / "lib" / "lumora" / "web"}) {
            // With the error code given, a folder that is missing or cannot be read counts as no
            // match instead of throwing.
            if (fs::is_regular_file(candidata / NOME_MODULO, errore))
                return candidata.lexically_normal();
        }
    }
    return {LUMORA_CARTELLA_MODULO_WEB};
}

struct Collegamento {
    std::vector<std::string> origini;
    SuEsterna su_esterna;
};

gboolean su_messaggio(WebKitWebView*, WebKitUserMessage* messaggio, gpointer dati) {
    const auto* c = static_cast<const Collegamento*>(dati);
    const std::string_view nome = webkit_user_message_get_name(messaggio);
    if (nome == MESSAGGIO_REGOLE) {
        GPtrArray* voci = g_ptr_array_new();
        // The array only borrows the strings; g_variant_new_strv copies them, so freeing the array
        // afterwards leaves `origini` intact.
        for (const auto& o : c->origini) g_ptr_array_add(voci, const_cast<char*>(o.c_str()));
        GVariant* corpo =
            g_variant_new_strv(reinterpret_cast<const gchar* const*>(voci->pdata), voci->len);
        g_ptr_array_free(voci, TRUE);
        webkit_user_message_send_reply(messaggio, webkit_user_message_new(MESSAGGIO_REGOLE, corpo));
        return TRUE;
    }
    if (nome == MESSAGGIO_ESTERNA) {
        GVariant* corpo = webkit_user_message_get_parameters(messaggio);
        // g_variant_get_string needs a string variant, so the type is checked first.
        if (corpo && g_variant_is_of_type(corpo, G_VARIANT_TYPE_STRING) && c->su_esterna) {
            c->su_esterna(g_variant_get_string(corpo, nullptr));
        }
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void prepara_contesto(WebKitWebContext* contesto) {
    webkit_web_context_set_web_extensions_directory(contesto, cartella_modulo().c_str());
}

void collega(WebKitWebView* webview, std::vector<std::string> origini, SuEsterna su_esterna) {
    auto* c = new Collegamento{std::move(origini), std::move(su_esterna)};
    // The webview owns the data and deletes it at its own end, so the handler's pointer stays
    // valid as long as the signal can come. Link a webview once: setting the key again deletes
    // what the first handler points to.
    g_object_set_data_full(G_OBJECT(webview), "lumora-collegamento-modulo", c,
                           [](gpointer p) { delete static_cast<Collegamento*>(p); });
    g_signal_connect(webview, "user-message-received", G_CALLBACK(su_messaggio), c);
}

}  // namespace lumora::shell::gtk::estensione
