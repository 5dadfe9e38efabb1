#!/usr/bin/env python3
"""Writes the Unicode tables of the URL parser's domain processing as a C++
source (declared in util/tabelle_unicode.hpp), from the Unicode Character
Database files of the unicode-data and unicode-idna packages:

  idna/IdnaMappingTable.txt          IDNA mapping and status of every code point
  UnicodeData.txt                    canonical decompositions, combining classes,
                                     general category (marks)
  CompositionExclusions.txt          decompositions that NFC does not recompose
  extracted/DerivedBidiClass.txt     bidi classes (with the defaults of unassigned
                                     code points)
  extracted/DerivedJoiningType.txt   joining types (for the ZERO WIDTH NON-JOINER rule)

  genera_tabelle_unicode.py <unicode folder> <output .cpp>
"""

import os
import sys

MASSIMO = 0x10FFFF


def righe(percorso):
    with open(percorso, encoding="utf-8") as f:
        for riga in f:
            yield riga


def campi(riga):
    dati = riga.split("#", 1)[0].strip()
    if not dati:
        return None
    return [c.strip() for c in dati.split(";")]


def intervallo(testo):
    if ".." in testo:
        a, b = testo.split("..")
        return int(a, 16), int(b, 16)
    v = int(testo, 16)
    return v, v


# ---------------------------------------------------------------------------
# IDNA mapping table (UseSTD3ASCIIRules false: the STD3 statuses count as their
# base status; deviations are kept by nontransitional processing, so they are
# valid here).

STATI = {"valid": 0, "mapped": 1, "ignored": 2, "disallowed": 3}


def tabella_idna(cartella):
    voci = []
    versione = "?"
    for riga in righe(os.path.join(cartella, "idna", "IdnaMappingTable.txt")):
        if riga.startswith("# Version:"):
            versione = riga.split(":", 1)[1].strip()
        c = campi(riga)
        if not c:
            continue
        da, a = intervallo(c[0])
        stato = c[1]
        mappatura = []
        if stato in ("mapped", "disallowed_STD3_mapped"):
            mappatura = [int(x, 16) for x in c[2].split()]
            stato = "mapped"
        elif stato in ("valid", "disallowed_STD3_valid", "deviation"):
            stato = "valid"
        elif stato not in ("ignored", "disallowed"):
            raise SystemExit("unknown IDNA status: " + stato)
        voci.append((da, a, STATI[stato], tuple(mappatura)))
    voci.sort()
    # The table covers every code point once.
    atteso = 0
    for da, a, _, _ in voci:
        if da != atteso:
            raise SystemExit("IdnaMappingTable.txt has a gap or overlap at %04X" % da)
        atteso = a + 1
    if atteso != MASSIMO + 1:
        raise SystemExit("IdnaMappingTable.txt does not reach U+10FFFF")
    # Merge neighbours with the same status and no mapping.
    unite = []
    for voce in voci:
        if unite and not voce[3] and not unite[-1][3] and unite[-1][2] == voce[2]:
            unite[-1] = (unite[-1][0], voce[1], voce[2], ())
        else:
            unite.append(voce)
    return unite, versione


# ---------------------------------------------------------------------------
# UnicodeData.txt

def dati_unicode(cartella):
    scomposizioni = {}
    classi = {}
    segni = []
    inizio_intervallo = None
    for riga in righe(os.path.join(cartella, "UnicodeData.txt")):
        c = riga.rstrip("\n").split(";")
        if len(c) < 6:
            continue
        cp = int(c[0], 16)
        nome, categoria, ccc, scomposizione = c[1], c[2], int(c[3]), c[5]
        if nome.endswith(", First>"):
            inizio_intervallo = cp
            continue
        gamma = range(inizio_intervallo, cp + 1) if nome.endswith(", Last>") else range(cp, cp + 1)
        inizio_intervallo = None
        for x in gamma:
            if ccc:
                classi[x] = ccc
            if categoria in ("Mn", "Mc", "Me"):
                segni.append(x)
        if scomposizione and not scomposizione.startswith("<"):
            scomposizioni[cp] = [int(x, 16) for x in scomposizione.split()]
    return scomposizioni, classi, segni


