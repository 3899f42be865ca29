// Writes an MCAP file of laser scans with the official writer, for the
// reader's tests:
//
//   node write-mcap.js PLAN.json OUT.mcap
//
// PLAN.json: { "profile": "foxglove" (foxglove.LaserScan in JSON),
// "protobuf" (foxglove.LaserScan in protobuf, the schema a FileDescriptorSet)
// or "ros2" (sensor_msgs/msg/LaserScan in CDR), "compression": "", "zstd" or "lz4",
// "summary": false for a file without summary and indexes,
// "message_index": false for chunks without message indexes, "chunks":
// false for messages outside chunks, "chunk_size": bytes,
// "topics": ["/scan", ...], "scans": [{ "topic": index into topics,
// "sequence", "log_time" (decimal string, ns), "sec", "nsec",
// "angle_first", "increment" [rad], "ranges" [m; null for NaN],
// "intensities", "range_min", "range_max", "scan_time" }] }.
"use strict";

const fs = require("fs");
const { McapWriter } = require("@mcap/core");
const zstd = require("@foxglove/wasm-zstd");
const lz4 = require("lz4js");
const { parse } = require("@foxglove/rosmsg");
const { MessageWriter } = require("@foxglove/rosmsg2-serialization");
const protobuf = require("protobufjs");
const descriptor = require("protobufjs/ext/descriptor");

const ROS2_LASER_SCAN = `std_msgs/Header header
float32 angle_min
float32 angle_max
float32 angle_increment
float32 time_increment
float32 scan_time
float32 range_min
float32 range_max
float32[] ranges
float32[] intensities
================================================================================
MSG: std_msgs/Header
builtin_interfaces/Time stamp
string frame_id
================================================================================
MSG: builtin_interfaces/Time
int32 sec
uint32 nanosec
`;

// foxglove.LaserScan as the Foxglove SDKs define it, with what it imports.
const PROTO_SOURCES = [
  `syntax = "proto3"; package google.protobuf;
   message Timestamp { int64 seconds = 1; int32 nanos = 2; }`,
  `syntax = "proto3"; package foxglove;
   message Vector3 { double x = 1; double y = 2; double z = 3; }
   message Quaternion { double x = 1; double y = 2; double z = 3; double w = 4; }
   message Pose { Vector3 position = 1; Quaternion orientation = 2; }
   message LaserScan {
     google.protobuf.Timestamp timestamp = 1; string frame_id = 2; Pose pose = 3;
     double start_angle = 4; double end_angle = 5;
     repeated double ranges = 6; repeated double intensities = 7;
   }`,
];

function protobufLaserScan() {
  const root = new protobuf.Root();
  for (const source of PROTO_SOURCES) {
    protobuf.parse(source, root);
  }
  root.resolveAll();
  const set = root.toDescriptor("proto3");
  return {
    type: root.lookupType("foxglove.LaserScan"),
    schema: descriptor.FileDescriptorSet.encode(set).finish(),
  };
}

const FOXGLOVE_SCHEMA = JSON.stringify({
  title: "foxglove.LaserScan",
  type: "object",
  properties: {
    timestamp: { type: "object" },
    frame_id: { type: "string" },
    pose: { type: "object" },
    start_angle: { type: "number" },
    end_angle: { type: "number" },
    ranges: { type: "array", items: { type: "number" } },
    intensities: { type: "array", items: { type: "number" } },
  },
});

class MemoryWritable {
  constructor() {
    this.parts = [];
    this.size = 0n;
  }
  position() {
    return this.size;
  }
  async write(buffer) {
    this.parts.push(Buffer.from(buffer));
    this.size += BigInt(buffer.byteLength);
  }
}

function compressor(method) {
  if (method === "zstd") {
    return (data) => ({ compression: "zstd", compressedData: zstd.compress(data, 3) });
  }
  if (method === "lz4") {
    return (data) => ({ compression: "lz4", compressedData: Uint8Array.from(lz4.compress(data)) });
  }
  return undefined;
}

function number(v) {
  return v === null || v === undefined ? NaN : v;
}

