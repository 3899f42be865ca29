// Subscribes to a Foxglove WebSocket server with the official client of the
// protocol (@foxglove/ws-protocol on the ws package).
//
//   node foxglove-client.js PORT OUT.json COUNT [--stall | --topic TOPIC]
//     Subscribes to the first advertised channel (with --topic to the one of
//     TOPIC, failing when none is advertised) and prints "subscribed"
//     (with --stall only once a second client, which subscribes too and then
//     never reads, is in place as well). After COUNT messages it
//     unsubscribes, writes them to OUT.json ([{ "timestamp": ns as text,
//     "data": payload text }]) and prints "unsubscribed"; it ends when the
//     server closes, failing if anything came after the unsubscribe (later
//     than a second after it: what a live stream had already sent is on its
//     way meanwhile).
//
//   node foxglove-client.js PORT --probe
//     What a careless or hostile client does: no subprotocol, requests that
//     are not JSON, unknown channels, binary messages, an oversized request.
//     Each must get its answer, and the server must serve a client after.
//
// Exits 1 with the reason on standard error when a check fails.
"use strict";

const fs = require("fs");
const net = require("net");
const crypto = require("crypto");
const { fail, check } = require("./checks")("foxglove-client");
const { FoxgloveClient } = require("@foxglove/ws-protocol");
const WebSocket = require("ws");

const decoder = new TextDecoder();
// Messages this long [ms] after an unsubscribe may still have been on their
// way when the server took it.
const inFlightMs = 1000;
const subprotocol = FoxgloveClient.SUPPORTED_SUBPROTOCOL;

function checkChannel(channel) {
  for (const key of ["topic", "encoding", "schemaName", "schema"]) {
    check(typeof channel[key] === "string", `channel ${channel.id} has no ${key}`);
  }
  if (channel.schemaEncoding === "jsonschema") {
    JSON.parse(channel.schema);
  }
}

// A second client that subscribes and then stops reading its socket, after
// asking for what would make a careless server flood itself: the same
// channel under 2 000 more ids and a thousand requests whose answers it
// never reads.
function stalledClient(url, onReady) {
  const ws = new WebSocket(url, [subprotocol]);
  ws.on("error", (e) => fail(`stalled client: ${e.message}`));
  ws.on("message", (data, isBinary) => {
    if (isBinary) {
      return;
    }
    const msg = JSON.parse(data.toString());
    if (msg.op === "advertise") {
      const channelId = msg.channels[0].id;
      ws.send(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 7, channelId }] }));
      const more = Array.from({ length: 2000 }, (_, i) => ({ id: 8 + i, channelId }));
      ws.send(JSON.stringify({ op: "subscribe", subscriptions: more }));
      for (let i = 0; i < 1000; i += 1) {
        ws.send("not json");
      }
      ws.pause();
      onReady();
    }
  });
  return ws;
}

function receive(port, out, count, stall, topic) {
  const url = `ws://127.0.0.1:${port}`;
  const client = new FoxgloveClient({ ws: new WebSocket(url, [subprotocol]) });
  const received = [];
  let subscription;
  let serverInfo;
  let after = 0;
  let unsubscribedAt = 0;
  let ready = stall ? 2 : 1;
  let stalled;
  const oneReady = () => {
    ready -= 1;
    if (ready === 0) {
      process.stdout.write("subscribed\n");
    }
  };

  client.on("error", (e) => fail(`client: ${e.message}`));
  client.on("serverInfo", (info) => {
    serverInfo = info;
    check(typeof info.name === "string", "server info without a name");
  });
  client.on("advertise", (channels) => {
    check(serverInfo, "advertise before server info");
    check(channels.length > 0, "no channel advertised");
    channels.forEach(checkChannel);
    const channel = topic === undefined ? channels[0] : channels.find((c) => c.topic === topic);
    check(channel, `no channel ${topic} among ${channels.map((c) => c.topic).join(", ")}`);
    subscription = client.subscribe(channel.id);
    oneReady();
    if (stall) {
      stalled = stalledClient(url, oneReady);
    }
  });
  client.on("message", ({ subscriptionId, timestamp, data }) => {
    check(subscriptionId === subscription, `message for subscription ${subscriptionId}`);
    if (received.length === count) {
      if (Date.now() - unsubscribedAt > inFlightMs) {
        after += 1;
      }
      return;
    }
    received.push({ timestamp: timestamp.toString(), data: decoder.decode(data) });
    if (received.length === count) {
      client.unsubscribe(subscription);
      unsubscribedAt = Date.now();
      fs.writeFileSync(out, JSON.stringify(received));
      process.stdout.write("unsubscribed\n");
    }
  });
  client.on("close", () => {
    if (stalled) {
      stalled.terminate();
    }
    check(received.length === count, `the server closed after ${received.length} of ${count} messages`);
    check(after === 0, `${after} message(s) came after the unsubscribe`);
    process.exit(0);
  });
}

