/*
 * Gives the host the types it needs to call the WebView2 runtime, and to be called back by it,
 * through COM method tables. Control starts at an entry-point function, which takes options and a
 * completion handler; that handler receives the environment, the environment makes a controller
 * through a second handler, and the controller yields the webview. Event handlers are then added
 * to these objects, and their Invoke gets an arguments object to read and answer. There is no
 * state here: correctness rests on method order, signatures, structure sizes and enumeration
 * values.
 */
#pragma once
// The part of the WebView2 binary interface that the Windows host uses, declared by
// hand: the interfaces (COM: IUnknown's three methods, then the interface's own in
// their published order), their identifiers, and the enumerations and structures
// their methods take. Interfaces the host only passes along or receives as handler
// types it never implements are declared as incomplete types.
//
// An interface is declared with every method up to the last one the host calls (or,
// for the objects the host implements itself, every method), each with its published
// parameter types, so the slots of the method table are those of the runtime. The
// names are the published ones, so that the runtime's reference reads directly onto
// this file.

#include <windows.h>
// After windows.h, which they build on.
#include <eventtoken.h>
#include <objidl.h>

#include <cstdint>

namespace lumora::shell::win32::webview2 {

// ------------------------------------------------------------------ enumerations

enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : std::int32_t {
    // The numbers and the fixed 32-bit underlying type are part of the binary interface: values
    // cross into the runtime as plain integers, so renumbering an enumerator would still compile
    // and would silently ask for something else.
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
    COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};

// The system kinds correspond to WM_SYSKEYDOWN and WM_SYSKEYUP, which Windows sends for keys
// pressed with Alt held and for F10. Code that looks for Alt shortcuts has to accept value 2 as
// well as 0, or it misses them.
enum COREWEBVIEW2_KEY_EVENT_KIND : std::int32_t {
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Tells the webview where focus should land. NEXT and PREVIOUS are for a host that moves focus
// with Tab and Shift+Tab, entering the page at its first or last element; PROGRAMMATIC is for
// focus given without a direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The kind decides how much has to be rebuilt. After value 0 the browser process is gone, and with
// it the webviews that it served, so the controller has to be made again; after value 1 the
// webview object still exists and can be reloaded. Value 2 reports a renderer that is still there
// but does not respond, so it is not an exit.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::int32_t {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Value 0 means unknown, not success. Whether a navigation worked is answered by get_IsSuccess of
// the completed arguments, and this status only explains a failure.
enum COREWEBVIEW2_WEB_ERROR_STATUS : std::int32_t {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    // Also what a navigation that was stopped or replaced by another one ends with, so it need not
    // mean that the page or the network is at fault.
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// These are consecutive numbers, not flags, so they cannot be combined: STYLESHEET | DOCUMENT
// would be 2 | 1 = 3, which is IMAGE. To cover several kinds, add one filter for each, or use ALL.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

/// Where a resource request comes from, as flags: a document (frames of every
/// origin included), a shared worker, a service worker.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : std::uint32_t {
    // Each source has its own bit, so they combine: DOCUMENT | SERVICE_WORKER is 0x1 | 0x4 = 0x5.
    // The result of | on these enumerators is an integer, which has to be cast back to the
    // enumeration before it is passed to the filter methods.
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
    // With every bit set this does not fit a signed 32-bit integer, which is why this enumeration
    // has an unsigned underlying type while the others use a signed one.
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xffffffff,
};

// Tells an orderly end of the browser process from a crash. It arrives through
// get_BrowserProcessExitKind, together with the id of the process that ended.
enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND : std::int32_t {
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
};

// ------------------------------------------------------------------ structures

/// A colour with alpha (0 transparent, 255 opaque), one byte per channel in this order.
struct COREWEBVIEW2_COLOR {
    // Alpha comes first, so this is not a COLORREF and must not be cast from one: a COLORREF keeps
    // red in its lowest byte and has no alpha. Opaque red is {255, 255, 0, 0} here.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// The unpacked form of a key message's lParam. For example 0x001E0001 gives RepeatCount 1 (bits 0
// to 15) and ScanCode 0x1E (bits 16 to 23), with the four booleans, taken from bits 24, 29, 30 and
// 31, all false.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
    UINT32 RepeatCount;
    UINT32 ScanCode;
    BOOL IsExtendedKey;
    BOOL IsMenuKeyDown;
    // True on the repeats sent while a key is held down. A shortcut that should act once per press
    // has to ignore key-down events with this set.
    BOOL WasKeyDown;
    BOOL IsKeyReleased;
};

// The structure is passed by value to put_DefaultBackgroundColor, so its size is part of the call
// itself. Four one-byte channels leave no room for padding.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);
// Six members of four bytes each make 24. BOOL is a 32-bit integer; using C++ bool for the last
// four would shrink the structure to 12 bytes, and the runtime would then write past the end of
// it. The check catches a wrong size but not two members in the wrong order.
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);

// ------------------------------------------------------------------ interface identifiers

inline constexpr IID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// Asked of an ICoreWebView2 through QueryInterface. A runtime without this interface refuses the
// query, so its methods may be called only on a pointer that a successful query returned, never on
// a cast ICoreWebView2 pointer, whose method table may end earlier.
inline constexpr IID IID_ICoreWebView2_22 = {
    0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
// A wrong digit in any of these identifiers still compiles. It shows only at run time, as a
// QueryInterface that fails although the object has the interface.
inline constexpr IID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// A later interface of the same controller object. It has its own identifier because a published
// COM interface never changes: new methods come in a new interface that derives from the earlier
// one.
inline constexpr IID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// The query for this one is made on the environment that the completion handler received. It leads
// to the event that reports the end of the browser process.
inline constexpr IID IID_ICoreWebView2Environment5 = {
    0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
inline constexpr IID IID_ICoreWebView2BrowserProcessExitedEventArgs = {
    0x1f00663f, 0xaf8c, 0x4782, {0x9c, 0xdd, 0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb}};
// This identifier and the next one belong to one options object. Its QueryInterface has to answer
// both, returning for each a pointer to the matching base, because neither interface derives from
// the other.
inline constexpr IID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr IID IID_ICoreWebView2EnvironmentOptions4 = {
    0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
// Belongs to the registration objects that the options object hands out, one for each custom
// scheme.
inline constexpr IID IID_ICoreWebView2CustomSchemeRegistration = {
    0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};
inline constexpr IID IID_ICoreWebView2Deferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr IID IID_ICoreWebView2HttpHeadersCollectionIterator = {
    0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
inline constexpr IID IID_ICoreWebView2HttpRequestHeaders = {
    0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
inline constexpr IID IID_ICoreWebView2HttpResponseHeaders = {
    0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
inline constexpr IID IID_ICoreWebView2WebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID IID_ICoreWebView2WebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
inline constexpr IID IID_ICoreWebView2ContentLoadingEventArgs = {
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};

// The identifiers from here on are those of handlers, so the roles are reversed: the runtime may
// ask for them, and the host's own objects answer in their QueryInterface, along with IUnknown.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID IID_ICoreWebView2ContentLoadingEventHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2DocumentTitleChangedEventHandler = {
    0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
inline constexpr IID IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler = {
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID IID_ICoreWebView2ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr IID IID_ICoreWebView2BrowserProcessExitedEventHandler = {
    0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};

// ------------------------------------------------------------------ interfaces only passed along

struct ICoreWebView2SourceChangedEventHandler;
// Only pointers to these types appear below, so a declaration without a body is enough to give the
// methods their exact parameter types and keep their slots in place. To implement or call one of
// them, its full method list has to be declared first.
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
// Unlike the handlers around it, this one comes out of a method, as does
// ICoreWebView2WindowFeatures. While the type is incomplete the compiler does not know that it
// derives from IUnknown, so not even Release can be called through such a pointer.
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2WindowFeatures;

// Declared ahead because the handlers and interfaces refer to each other in a circle: a handler's
// Invoke takes the webview, and the webview's methods take handlers. The bodies follow further
// down.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2BrowserProcessExitedEventArgs;

// ------------------------------------------------------------------ handlers (implemented by the
// host)

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // risultato is of use only when codice reports success, so codice is tested first. The pointer
    // is lent for the length of the call: to keep the environment, the host has to call AddRef on
    // it, or the object may be gone once Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT codice,
                                             ICoreWebView2Environment* risultato) = 0;
};

// Second step of the start-up, reached from CreateCoreWebView2Controller. It follows the same
// rules as the environment's handler: test codice first, then take a reference to keep the
// controller, since the webview lives only as long as the controller does.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Completion arrives through the message loop of the thread that asked for the controller.
    // Blocking that thread until Invoke runs would therefore wait forever; it has to keep pumping
    // messages.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT codice,
                                             ICoreWebView2Controller* risultato) = 0;
};

// Serves both the top-level and the frame navigation events. Invoke gets the same parameter types
// and the same sender for both, so a handler object added to both cannot tell them apart by its
// parameters; use a separate object for each.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // Runs before the navigation goes ahead. The arguments have no deferral, so a decision to
    // cancel must be made before this returns.
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2* mittente, ICoreWebView2NavigationStartingEventArgs* argomenti) = 0;
};

/// Raised when a new document starts loading in the top frame (not for navigations
/// within the same document).
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // By this point the navigation can no longer be cancelled through the arguments, which offer
    // only getters. State that belongs to the previous document can be dropped here.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                             ICoreWebView2ContentLoadingEventArgs* argomenti) = 0;
};

// Raised for failed navigations as well as successful ones, so a handler that shows the page or
// marks it ready has to look at get_IsSuccess first. Like the starting handler, it is used for
// both the top-level and the frame events.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2* mittente, ICoreWebView2NavigationCompletedEventArgs* argomenti) = 0;
};