def esclusioni(cartella):
    escluse = set()
    for riga in righe(os.path.join(cartella, "CompositionExclusions.txt")):
        c = campi(riga)
        if c:
            da, a = intervallo(c[0])
            escluse.update(range(da, a + 1))
    return escluse


def scomposizione_completa(cp, scomposizioni):
    if cp not in scomposizioni:
        return [cp]
    out = []
    for x in scomposizioni[cp]:
        out.extend(scomposizione_completa(x, scomposizioni))
    return out


# ---------------------------------------------------------------------------
# Derived properties with @missing defaults

def proprieta_derivata(percorso, nomi):
    valori = {}
    predefiniti = []
    for riga in righe(percorso):
        if riga.startswith("# @missing:"):
            testo = riga.split(":", 1)[1]
            gamma, valore = [x.strip() for x in testo.split(";")]
            predefiniti.append((intervallo(gamma), valore))
            continue
        c = campi(riga)
        if c:
            da, a = intervallo(c[0])
            for x in range(da, a + 1):
                valori[x] = c[1]
    # Later @missing lines refine the first, file-wide one.
    tabella = [None] * (MASSIMO + 1)
    for (da, a), valore in predefiniti:
        for x in range(da, a + 1):
            tabella[x] = nomi.get(valore, valore)
    for x, valore in valori.items():
        tabella[x] = nomi.get(valore, valore)
    return tabella


