// The agile read-only stream of the local pages' responses.

#include "shell/win32/webview2/flusso.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace lumora::shell::win32::webview2 {

namespace {

// Serves a fixed block of bytes as a COM stream that more than one thread may call. flusso_agile
// and Clone construct an object and then call prepara before handing it out, because the marshaler
// is made there and not in the constructor. Clones share the immutable bytes through a shared_ptr,
// while each object keeps its own position under its own mutex. Read, Seek and CopyTo move that
// position; writing and resizing are refused.
class FlussoAgile final : public IStream, public IAgileObject {
public:
    FlussoAgile(std::shared_ptr<const std::string> dati, ULONGLONG posizione)
        : byte_(std::move(dati)), posizione_(posizione) {}

    /// Aggregates the free-threaded marshaler; false when COM refused it.
    bool prepara() {
        // This object is passed as the controlling unknown, so what comes back is the marshaler's
        // inner unknown, which the destructor releases.
        return SUCCEEDED(CoCreateFreeThreadedMarshaler(static_cast<IStream*>(this), &marshal_)) &&
               marshal_ != nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** oggetto) override {
        if (oggetto == nullptr) return E_POINTER;
        *oggetto = nullptr;
        // Both bases derive from IUnknown; answering with the IStream one each time keeps the
        // single identity COM compares.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
            IsEqualIID(iid, IID_IStream)) {
            *oggetto = static_cast<IStream*>(this);
        } else if (IsEqualIID(iid, IID_IAgileObject)) {
            *oggetto = static_cast<IAgileObject*>(this);
        } else if (IsEqualIID(iid, IID_IMarshal) && marshal_ != nullptr) {
            // Returns without reaching AddRef below: the marshaler's own QueryInterface already
            // counts the reference it gives.
            return marshal_->QueryInterface(iid, oggetto);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++riferimenti_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG resto = --riferimenti_;
        if (resto == 0) delete this;
        return resto;
    }

    HRESULT STDMETHODCALLTYPE Read(void* destinazione, ULONG quanti, ULONG* letti) override {
        // A null buffer is accepted when zero bytes are asked.
        if (destinazione == nullptr && quanti > 0) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        // Seek may leave the position past the end; the test keeps the unsigned subtraction from
        // wrapping. With 10 bytes, position 8 and 4 asked, resto is 2, two bytes are copied and
        // S_FALSE reports the short read.
        const ULONGLONG resto =
            posizione_ < byte_->size() ? byte_->size() - posizione_ : ULONGLONG{0};
        const auto n = static_cast<ULONG>(std::min<ULONGLONG>(resto, quanti));
        if (n > 0) std::memcpy(destinazione, byte_->data() + posizione_, n);
        posizione_ += n;
        if (letti != nullptr) *letti = n;
        return n < quanti ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* scritti) override {
        if (scritti != nullptr) *scritti = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER spostamento, DWORD origine,
                                   ULARGE_INTEGER* nuova) override {
        std::lock_guard lock(mutex_);
        LONGLONG base = 0;
        switch (origine) {
            case STREAM_SEEK_SET:
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(posizione_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<LONGLONG>(byte_->size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG dove = base + spostamento.QuadPart;
        // Just a position before the start is refused, and the old one then stays. With 10 bytes,
        // an offset of -4 from the end gives 6.
        if (dove < 0) return STG_E_INVALIDFUNCTION;
        posizione_ = static_cast<ULONGLONG>(dove);
        if (nuova != nullptr) nuova->QuadPart = posizione_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* destinazione, ULARGE_INTEGER quanti,
                                     ULARGE_INTEGER* letti, ULARGE_INTEGER* scritti) override {
        if (destinazione == nullptr) return STG_E_INVALIDPOINTER;
        ULONGLONG inizio = 0;
        ULONGLONG n = 0;
        {
            std::lock_guard lock(mutex_);
            // A position past the end is pulled back to it: at 15 of 10 bytes, inizio is 10, n is
            // 0 and the position becomes 10.
            inizio = std::min<ULONGLONG>(posizione_, byte_->size());
            n = std::min<ULONGLONG>(byte_->size() - inizio, quanti.QuadPart);
            posizione_ = inizio + n;
        }
        ULONG fatti = 0;
        // Called with the mutex released, so a destination that calls back into this stream cannot
        // deadlock. The bytes never change, so reading them here needs no lock.
        const HRESULT codice =
            n > 0 ? destinazione->Write(byte_->data() + inizio, static_cast<ULONG>(n), &fatti)
                  : S_OK;
        if (letti != nullptr) letti->QuadPart = n;
        if (scritti != nullptr) scritti->QuadPart = fatti;
        return codice;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stato, DWORD) override {
        // The flags are ignored: pwcsName stays null, so the caller has no name to free.
        if (stato == nullptr) return STG_E_INVALIDPOINTER;
        *stato = STATSTG{};
        stato->type = STGTY_STREAM;
        stato->cbSize.QuadPart = byte_->size();
        stato->grfMode = STGM_READ | STGM_SHARE_DENY_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** copia) override {
        if (copia == nullptr) return STG_E_INVALIDPOINTER;
        *copia = nullptr;
        ULONGLONG posizione = 0;
        {
            std::lock_guard lock(mutex_);
            posizione = posizione_;
        }
        // The copy starts at the position read under the lock and moves independently afterwards.
        auto* nuovo = new (std::nothrow) FlussoAgile(byte_, posizione);
        if (nuovo == nullptr) return E_OUTOFMEMORY;
        if (!nuovo->prepara()) {
            // Drops the initial reference, which deletes the object; the private destructor rules
            // out a plain delete here.
            nuovo->Release();
            return E_OUTOFMEMORY;
        }
        *copia = nuovo;
        return S_OK;
    }

private:
    ~FlussoAgile() {
        if (marshal_ != nullptr) marshal_->Release();
    }

    std::shared_ptr<const std::string> byte_;
    std::mutex mutex_;
    ULONGLONG posizione_;
    IUnknown* marshal_ = nullptr;
    // Starts at one, the creator's reference, which Clone passes to its caller without another
    // AddRef.
    std::atomic<ULONG> riferimenti_{1};
};

}  // namespace

Com<IStream> flusso_agile(std::string dati) {
    auto condivisi = std::make_shared<const std::string>(std::move(dati));
    auto* nuovo = new (std::nothrow) FlussoAgile(std::move(condivisi), 0);
    if (nuovo == nullptr) return {};
    Com<IStream> flusso(static_cast<IStream*>(nuovo));
    if (!nuovo->prepara()) return {};
    return flusso;
}

}  // namespace lumora::shell::win32::webview2