// Lets the host decide what window.open or a link with a new target does. If the handler leaves
// the request unhandled, the runtime opens a window of its own.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2* mittente, ICoreWebView2NewWindowRequestedEventArgs* argomenti) = 0;
};

/// The title is read from the sender; the arguments carry nothing.
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
    // The arguments are typed as plain IUnknown because there is nothing to read from them. Call
    // get_DocumentTitle on mittente for the new title.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente, IUnknown* argomenti) = 0;
};

/// The state is read from the sender; the arguments carry nothing.
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
    // Call get_ContainsFullScreenElement on mittente to learn whether full screen was entered or
    // left; the event itself is the same for both.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente, IUnknown* argomenti) = 0;
};

// Entry point for messages that a page posts to the host. Their content is chosen by the page, so
// the handler should check the source and the shape of a message before acting on it.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2* mittente, ICoreWebView2WebMessageReceivedEventArgs* argomenti) = 0;
};

// Called only for requests that match a filter added to the webview; adding the handler without a
// filter yields no calls. The handler answers by putting a response on the arguments, either at
// once or later under a deferral.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2* mittente, ICoreWebView2WebResourceRequestedEventArgs* argomenti) = 0;
};

// Covers every kind of process, including helper processes whose loss the runtime makes good by
// itself, so the handler should read the kind before it rebuilds anything.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* mittente,
                                             ICoreWebView2ProcessFailedEventArgs* argomenti) = 0;
};

