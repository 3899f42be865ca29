// Reads an MCAP file with the official readers and checks it against what
// the writer was given.
//
//   node check-mcap.js FILE EXPECTED.json
//
// EXPECTED.json: { "topic", "schema_name", "schema_encoding",
// "message_encoding", "max_chunk_ns", "laser_scan": bool, "compression"
// ("", "zstd" or "lz4": every chunk's), "diagnostics" (the topic of a
// second channel of pyx.LinkStats objects besides; "" or absent: none),
// "messages": [{ "sequence", "log_time", "publish_time", "data" }] } with
// times as decimal strings (nanoseconds) and messages in the order written:
// those of the channel "topic".
//
// The diagnostics channel: at least one message; each a JSON object that
// the file's own pyx.LinkStats schema takes, with every counter, its times
// and counters never going back (one sensor's, or each sensor's).
//
// Checks: the stream reader takes every record (chunk CRCs checked) and ends
// on the closing magic; the indexed reader opens it (summary CRC checked) and
// returns every message through the chunk and message indexes; the data
// section CRC; statistics; chunks spanning less than max_chunk_ns; and the
// file cut at several offsets, where the stream reader must return exactly
// the messages of the chunks that were complete before the cut. Chunks are
// decompressed by the reader's own decompressors (decompress.js). A file of
// foxglove.LaserScan messages must carry the published schema of that name
// (@foxglove/schemas): the same fields, types and required lists.
// Prints a summary on success; exits 1 with the reason on standard error.
"use strict";

const fs = require("fs");
const { fail, check } = require("./checks")("check-mcap");
const { McapIndexedReader, McapStreamReader } = require("@mcap/core");
const { crc32 } = require("@foxglove/crc");
const publishedSchemas = require("@foxglove/schemas/jsonschema");
const decompressHandlers = require("./decompress");

// Set by main() before any read.
let handlers;

const decoder = new TextDecoder();

// Every record of bytes (the whole file or a piece of its start); throws
// where a record is invalid.
function streamRecords(bytes) {
  const reader = new McapStreamReader({ validateCrcs: true, decompressHandlers: handlers });
  reader.append(bytes);
  const records = [];
  for (let r; (r = reader.nextRecord()); ) {
    records.push(r);
  }
  return { records, done: reader.done() };
}

// The messages of the channel named topic among records (which hold its
// channel record).
function messagesOn(records, topic) {
  const ids = new Set(records.filter((r) => r.type === "Channel" && r.topic === topic).map((r) => r.id));
  return records.filter((r) => r.type === "Message" && ids.has(r.channelId));
}

const linkCounters = ["bytes_in", "bytes_out", "replies", "scans", "dropped", "longest_silence_ms"];

function checkDiagnostics(messages, schema, where) {
  check(messages.length > 0, `${where}: no message`);
  const previous = new Map(); // sensor -> the object before
  messages.forEach((m, i) => {
    let o;
    try {
      o = JSON.parse(decoder.decode(m.data));
    } catch (e) {
      fail(`${where} ${i}: payload is not JSON: ${e.message}`);
    }
    const broken = violation(o, schema, "message");
    check(!broken, `${where} ${i}: against the schema: ${broken}`);
    for (const key of ["t", ...linkCounters, "rejected", "latency_ms"]) {
      check(o[key] !== undefined, `${where} ${i}: no "${key}"`);
    }
    const before = previous.get(o.sensor ?? "");
    if (before) {
      check(o.t >= before.t, `${where} ${i}: t went back from ${before.t} to ${o.t}`);
      for (const key of ["bytes_in", "bytes_out", "replies", "scans", "dropped"]) {
        check(o[key] >= before[key], `${where} ${i}: ${key} went back`);
      }
    }
    previous.set(o.sensor ?? "", o);
  });
}

function checkMessage(got, want, where) {
  check(got.sequence === want.sequence, `${where}: sequence ${got.sequence}, wrote ${want.sequence}`);
  check(got.logTime === BigInt(want.log_time), `${where}: log time ${got.logTime}, wrote ${want.log_time}`);
  check(
    got.publishTime === BigInt(want.publish_time),
    `${where}: publish time ${got.publishTime}, wrote ${want.publish_time}`,
  );
  check(decoder.decode(got.data) === want.data, `${where}: payload differs from what was written`);
}

