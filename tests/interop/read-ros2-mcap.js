// Reads an MCAP file of the ROS 2 profile as ROS 2 tools do: the header
// profile, the schema's message definition parsed by @foxglove/rosmsg and
// every message decoded from CDR by @foxglove/rosmsg2-serialization.
//
//   node read-ros2-mcap.js FILE OUT.json
//
// OUT.json: { "profile", "schemas": [{ "name", "encoding" }], "channels":
// [{ "topic", "message_encoding", "schema" }], "messages": [{ "sequence", "log_time",
// "publish_time", "sec", "nanosec", "frame_id", "fields": [the seven
// floats], "ranges": [...], "intensities": [...] }], "transforms": [{
// "topic", "sec", "nanosec", "frame_id", "child_frame_id", "translation":
// [x, y, z], "rotation": [x, y, z, w] }] (every tf2_msgs/msg/TFMessage's) } with times as decimal
// strings and every float32 as the hex of its bits (JSON has no NaN or
// infinity), and "diagnostics": [{ "sequence", "log_time", "sec", "nanosec",
// "status": [{ "level", "name", "message", "hardware_id", "values": { key:
// value } }] }] for the messages of a diagnostic_msgs/msg/DiagnosticArray
// channel. A file the readers refuse fails with the reason (exit 1).
"use strict";

const fs = require("fs");
const { McapStreamReader } = require("@mcap/core");
const { parse } = require("@foxglove/rosmsg");
const { MessageReader } = require("@foxglove/rosmsg2-serialization");
const decompressHandlers = require("./decompress");
const { fail } = require("./checks")("read-ros2-mcap");

const [file, out] = process.argv.slice(2);
if (!file || !out) {
  fail("usage: node read-ros2-mcap.js FILE OUT.json");
}

const bits = new DataView(new ArrayBuffer(4));
function hex(value) {
  bits.setFloat32(0, value, true);
  return bits.getUint32(0, true).toString(16).padStart(8, "0");
}
const floatFields = [
  "angle_min", "angle_max", "angle_increment", "time_increment", "scan_time", "range_min",
  "range_max",
];

const result = { profile: "", schemas: [], channels: [], messages: [], transforms: [], diagnostics: [] };
const topics = new Map(); // channel id -> topic
const diagnosticChannels = new Set(); // channel ids
const readers = new Map(); // schema id -> MessageReader
const channelReaders = new Map(); // channel id -> MessageReader
async function main() {
  const stream = new McapStreamReader({
    validateCrcs: true,
    decompressHandlers: await decompressHandlers(),
  });
  stream.append(new Uint8Array(fs.readFileSync(file)));
  for (let r; (r = stream.nextRecord()); ) {
    if (r.type === "Header") {
      result.profile = r.profile;
    } else if (r.type === "Schema" && !readers.has(r.id)) {
      result.schemas.push({ name: r.name, encoding: r.encoding });
      const definitions = parse(new TextDecoder().decode(r.data), { ros2: true });
      readers.set(r.id, new MessageReader(definitions));
    } else if (r.type === "Channel" && !channelReaders.has(r.id)) {
      result.channels.push({
        topic: r.topic,
        message_encoding: r.messageEncoding,
        schema: result.schemas[r.schemaId - 1]?.name ?? "",
      });
      channelReaders.set(r.id, readers.get(r.schemaId));
      topics.set(r.id, r.topic);
      if (result.schemas[r.schemaId - 1]?.name === "diagnostic_msgs/msg/DiagnosticArray") {
        diagnosticChannels.add(r.id);
      }
    } else if (r.type === "Message" && diagnosticChannels.has(r.channelId)) {
      const m = channelReaders.get(r.channelId).readMessage(r.data);
      result.diagnostics.push({
        sequence: r.sequence,
        log_time: r.logTime.toString(),
        sec: m.header.stamp.sec,
        nanosec: m.header.stamp.nanosec,
        status: m.status.map((s) => ({
          level: s.level,
          name: s.name,
          message: s.message,
          hardware_id: s.hardware_id,
          values: Object.fromEntries(s.values.map((kv) => [kv.key, kv.value])),
        })),
      });
    } else if (r.type === "Message") {
      const m = channelReaders.get(r.channelId).readMessage(r.data);
      if (m.transforms) {
        for (const t of m.transforms) {
          result.transforms.push({
            topic: topics.get(r.channelId),
            sec: t.header.stamp.sec,
            nanosec: t.header.stamp.nanosec,
            frame_id: t.header.frame_id,
            child_frame_id: t.child_frame_id,
            translation: [t.transform.translation.x, t.transform.translation.y, t.transform.translation.z],
            rotation: [t.transform.rotation.x, t.transform.rotation.y, t.transform.rotation.z,
              t.transform.rotation.w],
          });
        }
        continue;
      }
      result.messages.push({
        sequence: r.sequence,
        log_time: r.logTime.toString(),
        publish_time: r.publishTime.toString(),
        sec: m.header.stamp.sec,
        nanosec: m.header.stamp.nanosec,
        frame_id: m.header.frame_id,
        fields: floatFields.map((f) => hex(m[f])),
        ranges: Array.from(m.ranges, hex),
        intensities: Array.from(m.intensities, hex),
      });
    }
  }
  if (!stream.done()) {
    fail(`${file}: the file is cut off`);
  }
}

main()
  .then(() => {
    fs.writeFileSync(out, JSON.stringify(result));
    process.stdout.write(`${file}: ${result.messages.length} messages\n`);
  })
  .catch((e) => fail(`${file}: ${e.message}`));
