/*
 * Turns RGBA pixels into a Win32 icon, scaled if asked. The pixels are checked against their
 * declared size, copied with swapped channels into a 32-bit DIB section, and joined with an empty
 * mask by CreateIconIndirect. The bitmaps are needed only until the icon exists, and their owners
 * release them on each way out.
 */
#include "sistema/win32/icona_win.hpp"

#include <cstddef>
#include <vector>

namespace lumora::sistema::win32 {

Icona icona_da_rgba(const util::ImmagineRgba& immagine, int lato) {
    const std::size_t w = immagine.larghezza;
    const std::size_t h = immagine.altezza;
    if (w == 0 || h == 0 || w > LATO_MASSIMO_ICONA || h > LATO_MASSIMO_ICONA ||
        immagine.pixel.size() != w * h * 4)
        return {};

    BITMAPV5HEADER testa{};
    testa.bV5Size = sizeof(testa);
    testa.bV5Width = static_cast<LONG>(w);
    testa.bV5Height = -static_cast<LONG>(h);  // rows top to bottom
    testa.bV5Planes = 1;
    testa.bV5BitCount = 32;
    testa.bV5Compression = BI_BITFIELDS;
    testa.bV5RedMask = 0x00FF0000;
    testa.bV5GreenMask = 0x0000FF00;
    testa.bV5BlueMask = 0x000000FF;
    testa.bV5AlphaMask = 0xFF000000;
    void* bit = nullptr;
    OggettoGdi<HBITMAP> colore;
    {
        const ContestoSchermo schermo(GetDC(nullptr));
        // The bitmap owns the memory that bit points to, so the pixels must be written while
        // colore is alive.
        colore.reimposta(CreateDIBSection(schermo.get(), reinterpret_cast<BITMAPINFO*>(&testa),
                                          DIB_RGB_COLORS, &bit, nullptr, 0));
    }
    if (!colore || bit == nullptr) return {};
    auto* destinazione = static_cast<std::uint8_t*>(bit);
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint8_t* p = &immagine.pixel[i * 4];
        // The masks above put blue in the lowest byte, so R, G, B, A is written as B, G, R, A.
        destinazione[i * 4 + 0] = p[2];
        destinazione[i * 4 + 1] = p[1];
        destinazione[i * 4 + 2] = p[0];
        destinazione[i * 4 + 3] = p[3];
    }
    // One bit per pixel, rows padded to 16 bits, all zero: the alpha channel decides.
    const std::vector<std::uint8_t> zeri((w + 15) / 16 * 2 * h, 0);
    const OggettoGdi<HBITMAP> maschera(
        CreateBitmap(static_cast<int>(w), static_cast<int>(h), 1, 1, zeri.data()));
    if (!maschera) return {};

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colore.get();
    info.hbmMask = maschera.get();
    // The icon holds copies of both bitmaps.
    Icona icona(CreateIconIndirect(&info));
    if (!icona || lato <= 0 ||
        (static_cast<std::size_t>(lato) == w && static_cast<std::size_t>(lato) == h))
        return icona;
    HICON scalata =
        static_cast<HICON>(CopyImage(icona.get(), IMAGE_ICON, lato, lato, LR_COPYFROMRESOURCE));
    // If the first copy fails, a plain copy stretches the icon just made. If that fails too, the
    // icon is returned at its original size.
    if (scalata == nullptr)
        scalata = static_cast<HICON>(CopyImage(icona.get(), IMAGE_ICON, lato, lato, 0));
    if (scalata != nullptr) icona.reimposta(scalata);
    return icona;
}

}  // namespace lumora::sistema::win32