async function main() {
  const [planFile, out] = process.argv.slice(2);
  if (!planFile || !out) {
    process.stderr.write("usage: node write-mcap.js PLAN.json OUT.mcap\n");
    process.exit(1);
  }
  const plan = JSON.parse(fs.readFileSync(planFile, "utf8"));
  await zstd.isLoaded;
  const summary = plan.summary !== false;
  const writable = new MemoryWritable();
  const writer = new McapWriter({
    writable,
    useStatistics: summary,
    useSummaryOffsets: summary,
    useChunkIndex: summary,
    useAttachmentIndex: summary,
    useMetadataIndex: summary,
    repeatSchemas: summary,
    repeatChannels: summary,
    useChunks: plan.chunks !== false,
    useMessageIndex: plan.message_index !== false,
    chunkSize: plan.chunk_size ?? 64 * 1024,
    compressChunk: compressor(plan.compression ?? ""),
  });
  const ros2 = plan.profile === "ros2";
  const proto = plan.profile === "protobuf" ? protobufLaserScan() : null;
  await writer.start({ profile: ros2 ? "ros2" : "", library: "official writer" });
  let schemaId;
  if (ros2) {
    schemaId = await writer.registerSchema({
      name: "sensor_msgs/msg/LaserScan",
      encoding: "ros2msg",
      data: new TextEncoder().encode(ROS2_LASER_SCAN),
    });
  } else if (proto) {
    schemaId = await writer.registerSchema({
      name: "foxglove.LaserScan",
      encoding: "protobuf",
      data: proto.schema,
    });
  } else {
    schemaId = await writer.registerSchema({
      name: "foxglove.LaserScan",
      encoding: "jsonschema",
      data: new TextEncoder().encode(FOXGLOVE_SCHEMA),
    });
  }
  const channels = [];
  for (const topic of plan.topics ?? ["/scan"]) {
    channels.push(
      await writer.registerChannel({
        topic,
        schemaId,
        messageEncoding: ros2 ? "cdr" : proto ? "protobuf" : "json",
        metadata: new Map(),
      }),
    );
  }
  const cdr = ros2 ? new MessageWriter(parse(ROS2_LASER_SCAN, { ros2: true })) : null;
  for (const s of plan.scans) {
    const n = s.ranges.length;
    let data;
    if (ros2) {
      data = cdr.writeMessage({
        header: { stamp: { sec: s.sec, nanosec: s.nsec }, frame_id: "laser" },
        angle_min: s.angle_first,
        angle_max: s.angle_first + s.increment * (n - 1),
        angle_increment: s.increment,
        time_increment: 0,
        scan_time: s.scan_time ?? 0,
        range_min: s.range_min ?? 0,
        range_max: s.range_max ?? 0,
        ranges: Float32Array.from(s.ranges.map(number)),
        intensities: Float32Array.from((s.intensities ?? []).map(number)),
      });
    } else if (proto) {
      data = proto.type
        .encode(
          proto.type.fromObject({
            timestamp: { seconds: s.sec, nanos: s.nsec },
            // protobufjs names the fields in camel case.
            frameId: "laser",
            pose: { position: {}, orientation: { w: 1 } },
            startAngle: s.angle_first,
            endAngle: s.angle_first + s.increment * (n - 1),
            ranges: s.ranges.map(number),
            intensities: s.intensities ?? [],
          }),
        )
        .finish();
    } else {
      data = new TextEncoder().encode(
        JSON.stringify({
          timestamp: { sec: s.sec, nsec: s.nsec },
          frame_id: "laser",
          pose: { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0, w: 1 } },
          start_angle: s.angle_first,
          end_angle: s.angle_first + s.increment * (n - 1),
          ranges: s.ranges.map(number),
          intensities: s.intensities ?? [],
        }),
      );
    }
    await writer.addMessage({
      channelId: channels[s.topic ?? 0],
      sequence: s.sequence,
      logTime: BigInt(s.log_time),
      publishTime: BigInt(s.log_time),
      data,
    });
  }
  await writer.end();
  fs.writeFileSync(out, Buffer.concat(writable.parts));
}

main().catch((e) => {
  process.stderr.write(`write-mcap: ${e.stack || e}\n`);
  process.exit(1);
});
