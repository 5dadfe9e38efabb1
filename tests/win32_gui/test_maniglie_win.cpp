// The owners of Win32 handles against the real objects (kernel, registry, USER and
// GDI, under Wine): each gives its handle back exactly when its ownership ends, never
// through a moved-from or ceded owner; and the one conversion of RGBA images into
// icons, read back through GDI.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sistema/win32/icona_win.hpp"
#include "sistema/win32/maniglia_win.hpp"

namespace lumora {
namespace {

using namespace sistema::win32;

/// Runs the ownership checks on `P`: `crea` makes a new object, `viva` tells whether a
/// handle still names one. No object is made between a free and its check, so a
/// handle value the system hands out again cannot hide a fault.
template <typename P>
void verifica_proprietario(const std::function<typename P::Tipo()>& crea,
                           const std::function<bool(typename P::Tipo)>& viva) {
    using Tipo = typename P::Tipo;
    // Kept outside the blocks so that the raw value can still be probed after its owner has been
    // destroyed.
    Tipo h{};
    {
        const P p(crea());
        // A failed ASSERT returns from this function only, so the calling test goes on with its
        // next kind of handle.
        ASSERT_TRUE(p);
        h = p.get();
        EXPECT_TRUE(viva(h));
    }
    EXPECT_FALSE(viva(h)) << "the owner's end gives it back";

    {
        P a(crea());
        h = a.get();
        {
            // At the end of this inner block c is destroyed first and closes h, then the emptied
            // b. The outer a is empty as well, so h must already be dead before a goes out of
            // scope.
            P b(std::move(a));
            EXPECT_FALSE(a);
            EXPECT_EQ(b.get(), h);
            P c(crea());
            const Tipo altra = c.get();
            // c holds a live handle of its own here, so the assignment has two duties: release
            // altra and take h over from b without closing it.
            c = std::move(b);
            EXPECT_FALSE(viva(altra)) << "a move into an owner gives back what it held";
            EXPECT_FALSE(b);
            EXPECT_TRUE(viva(h));
        }
        EXPECT_FALSE(viva(h)) << "the last owner gave it back";
    }

    Tipo ceduta{};
    {
        P p(crea());
        const Tipo prima = p.get();
        // Made while prima is still open, so the two values differ and the check on prima cannot
        // be answered by the new object.
        const Tipo seconda = crea();
        p.reimposta(seconda);
        EXPECT_FALSE(viva(prima)) << "reimposta gives back the held handle";
        EXPECT_TRUE(viva(seconda));
        ceduta = p.cedi();
        EXPECT_EQ(ceduta, seconda);
        EXPECT_FALSE(p);
    }
    // p has gone out of scope by now, so this shows that its destructor left the ceded handle
    // alone. The next line adopts it again, which also keeps the object from leaking.
    EXPECT_TRUE(viva(ceduta)) << "a ceded handle is the caller's";
    { const P ripresa(ceduta); }
    EXPECT_FALSE(viva(ceduta));

    {
        P p(crea());
        const Tipo prima = p.get();
        // The address comes from a call that has already emptied the owner. A new object is
        // written through it only after the check on prima, because the system may reuse the same
        // value.
        Tipo* posto = p.indirizzo();
        EXPECT_FALSE(viva(prima)) << "an out-parameter's owner is emptied first";
        *posto = crea();
        h = p.get();
        EXPECT_TRUE(viva(h));
        // Without an argument the owner releases its handle and stays empty, so its destructor has
        // nothing left to close.
        p.reimposta();
        EXPECT_FALSE(viva(h));
        EXPECT_FALSE(p);
    }
}

/// The colour bitmap of an icon as 32-bit pixels (blue, green, red, alpha), rows top
/// to bottom, and its size.
struct ColoreIcona {
    int larghezza = 0;
    int altezza = 0;
    std::vector<std::uint8_t> pixel;
};

// Also serves as the liveness probe for icons: a handle that GetIconInfo rejects gives a width of
// 0. If only the pixel read fails, the size is kept and pixel is empty.
ColoreIcona leggi_icona(HICON icona) {
    ICONINFO info{};
    if (!GetIconInfo(icona, &info)) return {};
    // GetIconInfo creates new bitmaps that the caller must delete. The mask is never read, but it
    // needs an owner too, even on the early return for an icon without a colour bitmap.
    const OggettoGdi<HBITMAP> colore(info.hbmColor);
    const OggettoGdi<HBITMAP> maschera(info.hbmMask);
    BITMAP bitmap{};
    if (!colore || GetObjectW(colore.get(), sizeof(bitmap), &bitmap) == 0) return {};
    ColoreIcona letta{bitmap.bmWidth, bitmap.bmHeight, {}};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = letta.larghezza;
    // A negative height asks GDI for rows from top to bottom; a positive one would deliver the
    // bottom row first and break the comparison with the source pixels.
    bi.bmiHeader.biHeight = -letta.altezza;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels are always a multiple of four bytes, so there is no padding: 3 by 2
    // pixels take 24 bytes.
    letta.pixel.resize(static_cast<std::size_t>(letta.larghezza) * letta.altezza * 4);
    const ContestoMemoria dc(CreateCompatibleDC(nullptr));
    // The result is the number of rows copied, so a partial read counts as a failure too.
    if (GetDIBits(dc.get(), colore.get(), 0, static_cast<UINT>(letta.altezza), letta.pixel.data(),
                  &bi, DIB_RGB_COLORS) != letta.altezza)
        letta.pixel.clear();
    return letta;
}

// Red and alpha change with the pixel index, so misplaced pixels show up. Pixel 0 is 10, 20, 250,
// 15 and pixel 5 is 15, 20, 250, 215. In larger images the values wrap at 256: pixel 7 has alpha
// 295 - 256 = 39.
util::ImmagineRgba immagine(std::uint32_t l, std::uint32_t a) {
    util::ImmagineRgba i{l, a, {}};
    for (std::uint32_t k = 0; k < l * a; ++k)
        i.pixel.insert(i.pixel.end(), {static_cast<std::uint8_t>(10 + k), 20, 250,
                                       static_cast<std::uint8_t>(40 * k + 15)});
    return i;
}

TEST(ManiglieWin32, OgniProprietarioRestituisceUnaVoltaSola) {
    {
        SCOPED_TRACE("kernel object");
        // The event has no name, so each call makes a separate object. GetHandleInformation fails
        // once the handle is closed.
        verifica_proprietario<Maniglia>([] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); },
                                        [](HANDLE h) {
                                            DWORD opzioni = 0;
                                            return GetHandleInformation(h, &opzioni) != FALSE;
                                        });
    }
    {
        SCOPED_TRACE("registry key");
        // Opening a subkey gives a real handle that must be closed, unlike the predefined
        // HKEY_CURRENT_USER. If opening fails, the null result stops the checks at their first
        // ASSERT.
        verifica_proprietario<ChiaveRegistro>(
            [] {
                HKEY chiave = nullptr;
                return RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &chiave) ==
                               ERROR_SUCCESS
                           ? chiave
                           : nullptr;
            },
            [](HKEY h) {
                DWORD sottochiavi = 0;
                return RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &sottochiavi, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr) == ERROR_SUCCESS;
            });
    }
    {
        SCOPED_TRACE("icon");
        // cedi takes the handle out of the temporary Icona, which would otherwise destroy it at
        // the end of the expression.
        verifica_proprietario<Icona>([] { return icona_da_rgba(immagine(4, 4)).cedi(); },
                                     [](HICON h) { return leggi_icona(h).larghezza == 4; });
    }
    {
        SCOPED_TRACE("GDI object");
        // GetObjectType returns 0 for a deleted handle, so the comparison tests both existence and
        // kind.
        verifica_proprietario<OggettoGdi<HBITMAP>>(
            [] { return CreateBitmap(4, 4, 1, 32, nullptr); },
            [](HBITMAP h) { return GetObjectType(h) == OBJ_BITMAP; });
    }
    {
        SCOPED_TRACE("memory device context");
        verifica_proprietario<ContestoMemoria>([] { return CreateCompatibleDC(nullptr); },
                                               [](HDC h) { return GetObjectType(h) == OBJ_MEMDC; });
    }
}