BIDI_NOMI = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL", "European_Number": "EN",
    "European_Separator": "ES", "European_Terminator": "ET", "Arabic_Number": "AN",
    "Common_Separator": "CS", "Nonspacing_Mark": "NSM", "Boundary_Neutral": "BN",
    "Paragraph_Separator": "B", "Segment_Separator": "S", "White_Space": "WS", "Other_Neutral": "ON",
    "Left_To_Right_Embedding": "LRE", "Left_To_Right_Override": "LRO", "Right_To_Left_Embedding": "RLE",
    "Right_To_Left_Override": "RLO", "Pop_Directional_Format": "PDF", "Left_To_Right_Isolate": "LRI",
    "Right_To_Left_Isolate": "RLI", "First_Strong_Isolate": "FSI", "Pop_Directional_Isolate": "PDI",
}
# Same order as enum class Bidi in util/tabelle_unicode.hpp.
BIDI = ["L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON",
        "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]

UNIONE_NOMI = {"Non_Joining": "U", "Join_Causing": "C", "Dual_Joining": "D", "Left_Joining": "L",
               "Right_Joining": "R", "Transparent": "T"}
# Same order as enum class Unione in util/tabelle_unicode.hpp.
UNIONE = ["U", "C", "D", "L", "R", "T"]


def intervalli_di(tabella, valore_di):
    """Runs of equal value over all code points: [(start, value)], each run
    ending where the next starts."""
    out = []
    precedente = None
    for cp in range(MASSIMO + 1):
        v = valore_di(tabella[cp])
        if v != precedente:
            out.append((cp, v))
            precedente = v
    return out


# ---------------------------------------------------------------------------

def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: genera_tabelle_unicode.py <unicode folder> <output .cpp>")
    cartella, uscita = sys.argv[1], sys.argv[2]

    idna, versione_idna = tabella_idna(cartella)
    scomposizioni, classi, segni = dati_unicode(cartella)
    escluse = esclusioni(cartella)
    bidi = proprieta_derivata(os.path.join(cartella, "extracted", "DerivedBidiClass.txt"), BIDI_NOMI)
    unione = proprieta_derivata(os.path.join(cartella, "extracted", "DerivedJoiningType.txt"), UNIONE_NOMI)

    o = []
    o.append("// Generated by src/util/genera_tabelle_unicode.py from the Unicode Character")
    o.append("// Database (IdnaMappingTable %s). Do not edit." % versione_idna)
    o.append('#include "util/tabelle_unicode.hpp"')
    o.append("")
    o.append("namespace lumora::util::unicode {")
    o.append("")
    o.append('const char* const kVersioneIdna = "%s";' % versione_idna)
    o.append("")

    # IDNA: start, status | length << 2 | offset << 7 (offset into kMappatureIdna).
    pool = []
    indici = {}
    righe_idna = []
    for da, _, stato, mappatura in idna:
        valore = stato
        if mappatura:
            if mappatura not in indici:
                indici[mappatura] = len(pool)
                pool.extend(mappatura)
            if len(mappatura) > 31:
                raise SystemExit("IDNA mapping too long")
            valore |= len(mappatura) << 2 | indici[mappatura] << 7
        righe_idna.append("{0x%X, 0x%X}" % (da, valore))
    o.append("const VoceIdna kIdna[] = {")
    for i in range(0, len(righe_idna), 6):
        o.append("    " + ", ".join(righe_idna[i:i + 6]) + ",")
    o.append("};")
    o.append("const std::size_t kIdnaVoci = %d;" % len(righe_idna))
    o.append("const char32_t kMappatureIdna[] = {")
    for i in range(0, len(pool), 12):
        o.append("    " + ", ".join("0x%X" % x for x in pool[i:i + 12]) + ",")
    o.append("};")
    o.append("")

    def scrivi_intervalli(nome, voci):
        o.append("const Intervallo %s[] = {" % nome)
        testi = ["{0x%X, %d}" % (da, v) for da, v in voci]
        for i in range(0, len(testi), 8):
            o.append("    " + ", ".join(testi[i:i + 8]) + ",")
        o.append("};")
        o.append("const std::size_t %sVoci = %d;" % (nome, len(voci)))
        o.append("")

    scrivi_intervalli("kBidi", intervalli_di(bidi, lambda v: BIDI.index(v)))
    scrivi_intervalli("kUnione", intervalli_di(unione, lambda v: UNIONE.index(v)))
    tabella_classi = [classi.get(cp, 0) for cp in range(MASSIMO + 1)]
    scrivi_intervalli("kClassiCombinanti", intervalli_di(tabella_classi, lambda v: v))
    insieme_segni = set(segni)
    tabella_segni = [cp in insieme_segni for cp in range(MASSIMO + 1)]
    scrivi_intervalli("kSegni", intervalli_di(tabella_segni, lambda v: 1 if v else 0))

    # Canonical decompositions, fully expanded (Hangul syllables are algorithmic).
    o.append("const Scomposizione kScomposizioni[] = {")
    dati = []
    testi = []
    for cp in sorted(scomposizioni):
        completa = scomposizione_completa(cp, scomposizioni)
        testi.append("{0x%X, %d, %d}" % (cp, len(dati), len(completa)))
        dati.extend(completa)
    for i in range(0, len(testi), 6):
        o.append("    " + ", ".join(testi[i:i + 6]) + ",")
    o.append("};")
    o.append("const std::size_t kScomposizioniVoci = %d;" % len(testi))
    o.append("const char32_t kScomposti[] = {")
    for i in range(0, len(dati), 12):
        o.append("    " + ", ".join("0x%X" % x for x in dati[i:i + 12]) + ",")
    o.append("};")
    o.append("")

    # Primary composites: pairs (first, second) -> composite, sorted.
    coppie = []
    for cp, s in scomposizioni.items():
        if len(s) != 2 or cp in escluse:
            continue
        if classi.get(cp, 0) != 0 or classi.get(s[0], 0) != 0:
            continue  # non-starter decompositions never recompose
        coppie.append((s[0], s[1], cp))
    coppie.sort()
    o.append("const Composizione kComposizioni[] = {")
    testi = ["{0x%X, 0x%X, 0x%X}" % c for c in coppie]
    for i in range(0, len(testi), 6):
        o.append("    " + ", ".join(testi[i:i + 6]) + ",")
    o.append("};")
    o.append("const std::size_t kComposizioniVoci = %d;" % len(coppie))
    o.append("")
    o.append("}  // namespace lumora::util::unicode")

    temporaneo = uscita + ".tmp"
    with open(temporaneo, "w", encoding="utf-8") as f:
        f.write("\n".join(o) + "\n")
    os.replace(temporaneo, uscita)


if __name__ == "__main__":
    main()
