// The file steps of the settings step (run_settings.mjs): keeping a damaged
// settings file aside and writing the settings. Neither goes through what
// already lies at a name it makes: a link there is never followed, a pipe
// never opened (which would wait for a reader), and nothing kept is replaced.

import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import { basename, dirname, join } from 'node:path';

const { O_CREAT, O_EXCL, O_NOFOLLOW, O_WRONLY } = fs.constants;
const TEMPORARY_TRIES = 100;

// Moves `from` to `to` when `to` is free at the move itself; false, with both
// left as they were, when `to` is taken. A check beforehand is not enough:
// something may come to `to` between the check and the move, and a rename
// would replace it.
//
// Anything but a folder is hard-linked to the new name, which fails when the
// name is taken, and then loses its old name. A link is linked as itself,
// never through, and a pipe is never opened. A folder cannot be hard-linked;
// its new name is claimed with an empty folder first, which is made only
// where nothing is, and the folder is then renamed over it. A rename
// replaces only an empty folder, never a file, a link or a folder with
// something in it: at worst it takes the place of an empty folder put there
// in place of the claim, which holds nothing to lose.
export function moveWithoutReplacing(from, to) {
  if (!fs.lstatSync(from).isDirectory()) {
    try {
      fs.linkSync(from, to);
    } catch (err) {
      if (err.code === 'EEXIST') return false;
      throw err;
    }
    try {
      fs.unlinkSync(from);
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;  // gone already: moved all the same
    }
    return true;
  }
  try {
    fs.mkdirSync(to);
  } catch (err) {
    if (err.code === 'EEXIST') return false;
    throw err;
  }
  try {
    fs.renameSync(from, to);
  } catch (err) {
    // Something other than the empty claim came to the name: it is theirs.
    if (err.code === 'ENOTEMPTY' || err.code === 'EEXIST' || err.code === 'ENOTDIR') return false;
    try { fs.rmdirSync(to); } catch (_) { /* not the empty claim any more */ }
    throw err;
  }
  return true;
}

// Writes `text` as `file`: to a temporary file made afresh beside it (a new
// random name, created only where nothing is), then renamed over `file`.
// The temporary file is removed when anything fails before the rename. Its
// mode is anyone's less the process's mask, as a file written by name gets.
export function writeReplacing(file, text) {
  for (let n = 0; n < TEMPORARY_TRIES; n++) {
    const temporary = join(dirname(file), `${basename(file)}.tmp-${randomBytes(8).toString('hex')}`);
    let fd;
    try {
      fd = fs.openSync(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0o666);
    } catch (err) {
      if (err.code === 'EEXIST') continue;  // taken: another name
      throw err;
    }
    try {
      fs.writeFileSync(fd, text);
      const open = fd;
      fd = undefined;
      fs.closeSync(open);
      fs.renameSync(temporary, file);
    } catch (err) {
      if (fd !== undefined) {
        try { fs.closeSync(fd); } catch (_) { /* closed or not, it goes */ }
      }
      try { fs.unlinkSync(temporary); } catch (_) { /* gone already */ }
      throw err;
    }
    return;
  }
  throw new Error(`no temporary file could be made beside ${file} (${TEMPORARY_TRIES} names taken)`);
}