// The parts of JSON Schema that a message schema uses: type, properties,
// items, minimum, maximum. Returns where value breaks schema, or "".
function violation(value, schema, path) {
  const type = schema.type;
  const isType = {
    object: (v) => v !== null && typeof v === "object" && !Array.isArray(v),
    array: Array.isArray,
    number: (v) => typeof v === "number" && Number.isFinite(v),
    integer: Number.isInteger,
    string: (v) => typeof v === "string",
    boolean: (v) => typeof v === "boolean",
  };
  if (type && !(isType[type] ?? (() => true))(value)) {
    return `${path} is not of type ${type}`;
  }
  if (schema.minimum !== undefined && value < schema.minimum) {
    return `${path} is below ${schema.minimum}`;
  }
  if (schema.maximum !== undefined && value > schema.maximum) {
    return `${path} is above ${schema.maximum}`;
  }
  for (const [key, sub] of Object.entries(schema.properties ?? {})) {
    if (value[key] !== undefined) {
      const v = violation(value[key], sub, `${path}.${key}`);
      if (v) {
        return v;
      }
    }
  }
  if (schema.items && Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const v = violation(value[i], schema.items, `${path}[${i}]`);
      if (v) {
        return v;
      }
    }
  }
  return "";
}

function checkLaserScan(data, logTime, where, schema) {
  let scan;
  try {
    scan = JSON.parse(decoder.decode(data));
  } catch (e) {
    fail(`${where}: payload is not JSON: ${e.message}`);
  }
  const num = (v) => typeof v === "number" && Number.isFinite(v);
  check(Number.isInteger(scan.timestamp?.sec) && Number.isInteger(scan.timestamp?.nsec), `${where}: no timestamp`);
  check(scan.timestamp.nsec >= 0 && scan.timestamp.nsec < 1e9, `${where}: nsec out of range`);
  check(
    BigInt(scan.timestamp.sec) * 1000000000n + BigInt(scan.timestamp.nsec) === logTime,
    `${where}: timestamp ${scan.timestamp.sec}.${scan.timestamp.nsec} is not the log time ${logTime}`,
  );
  check(typeof scan.frame_id === "string", `${where}: no frame_id`);
  const broken = violation(scan, schema, "message");
  check(!broken, `${where}: against the schema: ${broken}`);
  const p = scan.pose?.position;
  const o = scan.pose?.orientation;
  check(p && num(p.x) && num(p.y) && num(p.z), `${where}: no pose.position`);
  check(o && num(o.x) && num(o.y) && num(o.z) && num(o.w), `${where}: no pose.orientation`);
  check(num(scan.start_angle) && num(scan.end_angle), `${where}: no start/end angle`);
  check(Array.isArray(scan.ranges) && scan.ranges.every(num), `${where}: ranges not numbers`);
  check(
    Array.isArray(scan.intensities) &&
      scan.intensities.every(num) &&
      (scan.intensities.length === 0 || scan.intensities.length === scan.ranges.length),
    `${where}: intensities neither empty nor one per range`,
  );
}