/// `risultato` is the id of the added script.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // The id is the only way to take the script out again, through
    // RemoveScriptToExecuteOnDocumentCreated. The text is lent for the call, so copy it if the
    // script may have to be removed later.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT codice, LPCWSTR risultato) = 0;
};

/// `risultato` is the script's value as JSON.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // Being JSON, a text result comes with its quotes: a script that evaluates to the string ok
    // yields "ok" with quotes, and one that yields undefined gives null. Parse the value; do not
    // compare it as raw text.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT codice, LPCWSTR risultato) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    // The sender is the controller, not the webview, because keyboard focus and accelerators
    // belong to the controller. Code shared with the other handlers cannot assume an ICoreWebView2
    // here.
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2Controller* mittente,
           ICoreWebView2AcceleratorKeyPressedEventArgs* argomenti) = 0;
};

/// Raised on the environment once its browser process has ended (after every
/// ProcessFailed it caused, or before: the order is not fixed); from then on a new
/// environment may be made on the same user data folder.
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
    // The sender is the environment whose process ended. Waiting for this call, not just for the
    // controller's Close, matters to code that deletes or reuses the user data folder, since the
    // process may hold its files until then.
    virtual HRESULT STDMETHODCALLTYPE
    Invoke(ICoreWebView2Environment* mittente,
           ICoreWebView2BrowserProcessExitedEventArgs* argomenti) = 0;
};

// ------------------------------------------------------------------ environment and its options

/// Strings returned through LPWSTR* are allocated with CoTaskMemAlloc and freed by the
/// receiver with CoTaskMemFree; so are the arrays of the scheme registrations.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The options are read when the environment is created, so a value put afterwards has no
    // effect on an environment that already exists. The text has the form of a command line, with
    // switches separated by spaces.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR valore) = 0;
    // A language tag such as it-IT. It affects the browser's own interface, for example menus and
    // dialogs, and the languages that pages are told the user prefers.
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR valore) = 0;
    // A four-part version text of the kind that Versione::testo produces, for example
    // "112.0.1722.39". It names the runtime version that the host expects to be compatible with.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* consenti) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL consenti) = 0;
};

