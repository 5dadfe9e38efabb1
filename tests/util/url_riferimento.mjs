// Computes the expected results of the URL corpus with Node's built-in URL
// class (same standard as our parser) and writes them next to the corpus.
//
//   node tests/util/url_riferimento.mjs             rewrites dati/url_atteso.json
//   node tests/util/url_riferimento.mjs --controlla exits 1 when the committed
//                                                   file differs from what this
//                                                   Node computes (drift)

import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const cartella = join(dirname(fileURLToPath(import.meta.url)), "dati");
const fileCorpus = join(cartella, "url_corpus.json");
const fileAtteso = join(cartella, "url_atteso.json");

const CAMPI = ["href", "protocol", "username", "password", "host", "hostname", "port",
  "pathname", "search", "hash", "origin"];

function calcola(voce) {
  const esito = { input: voce.input };
  if (voce.base !== undefined) esito.base = voce.base;
  let url;
  try {
    url = voce.base === undefined ? new URL(voce.input) : new URL(voce.input, voce.base);
  } catch {
    esito.fallisce = true;
    return esito;
  }
  for (const campo of CAMPI) esito[campo] = url[campo];
  return esito;
}

const corpus = JSON.parse(readFileSync(fileCorpus, "utf8"));
const testo = "[\n" + corpus.map((v) => JSON.stringify(calcola(v))).join(",\n") + "\n]\n";

if (process.argv.includes("--controlla")) {
  const salvato = readFileSync(fileAtteso, "utf8");
  if (salvato === testo) {
    console.log(`url_atteso.json matches Node ${process.version} (${corpus.length} inputs)`);
    process.exit(0);
  }
  const righeNuove = testo.split("\n");
  const righeSalvate = salvato.split("\n");
  let mostrate = 0;
  for (let i = 0; i < Math.max(righeNuove.length, righeSalvate.length) && mostrate < 20; i++) {
    if (righeNuove[i] !== righeSalvate[i]) {
      console.log(`line ${i + 1}\n  committed: ${righeSalvate[i]}\n  node:      ${righeNuove[i]}`);
      mostrate++;
    }
  }
  console.log(`url_atteso.json differs from what Node ${process.version} computes; ` +
    "rerun this script without --controlla after checking the differences");
  process.exit(1);
} else {
  writeFileSync(fileAtteso, testo);
  console.log(`wrote ${fileAtteso} (${corpus.length} inputs)`);
}
