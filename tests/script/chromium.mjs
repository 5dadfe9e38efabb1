// The headless Chromium of the browser-engine tests, through the playwright-core that
// esegui.sh installs: LUMORA_NPM names its folder, LUMORA_CHROMIUM the browser.
import { createRequire } from "node:module";
import path from "node:path";

/**
 * The value of the environment variable `nome` that ctest gives the test file; throws
 * when it or LUMORA_NPM is missing (the file was not run through ctest).
 */
export function variabile(nome) {
  const valore = process.env[nome];
  if (!process.env.LUMORA_NPM || !valore) throw new Error(`LUMORA_NPM and ${nome} must be set (run through ctest)`);
  return valore;
}

/** A headless Chromium, with `altri` after the usual arguments. */
export function avviaChromium(altri = []) {
  const cartellaNpm = variabile("LUMORA_NPM");
  const { chromium } = createRequire(path.join(cartellaNpm, "package.json"))("playwright-core");
  return chromium.launch({
    executablePath: process.env.LUMORA_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--no-first-run", ...altri,
    ],
  });
}