/// A separate interface of the options object (not derived from the first).
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
    // The three levels of pointer are an out parameter, the array and the interface pointers in
    // it. The implementer allocates the array and adds a reference to each element; the receiver
    // releases each element and then frees the array. With no registrations the count is 0.
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* quante, ICoreWebView2CustomSchemeRegistration*** registrazioni) = 0;
    // Takes the array as input, so it stays the caller's. An implementation that keeps the
    // registrations needs its own references to the elements, because the caller may release its
    // own as soon as this returns.
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 quante, ICoreWebView2CustomSchemeRegistration** registrazioni) = 0;
};

struct ICoreWebView2CustomSchemeRegistration : IUnknown {
    // There is no matching put method: the name is fixed when the registration object is made,
    // while the other properties can still be changed before the environment is created.
    virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schema) = 0;
    // TRUE makes pages of the scheme count as a secure context, as https pages do. Without it, web
    // features limited to secure contexts are not available to them.
    virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* sicuro) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL valore) = 0;
    // Returns a count and an array of strings. Both the array and every string in it are separate
    // allocations that pass to the receiver, so freeing the array alone would leak the strings.
    virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* quante_origini,
                                                        LPWSTR** origini) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 quante_origini,
                                                        LPCWSTR* origini) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* con_autorita) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL con_autorita) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    // Returns before the controller exists. The HRESULT only says whether the request was
    // accepted; the outcome itself comes through gestore, so both have to be checked.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND genitore, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* gestore) = 0;
    // Builds the answer for a WebResourceRequested event. intestazioni is a single text with one
    // header per line, such as "Content-Type: text/html" followed by a line break and the next
    // header. stato and motivo are the HTTP status and its phrase, for example 404 and "Not
    // Found".
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* contenuto, int stato, LPCWSTR motivo, LPCWSTR intestazioni,
                              ICoreWebView2WebResourceResponse** risposta) = 0;
    // Version of the runtime actually in use. The text can carry a channel name after the number,
    // as in "112.0.1722.39 beta", which Versione::da_testo refuses because it accepts only digits
    // and dots.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versione) = 0;
    // Registration follows one pattern throughout: the add method writes a token, and the matching
    // remove method takes that token by value. The token has to be kept by whoever wants to remove
    // the handler, and it is valid only for the same event on the same object.
    virtual HRESULT STDMETHODCALLTYPE
    add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* gestore,
                                   EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken gettone) = 0;
};

/// The methods that ICoreWebView2Environment2, 3 and 4 add, which the host never
/// calls: four slots of the method table (CreateWebResourceRequest;
/// CreateCoreWebView2CompositionController, CreateCoreWebView2PointerInfo;
/// GetAutomationProviderForWindow), declared as placeholders so that the slots after
/// them fall where the runtime has them.
struct ICoreWebView2Environment4_ : ICoreWebView2Environment {
    // Never call one of these. The runtime's real method in the slot takes parameters, and a call
    // through this empty signature would make it read whatever happens to be in the registers.
    // Removing one would move add_BrowserProcessExited from index 12 to 11.
    virtual HRESULT STDMETHODCALLTYPE non_usato_ambiente_00() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_ambiente_01() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_ambiente_02() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_ambiente_03() = 0;
};

/// ICoreWebView2Environment5: the browser process's end. Its first method sits in the
/// thirteenth slot (index 12: IUnknown's 3, ICoreWebView2Environment's 5, the 4 above).
struct ICoreWebView2Environment5 : ICoreWebView2Environment4_ {
    // Add the handler while the environment is alive and keep the environment until the event has
    // come; an environment that has been released can no longer deliver it.
    virtual HRESULT STDMETHODCALLTYPE
    add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* gestore,
                             EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_BrowserProcessExited(EventRegistrationToken gettone) = 0;
};

// Obtained from the event of ICoreWebView2Environment5 and lent for the length of the Invoke call.
struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* tipo) = 0;
    // Can be compared with the id that the webview's get_BrowserProcessId gave earlier, so that
    // the end of an older process is not taken for the end of the current one. The earlier id has
    // to be stored while the webview still works.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* processo) = 0;
};

// ------------------------------------------------------------------ controller