async function checkIndexed(bytes, want) {
  const readable = {
    size: async () => BigInt(bytes.length),
    read: async (offset, length) => bytes.subarray(Number(offset), Number(offset + length)),
  };
  const reader = await McapIndexedReader.Initialize({ readable, decompressHandlers: handlers });
  const stats = reader.statistics;
  check(stats, "no statistics in the summary");
  const channels = want.diagnostics ? 2 : 1;
  check(
    reader.schemasById.size === channels && reader.channelsById.size === channels,
    `not ${channels} schemas and channels`,
  );
  const channel = [...reader.channelsById.values()].find((c) => c.topic === want.topic);
  check(channel, `no channel ${want.topic}`);
  check(
    (stats.channelMessageCounts.get(channel.id) ?? 0n) === BigInt(want.messages.length),
    `statistics: ${stats.channelMessageCounts.get(channel.id)} messages on ${want.topic}`,
  );
  const diagnostics = [...reader.channelsById.values()].find((c) => c.topic === want.diagnostics);
  if (want.diagnostics) {
    check(diagnostics, `no channel ${want.diagnostics}`);
    const s = reader.schemasById.get(diagnostics.schemaId);
    check(s?.name === "pyx.LinkStats" && s.encoding === "jsonschema", `${want.diagnostics}: schema ${s?.name}`);
    check(diagnostics.messageEncoding === "json", `${want.diagnostics}: encoding ${diagnostics.messageEncoding}`);
  }
  const others = diagnostics ? stats.channelMessageCounts.get(diagnostics.id) ?? 0n : 0n;
  check(
    stats.messageCount === BigInt(want.messages.length) + others,
    `statistics: ${stats.messageCount} messages in all`,
  );
  check(stats.chunkCount === reader.chunkIndexes.length, "statistics: chunk count differs from the index");
  const schema = reader.schemasById.get(channel.schemaId);
  check(schema.name === want.schema_name, `schema name ${schema.name}`);
  check(schema.encoding === want.schema_encoding, `schema encoding ${schema.encoding}`);
  check(channel.topic === want.topic, `topic ${channel.topic}`);
  check(channel.messageEncoding === want.message_encoding, `message encoding ${channel.messageEncoding}`);
  check(channel.schemaId === schema.id, "the channel does not name the schema");
  if (want.schema_encoding === "jsonschema") {
    JSON.parse(decoder.decode(schema.data));
  }

  for (const ci of reader.chunkIndexes) {
    check(
      ci.compression === (want.compression ?? ""),
      `a chunk compressed as "${ci.compression}", not "${want.compression ?? ""}"`,
    );
    check(
      ci.messageEndTime - ci.messageStartTime < BigInt(want.max_chunk_ns),
      `a chunk spans ${ci.messageEndTime - ci.messageStartTime} ns`,
    );
  }

  // Data end sits right before the summary: opcode, length 4, the CRC.
  const dataEnd = Number(reader.footer.summaryStart) - 13;
  check(bytes[dataEnd] === 0x0f, "no data end record before the summary");
  const view = new DataView(bytes.buffer, bytes.byteOffset + dataEnd + 9, 4);
  const crc = view.getUint32(0, true);
  check(crc !== 0 && crc === crc32(bytes.subarray(0, dataEnd)), "data section CRC wrong");

  // Through the indexes, in log time order.
  const byTime = want.messages
    .map((m, i) => ({ m, i }))
    .sort((a, b) => {
      const d = BigInt(a.m.log_time) - BigInt(b.m.log_time);
      return d < 0n ? -1 : d > 0n ? 1 : a.i - b.i;
    })
    .map((e) => e.m);
  let n = 0;
  for await (const m of reader.readMessages({ validateCrcs: true, topics: [want.topic] })) {
    check(n < byTime.length, "the index yields more messages than were written");
    checkMessage(m, byTime[n], `indexed message ${n}`);
    n += 1;
  }
  check(n === byTime.length, `the index yields ${n} of ${byTime.length} messages`);
  return reader;
}

// What two JSON Schemas declare, without their prose: the title, type,
// properties, items, required lists and bounds, nested.
function declared(schema) {
  if (schema === null || typeof schema !== "object") {
    return schema;
  }
  const out = {};
  for (const key of ["title", "type", "minimum", "maximum"]) {
    if (schema[key] !== undefined) {
      out[key] = schema[key];
    }
  }
  if (schema.properties) {
    out.properties = Object.fromEntries(
      Object.keys(schema.properties)
        .sort()
        .map((k) => [k, declared(schema.properties[k])]),
    );
  }
  if (schema.items) {
    out.items = declared(schema.items);
  }
  if (schema.required) {
    out.required = [...schema.required].sort();
  }
  return out;
}

function checkPublishedSchema(schema) {
  const want = JSON.stringify(declared(publishedSchemas.LaserScan), null, 1);
  const got = JSON.stringify(declared(schema), null, 1);
  check(got === want, `the schema differs from the published foxglove.LaserScan:\n${got}\npublished:\n${want}`);
}

function checkStream(bytes, want) {
  const { records, done } = streamRecords(bytes);
  const channelRecord = records.find((r) => r.type === "Channel" && r.topic === want.topic);
  const schemaRecord = records.find((r) => r.type === "Schema" && r.id === channelRecord?.schemaId);
  const schema = schemaRecord ? JSON.parse(decoder.decode(schemaRecord.data)) : {};
  if (want.laser_scan) {
    checkPublishedSchema(schema);
  }
  check(done, "the stream reader did not reach the closing magic");
  check(records[0]?.type === "Header", "the first record is not the header");
  check(records[records.length - 1].type === "Footer", "the last record is not the footer");
  const messages = messagesOn(records, want.topic);
  check(messages.length === want.messages.length, `${messages.length} messages, wrote ${want.messages.length}`);
  if (want.diagnostics) {
    const channel = records.find((r) => r.type === "Channel" && r.topic === want.diagnostics);
    const schema = records.find((r) => r.type === "Schema" && r.id === channel?.schemaId);
    check(schema, `no schema for ${want.diagnostics}`);
    checkDiagnostics(messagesOn(records, want.diagnostics), JSON.parse(decoder.decode(schema.data)), want.diagnostics);
  }
  const known = new Set([want.topic, want.diagnostics].filter(Boolean));
  for (const r of records.filter((r) => r.type === "Channel")) {
    check(known.has(r.topic), `a channel ${r.topic} besides`);
  }
  messages.forEach((m, i) => {
    checkMessage(m, want.messages[i], `message ${i}`);
    if (want.laser_scan) {
      checkLaserScan(m.data, m.logTime, `message ${i}`, schema);
    }
  });
  check(records.filter((r) => r.type === "DataEnd").length === 1, "not one data end record");
}

