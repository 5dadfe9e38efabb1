#!/usr/bin/env python3
"""Writes the icon files of the Windows icon tests and the resource script that
compiles them into the test program.

  icona_alfa.ico      32 x 32, 32 bits with alpha        -> group 32512 (the application icon)
  icona_maschera.ico  32 x 32, 24 bits, alpha in the mask -> group 101
  icona_mono.ico      32 x 32, 1 bit (monochrome)         -> group 102

The pixel rules here are the ones the tests check (tests/win32_gui/test_icona.cpp).
"""
import struct
import sys
from pathlib import Path

LATO = 32


def alfa_colore(x, y):
    """R, G, B, A of the alpha icon's pixel (x, y), y counted from the top."""
    a = 0 if (x + y) % 4 == 0 else 64 + x * 4
    return 200, y * 8, x * 8, a


def colore_maschera(x, y):
    """R, G, B of the mask icon's pixel, and True where the mask makes it transparent."""
    return x * 8, 100, y * 8, (x < 8 or y >= 24)


def riga_maschera(bits):
    """One row of a 1-bit bitmap, padded to 32 bits."""
    byte = bytearray((LATO + 31) // 32 * 4)
    for x, b in enumerate(bits):
        if b:
            byte[x // 8] |= 0x80 >> (x % 8)
    return bytes(byte)


def intestazione(bit, colori=0):
    dimensione_colori = LATO * ((LATO * bit + 31) // 32 * 4)
    dimensione_maschera = LATO * ((LATO + 31) // 32 * 4)
    return struct.pack("<IiiHHIIiiII", 40, LATO, LATO * 2, 1, bit, 0,
                       dimensione_colori + dimensione_maschera, 0, 0, colori, 0)


def immagine_alfa():
    dati = bytearray(intestazione(32))
    for y in reversed(range(LATO)):
        for x in range(LATO):
            r, g, b, a = alfa_colore(x, y)
            dati += bytes((b, g, r, a))
    for y in reversed(range(LATO)):
        dati += riga_maschera([False] * LATO)
    return bytes(dati)


def immagine_maschera():
    dati = bytearray(intestazione(24))
    for y in reversed(range(LATO)):
        riga = bytearray()
        for x in range(LATO):
            r, g, b, _ = colore_maschera(x, y)
            riga += bytes((b, g, r))
        while len(riga) % 4:
            riga.append(0)
        dati += riga
    for y in reversed(range(LATO)):
        dati += riga_maschera([colore_maschera(x, y)[3] for x in range(LATO)])
    return bytes(dati)


def immagine_mono():
    dati = bytearray(intestazione(1, colori=2))
    dati += bytes((0, 0, 0, 0, 255, 255, 255, 0))  # palette: black, white
    for y in reversed(range(LATO)):
        dati += riga_maschera([(x // 4 + y // 4) % 2 == 0 for x in range(LATO)])
    for y in reversed(range(LATO)):
        dati += riga_maschera([x >= 16 for x in range(LATO)])
    return bytes(dati)


def file_ico(immagine, bit, colori=0):
    testa = struct.pack("<HHH", 0, 1, 1)
    voce = struct.pack("<BBBBHHII", LATO, LATO, colori, 0, 1, bit, len(immagine), 6 + 16)
    return testa + voce + immagine


def main():
    uscita = Path(sys.argv[1])
    uscita.mkdir(parents=True, exist_ok=True)
    (uscita / "icona_alfa.ico").write_bytes(file_ico(immagine_alfa(), 32))
    (uscita / "icona_maschera.ico").write_bytes(file_ico(immagine_maschera(), 24))
    (uscita / "icona_mono.ico").write_bytes(file_ico(immagine_mono(), 1, colori=2))
    (uscita / "icone_prova.rc").write_text(
        '32512 ICON "icona_alfa.ico"\n'
        '101 ICON "icona_maschera.ico"\n'
        '102 ICON "icona_mono.ico"\n')


if __name__ == "__main__":
    main()