struct ICoreWebView2Controller : IUnknown {
    // Visibility is separate from that of the parent window. A host that hides or minimises its
    // window has to pass that on here, or the page carries on as if it were on screen.
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visibile) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visibile) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* limiti) = 0;
    // The rectangle is in the client coordinates of the parent window and is passed by value. The
    // webview does not follow the parent's size on its own, so the host sets this on each resize:
    // a client area of 800 by 600 gives {0, 0, 800, 600}.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT limiti) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) = 0;
    // 1.0 is 100 percent, so 1.5 shows the page at 150 percent. This is the host's own control and
    // works even when the user's zoom control is switched off in the settings.
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken gettone) = 0;
    // Sets both values in one step, which avoids laying out the page once for the new size and
    // again for the new zoom.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT limiti, double zoom) = 0;
    // Giving focus to the parent window does not by itself put the caret in the page. A host
    // usually calls this when its own window receives focus.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON motivo) = 0;
    // Raised when the user tabs out of the page at either end, so that the host can move focus to
    // a control of its own.
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* gestore,
                                                   EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* gestore,
                                                    EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken gettone) = 0;
    // While the page has focus, key messages go to the browser's windows and not to the host's
    // message loop. This event is how the host gets to see shortcuts in that state.
    virtual HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* gestore,
                              EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* genitore) = 0;
    // Moves the webview to another window. The bounds are relative to the parent, so they usually
    // have to be set again afterwards.
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND genitore) = 0;
    // Call this when the parent window moves, even though the bounds stay the same: popups and
    // dialogs of the page are placed in screen coordinates and would otherwise appear at the old
    // position.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the webview down, and calls on it fail from then on. Releasing references is not the
    // same thing, since another holder may keep the object alive; calling Close makes the end
    // definite.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Returns a reference that the caller has to release. It is the last of this interface's 23
    // methods, at index 25, so the methods of ICoreWebView2Controller2 begin at index 26.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Derives from the first controller interface and so repeats its whole method table before its own
// two slots, 26 and 27. A method added to or dropped from the base would shift both.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* valore) = 0;
    // Shown before a page has painted and behind pages without a background of their own, so
    // matching it to the window's colour avoids a flash. The structure goes by value, alpha first.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR valore) = 0;
};

// ------------------------------------------------------------------ settings

struct ICoreWebView2Settings : IUnknown {
    // A setting changed while a page is loaded takes effect at the next top-level navigation, so
    // the settings are best made before the first Navigate. The getters and setters alternate,
    // nine pairs in all, at indices 3 to 20.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* attivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL attivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* attivo) = 0;
    // Controls both directions of the message channel between page and host: with FALSE, pages
    // cannot post to the host and the host's PostWebMessage methods do not deliver.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL attivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* attivi) = 0;
    // FALSE stops the built-in alert, confirm and prompt dialogs. A page's script then gets no
    // dialog unless the host handles ScriptDialogOpening.
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL attivi) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* attiva) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL attiva) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* attivi) = 0;
    // Covers the user's ways into the developer tools, such as F12 and the context menu entry.
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL attivi) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* attivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL attivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* ammessi) = 0;
    // Governs whether pages can reach objects that were added with AddHostObjectToScript. A host
    // that talks to its pages only through messages can leave this off.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL ammessi) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* attivo) = 0;
    // Concerns zooming by the user, with Ctrl and the wheel or Ctrl with plus and minus.
    // put_ZoomFactor of the controller is not affected.
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL attivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* attivo) = 0;
    // With FALSE a failed navigation leaves an empty page, so the host should show its own
    // message, prompted by the completed event.
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL attivo) = 0;
};

// ------------------------------------------------------------------ the webview

