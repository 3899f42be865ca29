// Reads an MCAP file, whole or cut off, with the official streaming reader
// (every record checked, chunk CRCs included) and writes what it read:
//
//   node read-mcap.js FILE OUT.json
//
// OUT.json: { "complete": the reader reached the closing magic,
// "schemas": [{ "name", "encoding" }], "channels": [{ "topic",
// "message_encoding", "schema" (its name), "metadata" (its map as an object) }], "messages": [{ "channel" (its
// id), "topic", "sequence", "log_time", "publish_time", "data" }] } with times as decimal strings
// (nanoseconds) and messages in file order. A file cut off ends its read at
// the cut; a record that is invalid fails, with the reason on standard
// error (exit status 1).
"use strict";

const fs = require("fs");
const { McapStreamReader } = require("@mcap/core");
const decompressHandlers = require("./decompress");

const [file, out] = process.argv.slice(2);
if (!file || !out) {
  process.stderr.write("usage: node read-mcap.js FILE OUT.json\n");
  process.exit(1);
}

async function main() {
  const decoder = new TextDecoder();
  const reader = new McapStreamReader({
    validateCrcs: true,
    decompressHandlers: await decompressHandlers(),
  });
  const result = { complete: false, schemas: [], channels: [], messages: [] };
  const schemaNames = new Map();
  const topics = new Map(); // channel id -> topic
  try {
    reader.append(new Uint8Array(fs.readFileSync(file)));
    for (let r; (r = reader.nextRecord()); ) {
      if (r.type === "Schema" && !schemaNames.has(r.id)) {
        schemaNames.set(r.id, r.name);
        result.schemas.push({ name: r.name, encoding: r.encoding });
      } else if (r.type === "Channel" && !result.channels.some((c) => c.id === r.id)) {
        topics.set(r.id, r.topic);
        result.channels.push({
          id: r.id,
          topic: r.topic,
          message_encoding: r.messageEncoding,
          schema: schemaNames.get(r.schemaId) ?? "",
          metadata: Object.fromEntries(r.metadata),
        });
      } else if (r.type === "Message") {
        result.messages.push({
          channel: r.channelId,
          topic: topics.get(r.channelId) ?? "",
          sequence: r.sequence,
          log_time: r.logTime.toString(),
          publish_time: r.publishTime.toString(),
          data: decoder.decode(r.data),
        });
      }
    }
    result.complete = reader.done();
  } catch (e) {
    process.stderr.write(`read-mcap: ${file}: ${e.message}\n`);
    process.exit(1);
  }
  fs.writeFileSync(out, JSON.stringify(result));
  process.stdout.write(`${file}: ${result.messages.length} messages${result.complete ? "" : ", cut off"}\n`);
}

main().catch((e) => {
  process.stderr.write(`read-mcap: ${e.stack || e}\n`);
  process.exit(1);
});
