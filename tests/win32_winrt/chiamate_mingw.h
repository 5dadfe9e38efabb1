/*
 * Gives C++ code a C-linkage way to call one interface method per function: the object goes in as
 * an untyped pointer and an HRESULT comes back. Since void* carries no type, the caller must first
 * convert the object to the interface named above the group it calls.
 */
#pragma once
/* Calls through mingw-w64's C method tables (chiamate_mingw.c). */

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* IAsyncOperation<boolean> */
HRESULT mingw_operazione_put_completed(void* operazione);
HRESULT mingw_operazione_get_completed(void* operazione);
HRESULT mingw_operazione_get_results(void* operazione);
/* AsyncOperationCompletedHandler<boolean> */
HRESULT mingw_gestore_invoke(void* gestore, int stato);
/* IAsyncInfo */
HRESULT mingw_info_get_id(void* info);
HRESULT mingw_info_get_status(void* info);
HRESULT mingw_info_get_error_code(void* info);
HRESULT mingw_info_cancel(void* info);
HRESULT mingw_info_close(void* info);
/* IVectorView<HSTRING> */
HRESULT mingw_vettore_get_at(void* vettore);
HRESULT mingw_vettore_get_size(void* vettore);
HRESULT mingw_vettore_index_of(void* vettore);
HRESULT mingw_vettore_get_many(void* vettore);
/* IInspectable */
HRESULT mingw_ispezionabile_get_trust_level(void* ispezionabile);

#ifdef __cplusplus
}
#endif