struct ICoreWebView2 : IUnknown {
    // Hands out a reference to the webview's settings object, which the caller releases. Changes
    // made through it apply to this webview, so nothing has to be put back.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** impostazioni) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* indirizzo) = 0;
    // Needs a full address with its scheme; a bare host name such as example.com is refused.
    // Success means only that the navigation was accepted, and its outcome comes with
    // NavigationCompleted.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR indirizzo) = 0;
    // The document gets no address of its own, so relative links in it have nothing to resolve
    // against. The runtime also limits the size of the text, which makes this suitable for small
    // pages only.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
        ICoreWebView2SourceChangedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_NavigationCompleted(EventRegistrationToken gettone) = 0;
    // Takes the same handler type as the top-level event but reports navigations of frames. A rule
    // about where pages may go has to be registered for both events, or frames escape it.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ScriptDialogOpening(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_PermissionRequested(EventRegistrationToken gettone) = 0;
    // Best added right after the webview is obtained, since a process can fail at any time and a
    // failure before registration is not reported again.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken gettone) = 0;
    // The script runs in every document created after it was added, before the page's own scripts.
    // Adding is asynchronous: navigate only after gestore has been called, or the first document
    // may load without the script. Documents already open are not affected.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* gestore) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id_script) = 0;
    // Runs once in the current top-level document and does not survive a navigation. If the script
    // must be there in each new page, use AddScriptToExecuteOnDocumentCreated.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* gestore) = 0;
    // The image is written to flusso asynchronously, so the stream must stay alive and unread
    // until gestore is called.
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT formato, IStream* flusso,
                   ICoreWebView2CapturePreviewCompletedHandler* gestore) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The page receives the parsed value, so json must be valid JSON; a plain word without quotes
    // is not. PostWebMessageAsString is the one that takes arbitrary text and delivers it as a
    // string.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR testo) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken gettone) = 0;
    // parametri is a JSON object in text form, "{}" when the method needs none. The method's
    // result, also JSON, comes through gestore.
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR metodo, LPCWSTR parametri,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* gestore) = 0;
    // The process is shared by the webviews of one environment, so the same id can come from
    // several of them. It is no use for telling webviews apart.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* indietro) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* avanti) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR evento, ICoreWebView2DevToolsProtocolEventReceiver** ricevitore) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Register this before loading pages that may open windows; until then the runtime's default
    // applies and a popup window appears.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* gestore, EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* gestore,
                             EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_DocumentTitleChanged(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* titolo) = 0;
    // oggetto is passed by pointer and describes an automation object for scripts to call.
    // Whatever it exposes can be used by the page that is loaded at the time, so remove it before
    // navigating to a page that should not have it.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR nome, VARIANT* oggetto) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR nome) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    // The runtime only makes the element fill the webview's own area. Making the window cover the
    // screen, and restoring it later, is up to the host in this event.
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* gestore,
        EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* schermo_intero) = 0;
    // Needs at least one filter besides the handler. Both have to be in place before the
    // navigation whose requests they should see, because requests already sent are not raised
    // again.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* gestore,
                             EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_WebResourceRequested(EventRegistrationToken gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR indirizzo, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR indirizzo, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto) = 0;
    // Raised when a page calls window.close. Nothing closes on its own; the host decides whether
    // to close its window.
    virtual HRESULT STDMETHODCALLTYPE
    add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* gestore,
                             EventRegistrationToken* gettone) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_WindowCloseRequested(EventRegistrationToken gettone) = 0;
};

/// The methods that ICoreWebView2_2 to ICoreWebView2_21 add, which the host never
/// calls: 62 slots of the method table, declared as placeholders so that the slots
/// after them fall where the runtime has them (120 after IUnknown's three, of which
/// ICoreWebView2 has 58).
struct ICoreWebView2_21_ : ICoreWebView2 {
    // These begin at index 61, after IUnknown's 3 and the 58 methods of ICoreWebView2. The names
    // only number the slots: the runtime's real methods there have other signatures, so none of
    // these may be called.
    virtual HRESULT STDMETHODCALLTYPE non_usato_00() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_01() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_02() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_03() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_04() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_05() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_06() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_07() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_08() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_09() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_10() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_11() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_12() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_13() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_14() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_15() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_16() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_17() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_18() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_19() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_20() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_21() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_22() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_23() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_24() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_25() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_26() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_27() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_28() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_29() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_30() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_31() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_32() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_33() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_34() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_35() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_36() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_37() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_38() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_39() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_40() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_41() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_42() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_43() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_44() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_45() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_46() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_47() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_48() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_49() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_50() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_51() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_52() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_53() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_54() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_55() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_56() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_57() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_58() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_59() = 0;
    virtual HRESULT STDMETHODCALLTYPE non_usato_60() = 0;
    // The last placeholder is at index 61 + 61 = 122. One more or one fewer would make both
    // methods of ICoreWebView2_22 call a neighbouring slot with the wrong parameters, and the
    // compiler would not notice.
    virtual HRESULT STDMETHODCALLTYPE non_usato_61() = 0;
};

/// ICoreWebView2_22: resource filters that name the requests' sources. Unlike the
/// filter of ICoreWebView2, one for documents also covers the requests of frames of
/// other origins. Its first method sits at index 123 of the method table.
struct ICoreWebView2_22 : ICoreWebView2_21_ {
    // sorgenti is a combination of the flag values, so one call can cover documents and workers
    // together. The three parameters together identify the filter.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        const LPCWSTR indirizzo, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto,
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sorgenti) = 0;
    // Pass the same address, context and sources as when the filter was added; the plain
    // RemoveWebResourceRequestedFilter has no parameter for the sources.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        const LPCWSTR indirizzo, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contesto,
        const COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sorgenti) = 0;
};

