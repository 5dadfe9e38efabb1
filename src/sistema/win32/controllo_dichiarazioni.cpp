// Checks, at compile time, the Windows Runtime declarations of winrt.hpp that are
// written by hand against what mingw-w64 declares independently: identifiers,
// enumeration values and structure layouts. The identifiers of generic interfaces
// instantiated with concrete types are derived here from their type signature with
// the runtime's documented rule (a name-based UUID, version 5, SHA-1), and the rule
// itself is first checked against the instances whose identifiers mingw-w64 declares.
// A difference fails the build. The order of the method slots is checked at run time
// (tests/win32_winrt), by calling our objects through mingw-w64's interfaces.
// Nothing here runs: the translation unit only holds static_asserts.

#include <windows.h>
// After windows.h, which they build on.
#include <asyncinfo.h>
#include <eventtoken.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "guid_istanze_mingw.hpp"
#include "sistema/win32/winrt.hpp"

namespace lumora::sistema::winrt {
namespace {

constexpr bool uguali(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// ------------------------------------------------------------------ SHA-1 (FIPS 180-4)

using Impronta = std::array<std::uint8_t, 20>;

constexpr std::uint32_t ruota(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

/// The SHA-1 of `prefisso` (16 bytes) followed by `testo`.
constexpr Impronta sha1(const std::array<std::uint8_t, 16>& prefisso, std::string_view testo) {
    const std::size_t lunghezza = prefisso.size() + testo.size();
    const std::size_t blocchi = (lunghezza + 8) / 64 + 1;
    auto byte = [&](std::size_t i) -> std::uint8_t {
        if (i < prefisso.size()) return prefisso[i];
        if (i < lunghezza) return static_cast<std::uint8_t>(testo[i - prefisso.size()]);
        if (i == lunghezza) return 0x80;
        const std::size_t fine = blocchi * 64;
        if (i >= fine - 8) {
            const std::uint64_t bit = static_cast<std::uint64_t>(lunghezza) * 8;
            return static_cast<std::uint8_t>(bit >> (8 * (fine - 1 - i)));
        }
        return 0;
    };
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (std::size_t b = 0; b < blocchi; ++b) {
        std::uint32_t w[80] = {};
        for (int t = 0; t < 16; ++t) {
            for (int k = 0; k < 4; ++k)
                w[t] = (w[t] << 8) | byte(b * 64 + static_cast<std::size_t>(t * 4 + k));
        }
        for (int t = 16; t < 80; ++t) w[t] = ruota(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        std::uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            std::uint32_t f = 0, k = 0;
            if (t < 20) {
                f = (bb & c) | (~bb & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = bb ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (bb & c) | (bb & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = bb ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t temp = ruota(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = ruota(bb, 30);
            bb = a;
            a = temp;
        }
        h[0] += a;
        h[1] += bb;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    Impronta uscita{};
    for (int i = 0; i < 20; ++i)
        uscita[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return uscita;
}

// ------------------------------------------------------------------ identifiers of instances

/// The namespace of the identifiers of parameterised interfaces.
constexpr std::array<std::uint8_t, 16> SPAZIO_PINTERFACE = {
    0x11, 0xF4, 0x7A, 0xD5, 0x7B, 0x73, 0x42, 0xC0, 0xAB, 0xAE, 0x87, 0x8B, 0x1E, 0x16, 0xAD, 0xEE};

/// The identifier of an instance of a generic interface, from its type signature.
constexpr GUID da_firma(std::string_view firma) {
    const Impronta h = sha1(SPAZIO_PINTERFACE, firma);
    GUID g{};
    g.Data1 = (static_cast<std::uint32_t>(h[0]) << 24) | (static_cast<std::uint32_t>(h[1]) << 16) |
              (static_cast<std::uint32_t>(h[2]) << 8) | h[3];
    g.Data2 = static_cast<std::uint16_t>((h[4] << 8) | h[5]);
    g.Data3 = static_cast<std::uint16_t>((((h[6] << 8) | h[7]) & 0x0FFF) | 0x5000);
    g.Data4[0] = static_cast<std::uint8_t>((h[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i) g.Data4[i] = h[8 + i];
    return g;
}

// The generic interfaces' own identifiers in the signatures:
//   IAsyncOperation`1                 {9fc2b0bb-e446-44e2-aa61-9cab8f636af2}
//   AsyncOperationCompletedHandler`1  {fcdcf02c-e5d8-4478-915a-4d90b74b83a5}
//   IVectorView`1                     {bbe1fa4c-b0e3-4583-baef-1f1b2e483e56}
//   TypedEventHandler`2               {9de1c534-6ae1-11e0-84e1-18a905bcc53f}
// The rule and those identifiers, against the instances mingw-w64 declares. (Its
// IVectorView<HSTRING>, fca5679c-..., does not follow the rule, which gives
// 2f13c006-a03a-5f69-b090-75a43e33423e: it is left out.)
static_assert(uguali(da_firma("pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};b1)"),
                     MINGW_IID___FIAsyncOperationCompletedHandler_1_boolean));
static_assert(uguali(da_firma("pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};b1)"),
                     MINGW_IID___FIAsyncOperation_1_boolean));

// Ours, from the signatures of the instances the client uses. The runtime classes'
// default interfaces in them are those declared in winrt.hpp (toast, start-up task)
// and IStorePackageUpdate {140fa150-3cbf-4a35-b91f-48271c31b072}.
static_assert(uguali(
    da_firma(
        "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
        "rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80});"
        "cinterface(IInspectable))"),
    IID_GESTORE_ATTIVAZIONE_TOAST));
static_assert(
    uguali(IID_TOAST_NOTIFICATION,
           {0x997E2675, 0x059E, 0x4E60, {0x8B, 0x06, 0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80}}));
static_assert(uguali(
    da_firma(
        "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
        "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};"
        "rc(Windows.Services.Store.StorePackageUpdate;{140fa150-3cbf-4a35-b91f-48271c31b072})))"),
    IID_COMPLETAMENTO_AGGIORNAMENTI_STORE));
static_assert(uguali(
    da_firma("pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
             "rc(Windows.ApplicationModel.StartupTask;{f75c23c8-b5f2-4f6c-88dd-36cb1d599d17}))"),
    IID_COMPLETAMENTO_STARTUP_TASK));
static_assert(
    uguali(IID_STARTUP_TASK,
           {0xF75C23C8, 0xB5F2, 0x4F6C, {0x88, 0xDD, 0x36, 0xCB, 0x1D, 0x59, 0x9D, 0x17}}));
static_assert(uguali(da_firma("pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
                              "enum(Windows.ApplicationModel.StartupTaskState;i4))"),
                     IID_COMPLETAMENTO_STARTUP_TASK_STATE));

// ------------------------------------------------------------------ asynchronous operations

static_assert(uguali(IID_ASYNC_INFO, __uuidof(::IAsyncInfo)));
static_assert(static_cast<int>(AsyncStatus::Started) == ::Started);
static_assert(static_cast<int>(AsyncStatus::Completed) == ::Completed);
static_assert(static_cast<int>(AsyncStatus::Canceled) == ::Canceled);
static_assert(static_cast<int>(AsyncStatus::Error) == ::Error);
static_assert(sizeof(AsyncStatus) == sizeof(::AsyncStatus));

// ------------------------------------------------------------------ base types taken from
// mingw-w64

// winrt.hpp takes these from mingw-w64 itself; the checks keep it so.
static_assert(std::is_same_v<HSTRING, ::HSTRING>);
static_assert(std::is_same_v<IInspectable, ::IInspectable>);
static_assert(std::is_same_v<IActivationFactory, ::IActivationFactory>);
static_assert(std::is_same_v<EventRegistrationToken, ::EventRegistrationToken>);
static_assert(sizeof(EventRegistrationToken) == 8);

}  // namespace
}  // namespace lumora::sistema::winrt
