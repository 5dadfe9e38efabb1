/*
 * Covers what happens around a resource request: reading a response body, finding what else a page
 * wants, and classifying a URI. The body is read on a detached thread, and the result returns to
 * the starting thread through its message window, so that thread must keep pumping messages. The
 * other two functions are plain text work without shared mutable state.
 */
#include "risorse.hpp"

#include <regex>
#include <thread>

namespace runtime_finto {

namespace {

inline constexpr IID IID_AGILE = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

}  // namespace

void leggi_in_disparte(const std::wstring& uri, IStream* flusso,
                       std::function<void(std::string)> fatto) {
    // A null stream is allowed: the thread then reads nothing and `fatto` receives an empty
    // string.
    if (flusso != nullptr) {
        Com<IUnknown> agile;
        if (FAILED(flusso->QueryInterface(IID_AGILE, reinterpret_cast<void**>(agile.indirizzo()))))
            scorretto(L"flusso_non_agile=" + uri);
        // This reference belongs to the reading thread and is taken before it starts, since the
        // caller may release its own as soon as this returns.
        flusso->AddRef();
    }
    // Fetched here because the window is per thread: asked for on the reading thread, it would be
    // a new one whose messages nobody dispatches.
    const HWND ritorno = finestra_lavori();
    std::thread([flusso, ritorno, fatto = std::move(fatto)]() mutable {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::string byte;
        if (flusso != nullptr) {
            char blocco[4096];
            for (;;) {
                ULONG letti = 0;
                const HRESULT codice = flusso->Read(blocco, sizeof blocco, &letti);
                // Bytes are kept before the code is checked, so a failing read still contributes
                // what it delivered. A full 5000-byte stream typically gives 4096, then 904, then
                // 0, which ends the loop.
                if (letti > 0) byte.append(blocco, letti);
                if (FAILED(codice) || letti == 0) break;
            }
            // Released before COM is closed on this thread.
            flusso->Release();
        }
        // Only a successful initialisation may be balanced.
        if (SUCCEEDED(com)) CoUninitialize();
        // If the window is null or posting fails, posta_a discards the work and `fatto` is not
        // called.
        posta_a(ritorno, [fatto = std::move(fatto), byte = std::move(byte)]() mutable {
            fatto(std::move(byte));
        });
    }).detach();
}

/// The sub-resources a page's text asks for (the src attributes, and the href of its
/// link elements), as absolute URIs against the document's `base`.
std::vector<std::wstring> sottorisorse_di(const std::string& pagina, const std::wstring& base) {
    static const std::regex sorgente(R"re(\bsrc\s*=\s*["']([^"']*)["'])re", std::regex::icase);
    // [^>]* keeps the search for href inside the same link tag.
    static const std::regex collegamento(R"re(<link\b[^>]*\bhref\s*=\s*["']([^"']*)["'])re",
                                         std::regex::icase);
    std::vector<std::wstring> uri;
    const auto assoluto = [&base](const std::string& relativo) -> std::wstring {
        std::wstring r(relativo.begin(), relativo.end());
        // The fragment is cut first, so a bare "#top" becomes empty and is skipped.
        if (const auto cancelletto = r.find(L'#'); cancelletto != std::wstring::npos)
            r.erase(cancelletto);
        if (r.empty() || r.starts_with(L"data:") || r.starts_with(L"javascript:")) return {};
        if (r.find(L"://") != std::wstring::npos) return r;
        const auto schema = base.find(L"://");
        if (schema == std::wstring::npos) return {};
        if (r.starts_with(L"//")) return base.substr(0, schema + 1) + r;
        const auto radice = base.find(L'/', schema + 3);
        const std::wstring origine = radice == std::wstring::npos ? base : base.substr(0, radice);
        if (r.starts_with(L"/")) return origine + r;
        const auto cartella = base.rfind(L'/');
        return (cartella == std::wstring::npos || cartella < schema + 3
                    ? origine + L"/"
                    : base.substr(0, cartella + 1)) +
               r;
    };
    // All link hrefs come before any src, each group in text order; duplicates stay.
    for (const auto* espressione : {&collegamento, &sorgente}) {
        for (auto i = std::sregex_iterator(pagina.begin(), pagina.end(), *espressione);
             i != std::sregex_iterator(); ++i) {
            const std::wstring assoluta = assoluto((*i)[1].str());
            if (!assoluta.empty()) uri.push_back(assoluta);
        }
    }
    return uri;
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto_di(const std::wstring& uri) {
    const auto punto = uri.rfind(L'.');
    // The comparisons below are exact and case-sensitive; without a dot the extension is empty and
    // the answer is OTHER.
    const std::wstring estensione = punto == std::wstring::npos ? L"" : uri.substr(punto + 1);
    if (estensione == L"css") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
    if (estensione == L"js") return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
    for (const wchar_t* immagine : {L"png", L"jpg", L"jpeg", L"gif", L"svg", L"webp", L"ico"}) {
        if (estensione == immagine) return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
    }
    for (const wchar_t* carattere : {L"woff", L"woff2", L"ttf", L"otf"}) {
        if (estensione == carattere) return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT;
    }
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

}  // namespace runtime_finto
