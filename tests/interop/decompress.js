// The chunk decompressors the official MCAP reader is given: the format's
// "zstd" (Zstandard, through its WebAssembly build) and "lz4" (an LZ4
// frame), both from the npm registry. A size that does not come out as the
// chunk says throws, which the reader reports as a broken file.
//
//   const handlers = await require("./decompress")();
//   new McapStreamReader({ decompressHandlers: handlers, ... })
"use strict";

const zstd = require("@foxglove/wasm-zstd");
const lz4 = require("lz4js");

function sized(bytes, size, method) {
  const out = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  if (BigInt(out.length) !== size) {
    throw new Error(`${method}: ${out.length} bytes, the chunk says ${size}`);
  }
  return out;
}

module.exports = async function decompressHandlers() {
  await zstd.isLoaded;
  return {
    zstd: (buffer, size) => sized(zstd.decompress(buffer, Number(size)), size, "zstd"),
    lz4: (buffer, size) => sized(lz4.decompress(buffer, Number(size)), size, "lz4"),
  };
};
