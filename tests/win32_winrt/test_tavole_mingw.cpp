// The method tables of the generic runtime interfaces declared by hand in winrt.hpp
// (asynchronous operation, its completion handler, IAsyncInfo, the vector view),
// against mingw-w64's own C declarations of the same interfaces: each slot of
// mingw-w64's table is called on an object of ours, and must reach the method of the
// same name. Each of our methods answers with a code of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chiamate_mingw.h"
#include "sistema/win32/winrt.hpp"

namespace lumora::sistema::winrt {
namespace {

// Numbering starts at 1, so no method answers with the bare base value used by codice. GetIids and
// GetRuntimeClassName have values although no case expects them: a call that lands on one of them
// by mistake then returns a code that tells which method was hit.
enum class Metodo : int {
    PutCompleted = 1,
    GetCompleted,
    GetResults,
    Invoke,
    GetId,
    GetStatus,
    GetErrorCode,
    Cancel,
    Close,
    GetAt,
    GetSize,
    IndexOf,
    GetMany,
    GetIids,
    GetRuntimeClassName,
    GetTrustLevel,
};

/// The answer of the method `m`: a success code no system call gives.
constexpr HRESULT codice(Metodo m) {
    // The top bit stays clear, so the result counts as a success for SUCCEEDED. PutCompleted gives
    // 0x00A10001 and GetTrustLevel, the sixteenth value, gives 0x00A10010.
    return static_cast<HRESULT>(0x00A10000 + static_cast<int>(m));
}

// The six IUnknown and IInspectable methods, shared by the fakes whose interface extends
// IInspectable. AddRef and Release keep no count and answer 1, because the objects live on the
// test's stack and are not freed through Release.
#define LUMORA_IINSPECTABLE_PROVA                                         \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** p) override { \
        *p = nullptr;                                                     \
        return E_NOINTERFACE;                                             \
    }                                                                     \
    ULONG STDMETHODCALLTYPE AddRef() override {                           \
        return 1;                                                         \
    }                                                                     \
    ULONG STDMETHODCALLTYPE Release() override {                          \
        return 1;                                                         \
    }                                                                     \
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override {           \
        return codice(Metodo::GetIids);                                   \
    }                                                                     \
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override {    \
        return codice(Metodo::GetRuntimeClassName);                       \
    }                                                                     \
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override {       \
        return codice(Metodo::GetTrustLevel);                             \
    }

// The slot order comes from the declaration of the base interface, not from the order of the
// overrides here, so these can be moved freely. Each override only has to keep its signature, or
// it no longer compiles.
struct Operazione final : IAsyncOperation<BOOLEAN> {
    LUMORA_IINSPECTABLE_PROVA
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<BOOLEAN>*) override {
        return codice(Metodo::PutCompleted);
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<BOOLEAN>**) override {
        return codice(Metodo::GetCompleted);
    }
    HRESULT STDMETHODCALLTYPE GetResults(BOOLEAN*) override { return codice(Metodo::GetResults); }
};

// The shared macro cannot be used here: the handler's interface has no GetIids,
// GetRuntimeClassName or GetTrustLevel to override, so only the three IUnknown methods are written
// out before Invoke.
struct Gestore final : IAsyncOperationCompletedHandler<BOOLEAN> {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** p) override {
        *p = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // A status other than Error gives E_INVALIDARG, which differs from the code of Invoke. One
    // comparison in the test therefore checks both the slot and the second argument.
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<BOOLEAN>*, AsyncStatus stato) override {
        // The status arrives in its place too.
        return stato == AsyncStatus::Error ? codice(Metodo::Invoke) : E_INVALIDARG;
    }
};

// Cancel and Close take no arguments and have the same signature, so only the returned code can
// tell them apart if their slots are swapped.
struct Info final : IAsyncInfo {
    LUMORA_IINSPECTABLE_PROVA
    HRESULT STDMETHODCALLTYPE get_Id(UINT32*) override { return codice(Metodo::GetId); }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus*) override {
        return codice(Metodo::GetStatus);
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT*) override {
        return codice(Metodo::GetErrorCode);
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return codice(Metodo::Cancel); }
    HRESULT STDMETHODCALLTYPE Close() override { return codice(Metodo::Close); }
};

// The methods leave their output arguments alone, so a result can be read only from the returned
// code.
struct Vettore final : IVectorView<HSTRING> {
    LUMORA_IINSPECTABLE_PROVA
    HRESULT STDMETHODCALLTYPE GetAt(UINT32, HSTRING*) override { return codice(Metodo::GetAt); }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32*) override { return codice(Metodo::GetSize); }
    HRESULT STDMETHODCALLTYPE IndexOf(HSTRING, UINT32*, BOOLEAN*) override {
        return codice(Metodo::IndexOf);
    }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, HSTRING*, UINT32*) override {
        return codice(Metodo::GetMany);
    }
};

// The result is stored when the case is built, so the calls through the C tables happen while the
// list is initialised, before any comparison.
struct Caso {
    const char* metodo;
    HRESULT ottenuto;
    Metodo atteso;
};

TEST(TavoleMingw, OgniPostoDellaTavolaDiMingwRaggiungeIlMetodoOmonimo) {
    Operazione operazione;
    Gestore gestore;
    Info info;
    Vettore vettore;
    // The conversion to the interface pointer is made here, while the type is still known. The C
    // functions take void*, which would accept the address of the whole object without adjusting
    // it to the interface part.
    IAsyncOperation<BOOLEAN>* op = &operazione;
    IAsyncOperationCompletedHandler<BOOLEAN>* g = &gestore;
    IAsyncInfo* i = &info;
    IVectorView<HSTRING>* v = &vettore;
    const std::vector<Caso> casi = {
        {"IAsyncOperation.put_Completed", mingw_operazione_put_completed(op), Metodo::PutCompleted},
        {"IAsyncOperation.get_Completed", mingw_operazione_get_completed(op), Metodo::GetCompleted},
        {"IAsyncOperation.GetResults", mingw_operazione_get_results(op), Metodo::GetResults},
        {"IAsyncOperation.GetTrustLevel", mingw_ispezionabile_get_trust_level(op),
         Metodo::GetTrustLevel},
        {"AsyncOperationCompletedHandler.Invoke",
         mingw_gestore_invoke(g, static_cast<int>(AsyncStatus::Error)), Metodo::Invoke},
        {"IAsyncInfo.get_Id", mingw_info_get_id(i), Metodo::GetId},
        {"IAsyncInfo.get_Status", mingw_info_get_status(i), Metodo::GetStatus},
        {"IAsyncInfo.get_ErrorCode", mingw_info_get_error_code(i), Metodo::GetErrorCode},
        {"IAsyncInfo.Cancel", mingw_info_cancel(i), Metodo::Cancel},
        {"IAsyncInfo.Close", mingw_info_close(i), Metodo::Close},
        {"IVectorView.GetAt", mingw_vettore_get_at(v), Metodo::GetAt},
        {"IVectorView.get_Size", mingw_vettore_get_size(v), Metodo::GetSize},
        {"IVectorView.IndexOf", mingw_vettore_index_of(v), Metodo::IndexOf},
        {"IVectorView.GetMany", mingw_vettore_get_many(v), Metodo::GetMany},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so a shift in a table shows up as a list of
    // the affected methods rather than only the first.
    for (const Caso& caso : casi) EXPECT_EQ(caso.ottenuto, codice(caso.atteso)) << caso.metodo;
}

}  // namespace
}  // namespace lumora::sistema::winrt
