// Parsing speed of Node's URL class over the valid inputs of the URL corpus,
// parsed as bench_url parses them: `new URL(input, base)` with the base string.
//
//   node bench/url/node.mjs [rounds] [corpus file]

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const giri = Number(process.argv[2] ?? 2000);
const percorso = process.argv[3] ??
  join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "util", "dati", "url_atteso.json");
const voci = JSON.parse(readFileSync(percorso, "utf8")).filter((v) => !v.fallisce);

function giro() {
  let riusciti = 0;
  for (const v of voci) {
    const u = v.base === undefined ? new URL(v.input) : new URL(v.input, v.base);
    if (u) riusciti++;
  }
  return riusciti;
}

let controllo = 0;
for (let i = 0; i < Math.max(1, Math.floor(giri / 10)); i++) controllo += giro();
const inizio = process.hrtime.bigint();
for (let i = 0; i < giri; i++) controllo += giro();
const secondi = Number(process.hrtime.bigint() - inizio) / 1e9;
const alSecondo = (voci.length * giri) / secondi;
console.log(`Node ${process.version} URL ${voci.length} inputs x ${giri} rounds: ` +
  `${alSecondo.toFixed(0)} URLs/s (${(1e9 / alSecondo).toFixed(1)} ns each) [${controllo % 10}]`);
console.log(`RATE ${alSecondo.toFixed(0)}`);
