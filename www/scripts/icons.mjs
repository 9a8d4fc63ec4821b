// Writes src/generated/icons.json and copies the two icon fonts into
// public/fonts, so the configurator draws glyphs with the very fonts the
// tablet uses and needs no network at run time.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTable, parseRows } from './iconTable.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const materialVars =
  process.env.LUMETRA_MATERIAL_VARS || '/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss';
const faVars = process.env.LUMETRA_FA_VARS || '/usr/share/fonts-font-awesome/less/variables.less';
const fonts = [
  ['/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf', 'material-icons.ttf'],
  ['/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf', 'fontawesome.ttf'],
];

for (const f of [materialVars, faVars]) {
  if (!existsSync(f)) {
    console.error(`Icon name list ${f} is missing: run scripts/install-deps.sh`);
    process.exit(1);
  }
}
const table = buildTable(parseRows(readFileSync(materialVars, 'utf8'), readFileSync(faVars, 'utf8')));
mkdirSync(join(root, 'src/generated'), { recursive: true });
writeFileSync(join(root, 'src/generated/icons.json'), JSON.stringify(table));
mkdirSync(join(root, 'public/fonts'), { recursive: true });
for (const [from, to] of fonts) {
  if (existsSync(from)) copyFileSync(from, join(root, 'public/fonts', to));
  else console.warn(`Icon font ${from} not found: glyphs will show as names`);
}
console.log(`icons: ${table.length} names`);
