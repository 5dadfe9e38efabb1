/* Calls made through mingw-w64's own C declarations of the Windows Runtime's generic
 * interfaces (their method tables, slot by slot), so that the test can see which of
 * our C++ methods each slot reaches. Each function takes the interface pointer and
 * calls one method of mingw-w64's table on it. */

#include <windows.h>
/* After windows.h, which they build on. */
#include <asyncinfo.h>
#include <windows.foundation.h>

#include "chiamate_mingw.h"

HRESULT mingw_operazione_put_completed(void* o) {
    __FIAsyncOperation_1_boolean* op = o;
    return op->lpVtbl->put_Completed(op, NULL);
}
HRESULT mingw_operazione_get_completed(void* o) {
    __FIAsyncOperation_1_boolean* op = o;
    __FIAsyncOperationCompletedHandler_1_boolean* gestore = NULL;
    return op->lpVtbl->get_Completed(op, &gestore);
}
HRESULT mingw_operazione_get_results(void* o) {
    __FIAsyncOperation_1_boolean* op = o;
    boolean risultato = 0;
    /* mingw-w64 10 declares the parameter one pointer deeper than the runtime; the
     * slot is what counts here. */
    return op->lpVtbl->GetResults(op, (boolean**)(void*)&risultato);
}

HRESULT mingw_gestore_invoke(void* g, int stato) {
    __FIAsyncOperationCompletedHandler_1_boolean* gestore = g;
    return gestore->lpVtbl->Invoke(gestore, NULL, (AsyncStatus)stato);
}

HRESULT mingw_info_get_id(void* i) {
    IAsyncInfo* info = i;
    UINT32 id = 0;
    return info->lpVtbl->get_Id(info, &id);
}
HRESULT mingw_info_get_status(void* i) {
    IAsyncInfo* info = i;
    AsyncStatus stato = Started;
    return info->lpVtbl->get_Status(info, &stato);
}
HRESULT mingw_info_get_error_code(void* i) {
    IAsyncInfo* info = i;
    HRESULT errore = S_OK;
    return info->lpVtbl->get_ErrorCode(info, &errore);
}
HRESULT mingw_info_cancel(void* i) {
    IAsyncInfo* info = i;
    return info->lpVtbl->Cancel(info);
}
HRESULT mingw_info_close(void* i) {
    IAsyncInfo* info = i;
    return info->lpVtbl->Close(info);
}

HRESULT mingw_vettore_get_at(void* v) {
    __FIVectorView_1_HSTRING* vettore = v;
    HSTRING elemento = NULL;
    return vettore->lpVtbl->GetAt(vettore, 0, &elemento);
}
HRESULT mingw_vettore_get_size(void* v) {
    __FIVectorView_1_HSTRING* vettore = v;
    UINT32 dimensione = 0;
    return vettore->lpVtbl->get_Size(vettore, &dimensione);
}
HRESULT mingw_vettore_index_of(void* v) {
    __FIVectorView_1_HSTRING* vettore = v;
    UINT32 indice = 0;
    BOOLEAN trovato = FALSE;
    return vettore->lpVtbl->IndexOf(vettore, NULL, &indice, &trovato);
}
HRESULT mingw_vettore_get_many(void* v) {
    __FIVectorView_1_HSTRING* vettore = v;
    UINT32 letti = 0;
    return vettore->lpVtbl->GetMany(vettore, 0, 0, NULL, &letti);
}

HRESULT mingw_ispezionabile_get_trust_level(void* i) {
    IInspectable* ispezionabile = i;
    TrustLevel livello = BaseTrust;
    return ispezionabile->lpVtbl->GetTrustLevel(ispezionabile, &livello);
}
