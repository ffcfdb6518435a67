// Drives the `mcp` sub-command through the official MCP client library, as
// an agent would: connects, lists the tools, then carries out one request a
// line of its standard input and writes one JSON line for each:
//   {"call": name, "arguments": {...}}  ->  the tool result, or {"thrown": message}
//   {"list": true}                      ->  {"tools": count, "first": name, "last": name}
// Usage: node sdk_driver.mjs <sdk folder> <program> [program arguments...]
import { createInterface } from "node:readline";
import path from "node:path";
import { pathToFileURL } from "node:url";

const [sdkFolder, program, ...args] = process.argv.slice(2);
const sdk = (file) => pathToFileURL(path.join(sdkFolder, "node_modules/@modelcontextprotocol/sdk/dist/esm", file)).href;
const { Client } = await import(sdk("client/index.js"));
const { StdioClientTransport } = await import(sdk("client/stdio.js"));

const transport = new StdioClientTransport({ command: program, args, env: process.env, stderr: "inherit" });
const client = new Client({ name: "quillmarch-tests", version: "1.0.0" });
await client.connect(transport);
const instructions = client.getInstructions() ?? "";
process.stdout.write(JSON.stringify({ connected: true, instructions: Buffer.byteLength(instructions) }) + "\n");

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const request = JSON.parse(line);
  let answer;
  try {
    if (request.list) {
      const { tools } = await client.listTools();
      answer = { tools: tools.length, first: tools[0].name, last: tools[tools.length - 1].name };
    } else {
      answer = await client.callTool({ name: request.call, arguments: request.arguments ?? {} });
    }
  } catch (error) {
    answer = { thrown: String(error?.message ?? error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
await client.close();
