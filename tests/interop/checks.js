// How the interop scripts end on a failed check: the script's name and the
// reason on standard error, exit status 1.
//
//   const { fail, check } = require("./checks")("check-mcap");
"use strict";

module.exports = function checksFor(script) {
  function fail(text) {
    process.stderr.write(`${script}: ${text}\n`);
    process.exit(1);
  }

  function check(condition, text) {
    if (!condition) {
      fail(text);
    }
  }

  return { fail, check };
};
