// The default window icon on Linux: icons/32x32.png, embedded into the program when
// it is built, decoded with gdk-pixbuf.

#include "sistema/icona.hpp"

#include <cstddef>
#include <cstdint>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "util/risorsa.hpp"

namespace lumora::sistema {

namespace incorporato {
extern const unsigned char ICONA_32_PNG[];
extern const std::size_t ICONA_32_PNG_DIMENSIONE;
}  // namespace incorporato

namespace {

constexpr int LATO = 32;

/// Owns one GObject reference.
template <typename T>
using Rif = util::Risorsa<util::TrattiFunzione<T*, g_object_unref>>;

}  // namespace

std::optional<util::ImmagineRgba> icona_predefinita() {
    Rif<GdkPixbufLoader> lettore(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (lettore.get() == nullptr) return std::nullopt;
    const bool scritto = gdk_pixbuf_loader_write(lettore.get(), incorporato::ICONA_32_PNG,
                                                 incorporato::ICONA_32_PNG_DIMENSIONE, nullptr);
    // Closed in every case, so the loader does not complain at finalisation.
    const bool chiuso = gdk_pixbuf_loader_close(lettore.get(), nullptr);
    if (!scritto || !chiuso) return std::nullopt;
    GdkPixbuf* letto = gdk_pixbuf_loader_get_pixbuf(lettore.get());  // owned by the loader
    if (letto == nullptr || gdk_pixbuf_get_colorspace(letto) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(letto) != 8)
        return std::nullopt;

    // Four channels, 32 x 32: gdk-pixbuf keeps straight (not premultiplied) alpha.
    Rif<GdkPixbuf> immagine(gdk_pixbuf_add_alpha(letto, FALSE, 0, 0, 0));
    if (immagine.get() == nullptr) return std::nullopt;
    if (gdk_pixbuf_get_width(immagine.get()) != LATO ||
        gdk_pixbuf_get_height(immagine.get()) != LATO) {
        immagine.reimposta(
            gdk_pixbuf_scale_simple(immagine.get(), LATO, LATO, GDK_INTERP_BILINEAR));
        if (immagine.get() == nullptr) return std::nullopt;
    }
    if (gdk_pixbuf_get_n_channels(immagine.get()) != 4 || !gdk_pixbuf_get_has_alpha(immagine.get()))
        return std::nullopt;

    const int passo = gdk_pixbuf_get_rowstride(immagine.get());
    const guint8* pixel = gdk_pixbuf_read_pixels(immagine.get());
    if (pixel == nullptr || passo < LATO * 4) return std::nullopt;

    util::ImmagineRgba icona;
    icona.larghezza = LATO;
    icona.altezza = LATO;
    icona.pixel.reserve(static_cast<std::size_t>(LATO) * LATO * 4);
    for (int riga = 0; riga < LATO; ++riga) {
        const guint8* inizio = pixel + static_cast<std::ptrdiff_t>(riga) * passo;
        icona.pixel.insert(icona.pixel.end(), inizio, inizio + LATO * 4);
    }
    return icona;
}

}  // namespace lumora::sistema
