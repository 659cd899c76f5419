// Joins the classic-script build of the module, foldfx.mjs and playground.mjs into one classic
// script for the page (browsers refuse ES modules from file://, but run classic scripts there).
// Each module keeps a scope of its own; what foldfx.mjs exports is handed to playground.mjs under
// the names it imports, so the page runs the very code of the two modules.
//   node join_page.mjs CORE.js foldfx.mjs playground.mjs OUT.js
import { readFile, writeFile } from 'node:fs/promises';

const [core, apiPath, pagePath, out] = process.argv.slice(2);
const api = await readFile(apiPath, 'utf8');
const page = await readFile(pagePath, 'utf8');

const exported = [...api.matchAll(/^export (?:async )?(?:function|const|let|class) (\w+)/gm)].map((m) => m[1]);
const imported = [...page.matchAll(/^import \{([^}]*)\} from '\.\/foldfx\.mjs';$/gm)]
  .flatMap((m) => m[1].split(',').map((name) => name.trim()).filter(Boolean));
for (const name of imported) {
  if (!exported.includes(name)) throw new Error(`${pagePath} imports ${name}, which ${apiPath} does not export`);
}
const AsScript = (text, name) => {
  const script = text.replace(/^import [^;]*;\n/gm, '').replace(/^export /gm, '');
  if (/^\s*(import|export)\b/m.test(script)) throw new Error(`${name}: an import or export is left`);
  return script;
};

// Modules are strict code; ours stays so, the generated loader keeps its own mode.
await writeFile(out, [
  '// Built from web/foldfx.mjs and web/playground.mjs by web/join_page.mjs; do not edit.',
  '(() => {',
  await readFile(core, 'utf8'),
  `const { ${exported.join(', ')} } = (() => {`, "'use strict';", AsScript(api, apiPath),
  `return { ${exported.join(', ')} };`, '})();',
  '(() => {', "'use strict';", AsScript(page, pagePath), '})();',
  '})();', '',
].join('\n'));