// ------------------------------------------------------------------ event arguments

struct ICoreWebView2Deferral : IUnknown {
    // Ends the wait that GetDeferral began. It has to be called on every path, errors included: a
    // deferral that is never completed leaves the request or the new window pending. Set the
    // answer on the arguments first, because it is taken when this is called.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Everything the host needs to allow or refuse a navigation: where it goes, whether the user
// started it and whether it is a redirect.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* indirizzo) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* dall_utente) = 0;
    // A redirect raises the starting event again with the new address. A check on the address
    // therefore has to run each time, not just for the first address.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* rediretta) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** intestazioni) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* annulla) = 0;
    // TRUE stops the navigation. NavigationCompleted still follows, reporting no success, so code
    // that waits for that event is not left hanging.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL annulla) = 0;
    // The same number appears in the arguments of the content loading and completed events, which
    // is how the three are matched when one navigation replaces another. Redirects keep the number
    // of the navigation they belong to.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id_navigazione) = 0;
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    // TRUE when the document being loaded is the runtime's error page and not the requested one,
    // so the host should not treat it as its own content.
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* pagina_di_errore) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id_navigazione) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // FALSE goes with a reason in get_WebErrorStatus. Compare get_NavigationId with the latest one
    // started, since this may be the end of a navigation that has already been replaced.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* riuscita) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* errore) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id_navigazione) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* indirizzo) = 0;
    // Gives the page a webview supplied by the host, so that the opener keeps its link to the new
    // window. It should be a fresh webview that has not been navigated, since the runtime loads
    // the requested address into it.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* nuova) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** nuova) = 0;
    // TRUE with no new window set means that the host has dealt with the request, for example by
    // opening the address elsewhere, and no popup appears.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL gestito) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* gestito) = 0;
    // Separates a click from a window that a script opened on its own, which lets a host block the
    // second kind.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* dall_utente) = 0;
    // Making a webview is asynchronous and cannot finish inside Invoke. Take the deferral, create
    // the webview, call put_NewWindow and put_Handled from the completion handler, and then
    // complete the deferral.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** differimento) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** valore) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // The only method declared, at index 3. Interfaces that add further details derive from this
    // one and have their own identifiers.
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* valore) = 0;
};

/// `get_Source` is the URL of the top-level document that posted the message.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* valore) = 0;
    // Works for any message. A page that posts the string ok gives "ok" with quotes here and ok
    // without them from TryGetWebMessageAsString; a posted object such as {a: 1} gives {"a":1}
    // here and makes the other method fail.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* valore) = 0;
    // Failure is an ordinary outcome that says the message was not a string, so the HRESULT must
    // be tested before the text is used.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* valore) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* tipo) = 0;
    // A virtual key code such as VK_F5, without modifiers. Whether Ctrl or Shift is down has to be
    // asked of Windows separately, for example with GetKeyState.
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* tasto) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* stato_fisico) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* gestito) = 0;
    // TRUE keeps the key from the browser and the page, so set it only for shortcuts that the host
    // really consumed. It has to be set before Invoke returns, as these arguments have no
    // deferral.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL gestito) = 0;
};

// ------------------------------------------------------------------ resource requests

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
    // Both texts are new allocations that the caller frees. Call this only while
    // get_HasCurrentHeader says TRUE.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* nome, LPWSTR* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* presente) = 0;
    // Moves on and reports whether there is another header. The loop is therefore test, read,
    // move: an empty collection already fails the first test and is never read.
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* altro) = 0;
};

// The order of the methods differs from the response headers: GetHeader is at index 3 here and at
// index 5 there. The two types must not be cast to one another, although several methods share
// names and signatures.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR nome, LPWSTR* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR nome, ICoreWebView2HttpHeadersCollectionIterator** valore) = 0;
    // Lets the caller tell an absent header from one whose value is empty before it asks for the
    // value.
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR nome, BOOL* valore) = 0;
    // Replaces the value if the header exists, whereas the response's AppendHeader adds another
    // line.
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR nome, LPCWSTR valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR nome) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** valore) = 0;
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
    // Adds a line and leaves those of the same name in place, as repeated headers such as
    // Set-Cookie need. Calling it twice for a header that should occur once therefore sends it
    // twice.
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR nome, LPCWSTR valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR nome, BOOL* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR nome, LPWSTR* valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR nome, ICoreWebView2HttpHeadersCollectionIterator** valore) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** valore) = 0;
};

