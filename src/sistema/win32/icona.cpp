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
    info.bmiHeader.biHeight = -altezza;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixel(static_cast<std::size_t>(larghezza) *
                                    static_cast<std::size_t>(altezza) * 4);
    const int righe = GetDIBits(contesto, bitmap, 0, static_cast<UINT>(altezza), pixel.data(),
                                &info, DIB_RGB_COLORS);
    if (righe < altezza) return std::nullopt;
    return pixel;
}

}  // namespace

std::optional<util::ImmagineRgba> icona_da_risorsa(std::uintptr_t modulo, std::uint16_t id) {
    int larghezza = GetSystemMetrics(SM_CXICON);
    int altezza = GetSystemMetrics(SM_CYICON);
    if (larghezza <= 0) larghezza = 32;
    if (altezza <= 0) altezza = 32;

    HMODULE istanza = modulo != 0 ? reinterpret_cast<HMODULE>(modulo) : GetModuleHandleW(nullptr);
    if (istanza == nullptr) return std::nullopt;
    HICON icona = static_cast<HICON>(
        LoadImageW(istanza, MAKEINTRESOURCEW(id), IMAGE_ICON, larghezza, altezza, LR_DEFAULTCOLOR));
    if (icona == nullptr) return std::nullopt;

    ICONINFO info{};
    if (!GetIconInfo(icona, &info)) {
        DestroyIcon(icona);
        return std::nullopt;
    }
    std::optional<util::ImmagineRgba> risultato;
    // A monochrome icon has no colour bitmap: not supported.
    if (info.hbmColor != nullptr) {
        HDC contesto = CreateCompatibleDC(nullptr);
        if (contesto != nullptr) {
            auto colore = leggi_bitmap(contesto, info.hbmColor, larghezza, altezza);
            bool letta = colore.has_value();
            if (letta) {
                auto& pixel = *colore;
                bool senza_alfa = true;
                for (std::size_t i = 3; i < pixel.size(); i += 4) {
                    if (pixel[i] != 0) {
                        senza_alfa = false;
                        break;
                    }
                }
                if (senza_alfa) {
                    const auto maschera =
                        info.hbmMask != nullptr
                            ? leggi_bitmap(contesto, info.hbmMask, larghezza, altezza)
                            : std::nullopt;
                    if (maschera) {
                        const std::size_t n = std::min(pixel.size(), maschera->size()) / 4;
                        for (std::size_t k = 0; k < n; ++k)
                            pixel[k * 4 + 3] = (*maschera)[k * 4] == 0 ? 255 : 0;
                    } else {
                        letta = false;
                    }
                }
                if (letta) {
                    for (std::size_t i = 0; i + 3 < pixel.size(); i += 4)
                        std::swap(pixel[i], pixel[i + 2]);
                    util::ImmagineRgba immagine;
                    immagine.larghezza = static_cast<std::uint32_t>(larghezza);
                    immagine.altezza = static_cast<std::uint32_t>(altezza);
                    immagine.pixel = std::move(pixel);
                    risultato = std::move(immagine);
                }
            }
            DeleteDC(contesto);
        }
    }
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    DestroyIcon(icona);
    return risultato;
}

std::optional<util::ImmagineRgba> icona_predefinita() {
    return icona_da_risorsa(0, ID_ICONA_APPLICAZIONE);
}

}  // namespace lumora::sistema
