/*
 * Enters a webview in its environment's list for as long as it lives, and routes a process failure
 * to the whole environment when the browser exited, otherwise to this webview alone.
 */
#include "webview.hpp"

#include "ambiente.hpp"

namespace runtime_finto {

WebView::WebView(Ambiente* ambiente) : ambiente_(ambiente), impostazioni_(new Impostazioni()) {
    assegna(tiene_ambiente_, static_cast<ICoreWebView2Environment*>(ambiente_));
    ambiente_->aggiungi(this);
}

WebView::~WebView() {
    ambiente_->togli(this);
}

void WebView::fallito(COREWEBVIEW2_PROCESS_FAILED_KIND tipo) {
    if (tipo == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        ambiente_->browser_caduto();
        return;
    }
    processo_fallito(tipo);
}

}  // namespace runtime_finto
