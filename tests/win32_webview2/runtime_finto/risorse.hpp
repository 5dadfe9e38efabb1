// Resource requests (WebResourceRequested): the request, its arguments, and the
// response the host makes through the environment, with its headers; and how the
// runtime reads a response's body and finds a page's sub-resources.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <objidl.h>

#include "comune.hpp"
#include "eventi.hpp"

namespace runtime_finto {

class IntestazioniRisposta final : public OggettoCom<ICoreWebView2HttpResponseHeaders> {
public:
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR nome, LPCWSTR valore) override {
        METODO(L"AppendHeader");
        if (nome == nullptr || valore == nullptr) return E_INVALIDARG;
        voci.emplace_back(nome, valore);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR nome, BOOL* v) override {
        METODO(L"Contains");
        if (nome == nullptr) return E_INVALIDARG;
        return scrivi(v, cerca(nome) != nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR nome, LPWSTR* valore) override {
        METODO(L"GetHeader");
        if (nome == nullptr) return E_INVALIDARG;
        const std::wstring* trovato = cerca(nome);
        if (trovato == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return scrivi(valore, *trovato);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                         ICoreWebView2HttpHeadersCollectionIterator**) override {
        NON_MODELLATO(L"GetHeaders");
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
        NON_MODELLATO(L"GetIterator");
    }

    std::vector<std::pair<std::wstring, std::wstring>> voci;

private:
    const std::wstring* cerca(const std::wstring& nome) const {
        for (const auto& [n, v] : voci) {
            if (CompareStringOrdinal(n.c_str(), -1, nome.c_str(), -1, TRUE) == CSTR_EQUAL)
                return &v;
        }
        return nullptr;
    }
};

class Risposta final : public OggettoCom<ICoreWebView2WebResourceResponse> {
public:
    Risposta(IStream* contenuto, int stato, std::wstring motivo)
        : stato_(stato), motivo_(std::move(motivo)), intestazioni_(new IntestazioniRisposta()) {
        assegna(contenuto_, contenuto);
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** contenuto) override {
        METODO(L"get_Content");
        return consegna(contenuto, contenuto_.get());
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* contenuto) override {
        METODO(L"put_Content");
        assegna(contenuto_, contenuto);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpResponseHeaders** intestazioni) override {
        METODO(L"get_Headers");
        return consegna(intestazioni, intestazioni_.get());
    }
    PROPRIETA(StatusCode, int, stato_)
    LETTURA(ReasonPhrase, LPWSTR, motivo_)
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR motivo) override {
        METODO(L"put_ReasonPhrase");
        motivo_ = motivo ? motivo : L"";
        return S_OK;
    }

    IntestazioniRisposta& intestazioni() { return *intestazioni_.get(); }
    IStream* contenuto() const { return contenuto_.get(); }
    /// The status line, each header and the size of the body read from `uri`, for the
    /// report.
    void annota_lettura(const std::wstring& uri, std::size_t byte) {
        annota(L"risposta=" + std::to_wstring(stato_) + L" " + motivo_);
        for (const auto& [n, v] : intestazioni_->voci) annota(L"intestazione=" + n + L": " + v);
        annota(L"corpo=" + std::to_wstring(byte));
        annota(L"letta=" + uri);
    }

private:
    Com<IStream> contenuto_;
    int stato_;
    std::wstring motivo_;
    Com<IntestazioniRisposta> intestazioni_;
};

class Richiesta final : public OggettoCom<ICoreWebView2WebResourceRequest> {
public:
    explicit Richiesta(std::wstring uri) : uri_(std::move(uri)) {}
    LETTURA(Uri, LPWSTR, uri_)
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
        METODO(L"put_Uri");
        uri_ = uri ? uri : L"";
        return S_OK;
    }
    LETTURA(Method, LPWSTR, L"GET")
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override {
        METODO(L"put_Method");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** contenuto) override {
        METODO(L"get_Content");
        return scrivi(contenuto, nullptr);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override {
        METODO(L"put_Content");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
        NON_MODELLATO(L"get_Headers");
    }

private:
    std::wstring uri_;
};

class ArgsRisorsa final : public OggettoCom<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ArgsRisorsa(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto =
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
        : richiesta_(new Richiesta(std::move(uri))), contesto_(contesto) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** richiesta) override {
        METODO(L"get_Request");
        return consegna(richiesta, richiesta_.get());
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** risposta) override {
        METODO(L"get_Response");
        return consegna(risposta, risposta_.get());
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* risposta) override {
        METODO(L"put_Response");
        assegna(risposta_, risposta);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** differimento) override {
        METODO(L"GetDeferral");
        return Differimento::nuovo(differimento);
    }
    LETTURA(ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, contesto_)
    /// The response a handler set, as this stand-in made it; none otherwise.
    ICoreWebView2WebResourceResponse* risposta() const { return risposta_.get(); }

private:
    Com<Richiesta> richiesta_;
    Com<ICoreWebView2WebResourceResponse> risposta_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto_;
};

/// Reads `flusso` whole on a thread of its own, as the runtime reads a response's
/// body, then hands the bytes to `fatto` from this thread's message loop. A stream
/// that is not agile is reported: the runtime would have to marshal every read back
/// to the thread that made it.
void leggi_in_disparte(const std::wstring& uri, IStream* flusso,
                       std::function<void(std::string)> fatto);

/// The sub-resources a page's text asks for (the src attributes, and the href of its
/// link elements), as absolute URIs against the document's `base`.
std::vector<std::wstring> sottorisorse_di(const std::string& pagina, const std::wstring& base);

/// The kind of resource `uri` names, by its extension.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto_di(const std::wstring& uri);

}  // namespace runtime_finto
