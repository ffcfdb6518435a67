// GitHub's side of the contract check: every GraphQL document the program
// sends validates against GitHub's published schema with its variables, and
// every request body its writing operations send validates against the
// operation's request schema in GitHub's REST description.
//
// usage: node check.mjs MODULES_DIR REST_OPERATIONS_JSON DUMP_JSON
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, restFile, dumpFile] = process.argv.slice(2).map((p) => path.resolve(p));
const require = createRequire(path.join(modules, 'node_modules', 'x.js'));
const { buildSchema, parse, validate } = require('graphql');
const { getVariableValues } = require('graphql/execution/values');
const Ajv = require('ajv');

const schema = buildSchema(
  fs.readFileSync(path.join(modules, 'node_modules', '@octokit', 'graphql-schema', 'schema.graphql'), 'utf8'));
const rest = JSON.parse(fs.readFileSync(restFile, 'utf8'));
const dump = JSON.parse(fs.readFileSync(dumpFile, 'utf8'));
let passed = 0;
let failed = 0;
const fail = (what, why) => { failed += 1; console.error(`${what}: ${why}`); };

for (const { query, variables } of dump.graphql) {
  const first = query.split('\n')[0];
  const document = parse(query);
  const errors = validate(schema, document);
  if (errors.length) { fail(first, errors.map(String).join('; ')); continue; }
  const operation = document.definitions.find((d) => d.kind === 'OperationDefinition');
  const coerced = getVariableValues(schema, operation.variableDefinitions ?? [], variables);
  if (coerced.errors) { fail(first, coerced.errors.map(String).join('; ')); continue; }
  passed += 1;
}

// GitHub's description is OpenAPI 3.0: "nullable" beside a type widens it,
// and alone it says nothing that JSON Schema would need.
const plain = (schema) => {
  if (Array.isArray(schema)) return schema.map(plain);
  if (!schema || typeof schema !== 'object') return schema;
  const out = {};
  for (const [key, value] of Object.entries(schema)) if (key !== 'nullable') out[key] = plain(value);
  if (schema.nullable === true && typeof schema.type === 'string') out.type = [schema.type, 'null'];
  return out;
};

const ajv = new Ajv({ strict: false, allErrors: true, validateFormats: false });
const templates = rest.operations.map((op) => ({
  ...op,
  pattern: new RegExp('^' + op.path.replace(/\{path\}/, '.+').replace(/\{[^}]+\}/g, '[^/]+') + '$'),
}));
for (const { name, method, path: sentPath, body } of dump.bodies) {
  const op = templates.find((t) => t.method === method && t.pattern.test(sentPath));
  if (!op) { fail(name, `no operation ${method} ${sentPath} in GitHub's description`); continue; }
  if (!op.request_schema) { passed += 1; continue; }
  const check = ajv.compile(plain(op.request_schema));
  if (!check(JSON.parse(body))) { fail(name, ajv.errorsText(check.errors)); continue; }
  passed += 1;
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