// A raw client whose messages and close are kept in order from the start,
// so that none is missed while the script waits for something else.
function rawClient(url, protocols) {
  const ws = new WebSocket(url, protocols);
  const events = [];
  const waiting = [];
  const push = (event) => (waiting.length > 0 ? waiting.shift()(event) : events.push(event));
  ws.on("message", (data) => push({ what: "message", value: data }));
  ws.on("close", (code) => push({ what: "close", value: code }));
  ws.on("error", (e) => push({ what: "error", value: e.message }));
  ws.next = () =>
    events.length > 0 ? Promise.resolve(events.shift()) : new Promise((r) => waiting.push(r));
  return ws;
}

async function opened(ws) {
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
}

async function status(ws, request, level, where) {
  process.stdout.write(`probe: ${where}\n`);
  ws.send(request);
  const r = await ws.next();
  check(r.what === "message", `${where}: the connection closed`);
  const msg = JSON.parse(r.value.toString());
  check(msg.op === "status" && msg.level === level, `${where}: got ${r.value.toString()}`);
}

// A raw connection that sends a frame unmasked, which a client must never
// do: the server must close with 1002. The same connection's masked frames
// are answered first, so that the close is the frame's doing.
async function unmasked(port) {
  process.stdout.write("probe: an unmasked frame\n");
  const socket = net.connect(port, "127.0.0.1");
  let input = Buffer.alloc(0);
  let waiting = null;
  let ended = false;
  const more = () => new Promise((resolve) => (waiting = resolve));
  socket.on("data", (d) => {
    input = Buffer.concat([input, d]);
    if (waiting) {
      waiting();
    }
  });
  socket.on("close", () => {
    ended = true;
    if (waiting) {
      waiting();
    }
  });
  const key = crypto.randomBytes(16).toString("base64");
  socket.write(
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: ${subprotocol}\r\n\r\n`,
  );
  // Frames from the server, after the handshake's answer.
  const frame = async () => {
    for (;;) {
      if (input.length >= 2) {
        const length = input[1] & 0x7f;
        const header = length === 126 ? 4 : length === 127 ? 10 : 2;
        const size = length === 126 ? input.readUInt16BE(2) : length === 127 ? Number(input.readBigUInt64BE(2)) : length;
        if (input.length >= header + size) {
          const f = { opcode: input[0] & 0x0f, payload: input.subarray(header, header + size) };
          input = input.subarray(header + size);
          return f;
        }
      }
      check(!ended, "unmasked frame: the connection closed without a close frame");
      await more();
    }
  };
  const text = (payload, mask) => {
    const body = Buffer.from(payload);
    const head = Buffer.from([0x81, (mask ? 0x80 : 0) | body.length]);
    if (!mask) {
      return Buffer.concat([head, body]);
    }
    const m = crypto.randomBytes(4);
    return Buffer.concat([head, m, Buffer.from(body.map((b, i) => b ^ m[i % 4]))]);
  };
  while (input.indexOf("\r\n\r\n") < 0) {
    check(!ended, "unmasked frame: no handshake");
    await more();
  }
  const answer = input.subarray(0, input.indexOf("\r\n\r\n") + 4).toString();
  check(answer.startsWith("HTTP/1.1 101"), `unmasked frame: handshake answered ${answer}`);
  input = input.subarray(answer.length);
  check(JSON.parse((await frame()).payload).op === "serverInfo", "unmasked frame: no server info");
  check(JSON.parse((await frame()).payload).op === "advertise", "unmasked frame: no advertisement");
  socket.write(text("not json", true));
  const reply = await frame();
  check(reply.opcode === 1 && JSON.parse(reply.payload).op === "status", "unmasked frame: a masked request got no status");
  socket.write(text(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 1, channelId: 1 }] }), false));
  const close = await frame();
  check(close.opcode === 8 && close.payload.length >= 2, `unmasked frame: got opcode ${close.opcode}`);
  check(close.payload.readUInt16BE(0) === 1002, `unmasked frame: closed with ${close.payload.readUInt16BE(0)}`);
  socket.destroy();
}

async function probe(port) {
  const url = `ws://127.0.0.1:${port}`;

  process.stdout.write("probe: no subprotocol\n");
  const bare = rawClient(url);
  await opened(bare);
  const closed = await bare.next();
  check(closed.what === "close" && closed.value === 1002, `no subprotocol: got ${closed.what} ${closed.value}`);

  const ws = rawClient(url, [subprotocol]);
  await opened(ws);
  const info = JSON.parse((await ws.next()).value.toString());
  check(info.op === "serverInfo", "first message is not the server info");
  const advertise = JSON.parse((await ws.next()).value.toString());
  check(advertise.op === "advertise", "second message is not the advertisement");
  await status(ws, "not json", 2, "a request that is not JSON");
  await status(ws, JSON.stringify([1, 2]), 2, "a JSON array");
  await status(ws, JSON.stringify({ op: "subscribe", subscriptions: [{ id: 1, channelId: 99 }] }), 1, "an unknown channel");
  await status(ws, JSON.stringify({ op: "subscribe", subscriptions: [{ id: -1, channelId: 1 }] }), 2, "a negative id");
  await status(ws, JSON.stringify({ op: "unsubscribe", subscriptionIds: [5] }), 1, "an unknown subscription");
  await status(ws, JSON.stringify({ op: "getParameters", parameterNames: [] }), 1, "an unsupported op");
  await status(ws, Buffer.from([1, 0, 0, 0, 0]), 2, "a binary message");
  const channelId = advertise.channels[0].id;
  ws.send(JSON.stringify({ op: "subscribe", subscriptions: [{ id: 1, channelId }] }));
  await status(ws, JSON.stringify({ op: "subscribe", subscriptions: [{ id: 2, channelId }] }), 1, "a second subscription of a channel");
  const many = Array.from({ length: 2000 }, (_, i) => ({ id: 3 + i, channelId }));
  await status(ws, JSON.stringify({ op: "subscribe", subscriptions: many }), 1, "2000 more subscriptions of it");
  // One answer for the whole request: the next is the next request's.
  await status(ws, JSON.stringify({ op: "getParameters", parameterNames: [] }), 1, "a request after them");
  await unmasked(port);
  process.stdout.write("probe: an oversized request\n");
  ws.send("x".repeat(1 << 20));
  const big = await ws.next();
  // 1009 (too big); or 1006 when the server's close overtakes the rest of
  // the request still on its way and the connection is reset.
  check(
    big.what === "close" && (big.value === 1009 || big.value === 1006),
    `an oversized request: got ${big.what} ${big.value}`,
  );

  process.stdout.write("probe: a client after all that\n");
  const after = rawClient(url, [subprotocol]);
  await opened(after);
  check(JSON.parse((await after.next()).value.toString()).op === "serverInfo", "no server info after the probes");
  after.close();
  process.stdout.write("probe ok\n");
  process.exit(0);
}

const [port, out, count, flag, topic] = process.argv.slice(2);
if (out === "--probe") {
  probe(Number(port)).catch((e) => fail(e.stack || String(e)));
} else {
  check(port && out && count,
    "usage: node foxglove-client.js PORT OUT.json COUNT [--stall | --topic TOPIC]");
  receive(Number(port), out, Number(count), flag === "--stall", flag === "--topic" ? topic : undefined);
}
