// Tokenizes a file with the same grammars under vscode-textmate and
// vscode-oniguruma, for the highlighting benchmark and for checking our
// engine's scopes against.
//
//   node reference.mjs <node_modules> <grammars dir> <scope> <file> tokens|time
//
// "tokens" prints one line per token: line, start, end (UTF-16 units) and
// the scopes; "time" prints the lines per second of one pass over the file.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, grammarsDir, scope, file, mode] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'x.js'));
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const wasm = fs.readFileSync(path.join(modules, 'vscode-oniguruma', 'release', 'onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);

const byScope = new Map();
for (const name of fs.readdirSync(grammarsDir)) {
  if (!name.endsWith('.json')) continue;
  const text = fs.readFileSync(path.join(grammarsDir, name), 'utf8');
  const match = /"scopeName"\s*:\s*"([^"]+)"/.exec(text);
  if (match) byScope.set(match[1], text);
}

const registry = new textmate.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scopeName) => {
    const text = byScope.get(scopeName);
    return text ? textmate.parseRawGrammar(text, 'grammar.json') : null;
  },
});

const grammar = await registry.loadGrammar(scope);
const lines = fs.readFileSync(file, 'utf8').split('\n');

if (mode === 'tokens') {
  let state = textmate.INITIAL;
  const out = [];
  lines.forEach((line, index) => {
    const result = grammar.tokenizeLine(line, state);
    for (const token of result.tokens)
      out.push(`${index} ${token.startIndex} ${Math.min(token.endIndex, line.length)} ${token.scopes.join(' ')}`);
    state = result.ruleStack;
  });
  process.stdout.write(out.join('\n') + '\n');
} else {
  // One warm-up pass compiles the patterns, as our benchmark's does.
  const pass = () => {
    let state = textmate.INITIAL;
    for (const line of lines) state = grammar.tokenizeLine(line, state).ruleStack;
  };
  pass();
  const start = process.hrtime.bigint();
  pass();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(JSON.stringify({ lines: lines.length, seconds, lines_per_second: lines.length / seconds }));
}