// Cuts the file where a power loss might: inside each chunk and right after
// each chunk's message indexes, and inside the summary.
function checkCuts(bytes, want, reader) {
  const chunks = [...reader.chunkIndexes].sort((a, b) =>
    a.chunkStartOffset < b.chunkStartOffset ? -1 : 1,
  );
  const counts = chunkMessageCounts(bytes, want.topic);
  check(counts.length === chunks.length, "the chunk index does not list every chunk");
  const cuts = [];
  chunks.forEach((ci) => {
    const start = Number(ci.chunkStartOffset);
    const end = start + Number(ci.chunkLength);
    cuts.push(start + Math.floor(Number(ci.chunkLength) / 2));
    cuts.push(end - 1, end, end + Number(ci.messageIndexLength));
  });
  cuts.push(Number(reader.footer.summaryStart) + 5, bytes.length - 1);
  let prefix = 0;
  for (const cut of cuts.sort((a, b) => a - b)) {
    // Messages of every chunk that is whole before the cut, in file order.
    let complete = 0;
    let index = 0;
    chunks.forEach((ci, i) => {
      index += counts[i];
      if (Number(ci.chunkStartOffset + ci.chunkLength) <= cut) {
        complete = index;
      }
    });
    let got;
    try {
      got = messagesOn(streamRecords(bytes.subarray(0, cut)).records, want.topic);
    } catch (e) {
      fail(`cut at ${cut}: ${e.message}`);
    }
    check(got.length === complete, `cut at ${cut}: ${got.length} messages, expected ${complete}`);
    got.forEach((m, i) => checkMessage(m, want.messages[i], `cut at ${cut}, message ${i}`));
    prefix += 1;
  }
  return prefix;
}

// The number of messages on topic in each chunk, in file order: the stream
// reader hands out a chunk record before the messages it holds.
function chunkMessageCounts(bytes, topic) {
  const reader = new McapStreamReader({ includeChunks: true, decompressHandlers: handlers });
  reader.append(bytes);
  const counts = [];
  const ids = new Set();
  for (let r; (r = reader.nextRecord()); ) {
    if (r.type === "Chunk") {
      counts.push(0);
    } else if (r.type === "Channel" && r.topic === topic) {
      ids.add(r.id);
    } else if (r.type === "Message" && ids.has(r.channelId)) {
      counts[counts.length - 1] += 1;
    }
  }
  return counts;
}

async function main() {
  const [file, expectedFile] = process.argv.slice(2);
  check(file && expectedFile, "usage: node check-mcap.js FILE EXPECTED.json");
  const bytes = new Uint8Array(fs.readFileSync(file));
  const want = JSON.parse(fs.readFileSync(expectedFile, "utf8"));
  handlers = await decompressHandlers();
  checkStream(bytes, want);
  const reader = await checkIndexed(bytes, want);
  const cuts = want.messages.length > 0 ? checkCuts(bytes, want, reader) : 0;
  const s = reader.statistics;
  const seconds = Number(s.messageEndTime - s.messageStartTime) / 1e9;
  const channel = [...reader.channelsById.values()].find((c) => c.topic === want.topic);
  const schema = reader.schemasById.get(channel.schemaId);
  process.stdout.write(
    `${file}: ${bytes.length} bytes, library "${reader.header.library}"\n` +
      `  messages: ${s.messageCount} from ${s.messageStartTime} to ${s.messageEndTime} ns (${seconds.toFixed(3)} s)\n` +
      `  channel ${channel.id}: ${channel.topic} (${channel.messageEncoding}, schema ${schema.name} as ${schema.encoding})\n` +
      `  chunks: ${s.chunkCount} (${reader.chunkIndexes[0]?.compression || "uncompressed"}), each with its message index; CRCs of chunks, data section and summary right\n` +
      `  cut at ${cuts} offsets: each read back up to its last complete chunk\n`,
  );
}

main().catch((e) => fail(e.stack || String(e)));
