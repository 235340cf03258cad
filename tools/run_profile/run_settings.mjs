// The settings of scripts/run's profile: they select the local node (network
// Regtest, the own node on its port and cookie); everything else the user
// chose is kept.
//
// A settings file the program could not load is not dropped: it is kept
// beside the settings, as the program keeps one, under the first free name of
// gui-settings.json.unreadable, then "-2", "-3"…, and the settings start
// afresh. Damaged means: not a regular file (a pipe, a folder; never opened,
// so a pipe cannot hold the start), unreadable, longer than the program reads
// (1 MiB), not UTF-8, not a JSON object, or a member kept here of a type the
// program refuses.
//
// The settings are written to a temporary file made afresh beside them and
// renamed over the settings file, never through a link or pipe already there.
//
//   node run_settings.mjs <settings file> <port> <cookie file>

import fs from 'node:fs';

import { moveWithoutReplacing, writeReplacing } from './settings_files.mjs';

const FILE_LIMIT = 1024 * 1024;
const KEEP_TRIES = 1000;

const [file, port, cookie] = process.argv.slice(2);

const isString = (v) => typeof v === 'string';
const isBoolean = (v) => typeof v === 'boolean';

// The members the program reads that the run command keeps as they are.
function keptMembersRead(s) {
  if (s.customUrl !== undefined && s.customUrl !== null && !isString(s.customUrl)) return false;
  if (s.allowUnshieldedCoinbase !== undefined && !isBoolean(s.allowUnshieldedCoinbase)) return false;
  if (s.regtestCoinbaseSpendable !== undefined && !isBoolean(s.regtestCoinbaseSpendable)) return false;
  // Two names of one option: the program reads only one of them.
  if (s.allowUnshieldedCoinbase !== undefined && s.regtestCoinbaseSpendable !== undefined) return false;
  if (s.verified !== undefined && !(Array.isArray(s.verified) && s.verified.every(isString))) return false;
  return true;
}

// The settings in the file: an object; null when there is no file; undefined
// when the file is damaged.
function readSettings() {
  let info;
  try {
    info = fs.statSync(file);
  } catch (err) {
    return err.code === 'ENOENT' ? null : undefined;
  }
  if (!info.isFile() || info.size > FILE_LIMIT) return undefined;
  try {
    const bytes = fs.readFileSync(file);
    if (bytes.length > FILE_LIMIT) return undefined;
    const text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
    const s = JSON.parse(text);
    if (s === null || typeof s !== 'object' || Array.isArray(s) || !keptMembersRead(s)) return undefined;
    return s;
  } catch (_) {
    return undefined;
  }
}

// Moves the damaged file to the first free name; its new path. A name taken
// between the check and the move is passed over, never replaced.
function keepAside() {
  for (let n = 1; n <= KEEP_TRIES; n++) {
    const kept = file + '.unreadable' + (n > 1 ? '-' + n : '');
    try {
      fs.lstatSync(kept);
      continue;  // taken
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
    if (moveWithoutReplacing(file, kept)) return kept;
  }
  throw new Error(`the unreadable settings file could not be kept (${KEEP_TRIES} names taken)`);
}

let s = readSettings();
if (s === undefined) {
  const kept = keepAside();
  console.log(`run: the settings file could not be read; it was kept as ${kept}`);
}
if (!s) s = { verified: [] };
Object.assign(s, { network: 'Regtest', nodeMode: 'OwnNode', rpcPort: Number(port), cookiePath: cookie });
if (s.allowUnshieldedCoinbase === undefined && s.regtestCoinbaseSpendable === undefined) {
  s.allowUnshieldedCoinbase = true;
}
writeReplacing(file, JSON.stringify(s, null, 2));