// The request as the page made it. It can also be changed: without a response from the host, the
// request goes on with the new address, method, body or headers.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* indirizzo) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR indirizzo) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* metodo) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR metodo) = 0;
    // The returned stream carries a reference for the caller to release. Reading moves its
    // position, so a body that has been read has to be rewound before the request goes on.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** contenuto) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* contenuto) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpRequestHeaders** intestazioni) = 0;
};

// Normally obtained from CreateWebResourceResponse and handed over with put_Response.
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** contenuto) = 0;
    // The runtime reads the stream after the handler has returned, so the memory or file behind it
    // has to live as long as the stream does, not just as long as the call.
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* contenuto) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_Headers(ICoreWebView2HttpResponseHeaders** intestazioni) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* stato) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int stato) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* motivo) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR motivo) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** richiesta) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** risposta) = 0;
    // Answers the request with the host's own content, and it does not go to the network. If no
    // response is set, the request continues as usual.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* risposta) = 0;
    // Needed when the content is not ready inside Invoke. Keep a reference to these arguments
    // along with the deferral, call put_Response when the data has come, and then Complete.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** differimento) = 0;
    // The kind of this one request, so it names a concrete context; ALL is meant for filters.
    virtual HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* contesto) = 0;
};

// ------------------------------------------------------------------ identifiers by type

/// The identifier of an interface declared above, for generic QueryInterface code.
template <typename I>
inline constexpr const IID* iid_di = nullptr;

// Joins the name to the prefix, so ICoreWebView2Settings produces iid_di<ICoreWebView2Settings> =
// &IID_ICoreWebView2Settings, and a misspelt name fails to compile. The specialisation repeats
// inline constexpr because it does not inherit that from the primary template; without inline,
// including this header in two source files would define it twice.
#define LUMORA_WEBVIEW2_IID(I) \
    template <>                \
    inline constexpr const IID* iid_di<I> = &IID_##I;

// A type without a line here still compiles, but iid_di gives a null pointer for it, which generic
// code would then dereference. A new interface therefore needs its identifier, its declaration and
// a line in this list. The two placeholder types have none, since no object answers to them.
LUMORA_WEBVIEW2_IID(ICoreWebView2)
LUMORA_WEBVIEW2_IID(ICoreWebView2_22)
LUMORA_WEBVIEW2_IID(ICoreWebView2Environment5)
LUMORA_WEBVIEW2_IID(ICoreWebView2BrowserProcessExitedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2BrowserProcessExitedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2Settings)
LUMORA_WEBVIEW2_IID(ICoreWebView2Controller)
LUMORA_WEBVIEW2_IID(ICoreWebView2Controller2)
LUMORA_WEBVIEW2_IID(ICoreWebView2Environment)
LUMORA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions)
LUMORA_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions4)
LUMORA_WEBVIEW2_IID(ICoreWebView2CustomSchemeRegistration)
LUMORA_WEBVIEW2_IID(ICoreWebView2Deferral)
LUMORA_WEBVIEW2_IID(ICoreWebView2HttpHeadersCollectionIterator)
LUMORA_WEBVIEW2_IID(ICoreWebView2HttpRequestHeaders)
LUMORA_WEBVIEW2_IID(ICoreWebView2HttpResponseHeaders)
LUMORA_WEBVIEW2_IID(ICoreWebView2WebResourceRequest)
LUMORA_WEBVIEW2_IID(ICoreWebView2WebResourceResponse)
LUMORA_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventArgs)
LUMORA_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2DocumentTitleChangedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2ContainsFullScreenElementChangedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler)
LUMORA_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler)

#undef LUMORA_WEBVIEW2_IID

// ------------------------------------------------------------------ entry points

/// WebView2Loader.dll's documented export.
using CreateCoreWebView2EnvironmentWithOptions_t = HRESULT(STDAPICALLTYPE*)(
    PCWSTR cartella_browser, PCWSTR cartella_dati, ICoreWebView2EnvironmentOptions* opzioni,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* gestore);

/// The runtime's own EmbeddedBrowserWebView.dll export that loaders call: a flag that
/// loaders pass as true, the kind of runtime (0 an installed one, 1 a fixed folder),
/// the user data folder, the options and the completion handler.
using CreateWebViewEnvironmentWithOptionsInternal_t = HRESULT(STDAPICALLTYPE*)(
    bool da_caricatore, int tipo_runtime, PCWSTR cartella_dati, IUnknown* opzioni,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* gestore);

}  // namespace lumora::shell::win32::webview2