TEST(IconaDaRgba, PixelEAlfaComeDati) {
    // Width and height differ so that swapping them would be noticed.
    const auto dati = immagine(3, 2);
    const Icona icona = icona_da_rgba(dati);
    ASSERT_TRUE(icona);
    const ColoreIcona letta = leggi_icona(icona.get());
    ASSERT_EQ(letta.larghezza, 3);
    ASSERT_EQ(letta.altezza, 2);
    ASSERT_EQ(letta.pixel.size(), dati.pixel.size());
    for (std::size_t i = 0; i < dati.pixel.size(); i += 4) {
        SCOPED_TRACE(i / 4);
        // GDI keeps blue first, so red and blue trade places: 10, 20, 250, 15 reads back as 250,
        // 20, 10, 15. Blue stays 250 despite the low alpha, so the colours are not premultiplied.
        EXPECT_EQ(letta.pixel[i + 0], dati.pixel[i + 2]);
        EXPECT_EQ(letta.pixel[i + 1], dati.pixel[i + 1]);
        EXPECT_EQ(letta.pixel[i + 2], dati.pixel[i + 0]);
        EXPECT_EQ(letta.pixel[i + 3], dati.pixel[i + 3]);
    }
}

TEST(IconaDaRgba, ScalataAlLatoChiesto) {
    const struct {
        std::uint32_t lato_immagine;
        int lato;
        // The cases cover shrinking, enlarging and an equal side; a side of 0 keeps the image's
        // own size, here 24.
        int atteso;
    } casi[] = {{32, 16, 16}, {16, 32, 32}, {24, 24, 24}, {24, 0, 24}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(testing::Message() << caso.lato_immagine << " -> " << caso.lato);
        const Icona icona =
            icona_da_rgba(immagine(caso.lato_immagine, caso.lato_immagine), caso.lato);
        ASSERT_TRUE(icona);
        const ColoreIcona letta = leggi_icona(icona.get());
        EXPECT_EQ(letta.larghezza, caso.atteso);
        EXPECT_EQ(letta.altezza, caso.atteso);
    }
}

TEST(IconaDaRgba, DimensioniSbagliateRifiutate) {
    util::ImmagineRgba corta = immagine(2, 2);
    corta.pixel.pop_back();
    util::ImmagineRgba lunga = immagine(2, 2);
    lunga.pixel.push_back(0);
    // A 2 by 2 image needs exactly 16 bytes; these cases include 15, 17 and 24.
    const util::ImmagineRgba casi[] = {
        {},                                            // empty
        {0, 4, {}},                                    // no width
        corta,                                         // a byte short
        lunga,                                         // a byte over
        {2, 2, std::vector<std::uint8_t>(2 * 3 * 4)},  // pixels of another size
        immagine(LATO_MASSIMO_ICONA + 1, 1),           // too wide
        immagine(1, LATO_MASSIMO_ICONA + 1),           // too tall
    };
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(icona_da_rgba(casi[i]));
        // Asking for a valid side does not rescue a bad image.
        EXPECT_FALSE(icona_da_rgba(casi[i], 16));
    }
    // The limit itself is still accepted; only one pixel more is refused.
    EXPECT_TRUE(icona_da_rgba(immagine(LATO_MASSIMO_ICONA, 1)));
}

}  // namespace
}  // namespace lumora
