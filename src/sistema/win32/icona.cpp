// The default window icon on Windows: the executable's application icon (group
// 32512) read through GDI.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sistema/icona.hpp"
#include "sistema/win32/icona_risorsa.hpp"
#include "sistema/win32/maniglia_win.hpp"

namespace lumora::sistema {

namespace {

constexpr std::uint16_t ID_ICONA_APPLICAZIONE = 32512;

/// Reads `bitmap` as 32-bit pixels, rows top to bottom; none when fewer than
/// `altezza` rows come back.
std::optional<std::vector<std::uint8_t>> leggi_bitmap(HDC contesto, HBITMAP bitmap, int larghezza,
                                                      int altezza) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = larghezza;
    // A negative height asks GDI for rows from top to bottom; a positive one would give the image
    // upside down.
    info.bmiHeader.biHeight = -altezza;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixel(static_cast<std::size_t>(larghezza) *
                                    static_cast<std::size_t>(altezza) * 4);
    // GDI converts whatever depth the bitmap has to the 32 bits asked for, so the one-bit mask can
    // be read by this function too.
    const int righe = GetDIBits(contesto, bitmap, 0, static_cast<UINT>(altezza), pixel.data(),
                                &info, DIB_RGB_COLORS);
    if (righe < altezza) return std::nullopt;
    return pixel;
}

}  // namespace

std::optional<util::ImmagineRgba> icona_da_risorsa(std::uintptr_t modulo, std::uint16_t id) {
    // The size requested from LoadImageW is also the size used to read the bitmaps and to describe
    // the result, so these two values must not change in between. The 32 covers a failed metric
    // query, which returns 0.
    int larghezza = GetSystemMetrics(SM_CXICON);
    int altezza = GetSystemMetrics(SM_CYICON);
    if (larghezza <= 0) larghezza = 32;
    if (altezza <= 0) altezza = 32;

    HMODULE istanza = modulo != 0 ? reinterpret_cast<HMODULE>(modulo) : GetModuleHandleW(nullptr);
    if (istanza == nullptr) return std::nullopt;
    const win32::Icona icona(static_cast<HICON>(LoadImageW(
        istanza, MAKEINTRESOURCEW(id), IMAGE_ICON, larghezza, altezza, LR_DEFAULTCOLOR)));
    if (!icona) return std::nullopt;

    ICONINFO info{};
    if (!GetIconInfo(icona.get(), &info)) return std::nullopt;
    // The caller of GetIconInfo owns both bitmaps.
    const win32::OggettoGdi<HBITMAP> bitmap_colore(info.hbmColor);
    const win32::OggettoGdi<HBITMAP> bitmap_maschera(info.hbmMask);
    // A monochrome icon has no colour bitmap: not supported.
    if (!bitmap_colore) return std::nullopt;
    const win32::ContestoMemoria contesto(CreateCompatibleDC(nullptr));
    if (!contesto) return std::nullopt;
    auto colore = leggi_bitmap(contesto.get(), bitmap_colore.get(), larghezza, altezza);
    if (!colore) return std::nullopt;
    auto& pixel = *colore;
    // Icons without an alpha channel come back with each fourth byte 0 and would look fully
    // transparent. One non-zero alpha is enough to keep the channel as it is.
    bool senza_alfa = true;
    for (std::size_t i = 3; i < pixel.size() && senza_alfa; i += 4) senza_alfa = pixel[i] == 0;
    if (senza_alfa) {
        if (!bitmap_maschera) return std::nullopt;
        const auto maschera =
            leggi_bitmap(contesto.get(), bitmap_maschera.get(), larghezza, altezza);
        if (!maschera) return std::nullopt;
        const std::size_t n = std::min(pixel.size(), maschera->size()) / 4;
        // In the expanded mask a 0 bit has become a black pixel and a 1 bit a white one, so the
        // first byte of each pixel tells them apart: 0 gives alpha 255, 255 gives alpha 0.
        for (std::size_t k = 0; k < n; ++k) pixel[k * 4 + 3] = (*maschera)[k * 4] == 0 ? 255 : 0;
    }
    // GDI stores B, G, R, A; swapping the first and third bytes gives R, G, B, A, so pure red 00
    // 00 FF FF becomes FF 00 00 FF.
    for (std::size_t i = 0; i + 3 < pixel.size(); i += 4) std::swap(pixel[i], pixel[i + 2]);
    util::ImmagineRgba immagine;
    immagine.larghezza = static_cast<std::uint32_t>(larghezza);
    immagine.altezza = static_cast<std::uint32_t>(altezza);
    immagine.pixel = std::move(pixel);
    return immagine;
}

std::optional<util::ImmagineRgba> icona_predefinita() {
    return icona_da_risorsa(0, ID_ICONA_APPLICAZIONE);
}

}  // namespace lumora::sistema
