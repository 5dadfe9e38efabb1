#pragma once
// RGBA images as Win32 icons: the one conversion every icon the program draws goes
// through (window, notification area, balloon, taskbar buttons).

#include "sistema/win32/maniglia_win.hpp"
#include "util/immagine.hpp"

namespace lumora::sistema::win32 {

/// The largest side of an image made into an icon.
inline constexpr std::uint32_t LATO_MASSIMO_ICONA = 1024;

/// `immagine` (straight alpha, rows top to bottom) as an icon with an alpha channel
/// and an all-zero mask; when `lato` is positive and differs from the image's size,
/// scaled by GDI to `lato` x `lato`. None when the image is empty, has a side over
/// LATO_MASSIMO_ICONA, or its pixels do not match its size, or GDI refuses it.
Icona icona_da_rgba(const util::ImmagineRgba& immagine, int lato = 0);

}  // namespace lumora::sistema::win32
