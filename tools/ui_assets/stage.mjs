// Lays out the complete web interface as the program embeds it: every file of
// the interface folder, and the eight font files with the families' licence
// texts, taken from the @fontsource packages installed beside this script.
//
//   node stage.mjs <interface folder> <output folder>

import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const packages = join(here, 'node_modules', '@fontsource');

const FAMILIES = [
  { name: 'Chakra Petch', pkg: 'chakra-petch', file: 'ChakraPetch', weights: [500, 600, 700] },
  { name: 'IBM Plex Sans', pkg: 'ibm-plex-sans', file: 'IBMPlexSans', weights: [400, 500, 600] },
  { name: 'JetBrains Mono', pkg: 'jetbrains-mono', file: 'JetBrainsMono', weights: [400, 500] },
];

const [source, output] = process.argv.slice(2);
if (!source || !output) {
  console.error('usage: node stage.mjs <interface folder> <output folder>');
  process.exit(2);
}
for (const family of FAMILIES) {
  if (!existsSync(join(packages, family.pkg))) {
    console.error(`stage.mjs: @fontsource/${family.pkg} is not installed; run scripts/setup`);
    process.exit(1);
  }
}

rmSync(output, { recursive: true, force: true });
cpSync(source, output, { recursive: true });
const fonts = join(output, 'assets', 'fonts');
mkdirSync(fonts, { recursive: true });

const licences = [];
for (const family of FAMILIES) {
  for (const weight of family.weights) {
    const from = join(packages, family.pkg, 'files', `${family.pkg}-latin-${weight}-normal.woff2`);
    cpSync(from, join(fonts, `${family.file}-${weight}.woff2`));
  }
  const licence = readFileSync(join(packages, family.pkg, 'LICENSE'), 'utf8').trim();
  licences.push(`${family.name} (${family.file}-*.woff2)\n\n${licence}\n`);
}
writeFileSync(join(fonts, 'OFL.txt'), licences.join('\n' + '='.repeat(72) + '\n\n'));
