// scripts/run's settings step, through scripts/run itself with the regtest
// node in a build folder whose program only shows the settings it was
// started with: the settings select the local node and keep the user's
// choices; a settings file the program could not load (a pipe included,
// which must not hold the start) is kept aside under the program's names,
// never dropped. Nothing already in the settings' folder is written
// through: the settings are written to a file made afresh, and the damaged
// file is kept only under a name that is free when it is moved.
//
//   node run_settings.test.mjs <scripts/run> <vorlane-regtest-node> <test Spend parameters> <test data folder>

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, describe, it } from 'node:test';

import { moveWithoutReplacing, writeReplacing } from './settings_files.mjs';

const [RUN, NODE_PROGRAM, SPEND_PARAMS, TESTDATA] = process.argv.slice(2);
const NAME = 'gui-settings.json';
const UNREADABLE = NAME + '.unreadable';
// The settings step once wrote through this name.
const OLD_TEMPORARY = NAME + '.tmp';
// A mask of its own, so that the settings file's mode shows it was honoured.
const UMASK = 0o027;
process.umask(UMASK);

const top = fs.mkdtempSync(join(tmpdir(), 'run-settings-'));
after(() => fs.rmSync(top, { recursive: true, force: true }));

// A build folder for scripts/run: the regtest node and the test Spend
// parameters of this build, and a program that prints its settings file.
const build = join(top, 'build');
fs.mkdirSync(join(build, 'app'), { recursive: true });
fs.mkdirSync(join(build, 'tools/regtest_node'), { recursive: true });
fs.mkdirSync(join(build, 'test-params'), { recursive: true });
fs.symlinkSync(NODE_PROGRAM, join(build, 'tools/regtest_node/vorlane-regtest-node'));
fs.symlinkSync(SPEND_PARAMS, join(build, 'test-params/test-sapling-spend.params'));
fs.writeFileSync(join(build, 'app/vorlane-wallet-regtest'),
  '#!/bin/sh\nprintf "SETTINGS "\ncat "$VORLANE_GUI_CONFIG_DIR/gui-settings.json"\n', { mode: 0o755 });

let profiles = 0;

// A profile whose settings folder `prepare` fills; scripts/run's output, the
// settings the program was given, and the folder's entries afterwards.
function runWith(prepare) {
  const profile = join(top, 'profile-' + ++profiles);
  const settings = join(profile, 'settings');
  fs.mkdirSync(settings, { recursive: true });
  prepare(settings);
  return new Promise((resolve) => {
    // Its own process group, so that a start that hangs ends with all it started.
    const child = spawn(RUN, [], {
      detached: true,
      env: { ...process.env, VORLANE_RUN_BUILD_DIR: build, VORLANE_RUN_PROFILE: profile, VORLANE_RUN_PORT: '0',
             VORLANE_TESTDATA: TESTDATA },
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    let hung = false;
    const timer = setTimeout(() => {
      hung = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch (_) { /* gone */ }
    }, 60000);
    child.on('close', (code) => {
      clearTimeout(timer);
      const shown = /^SETTINGS (.*)$/ms.exec(stdout);
      resolve({
        ok: code === 0 && !hung, why: hung ? `scripts/run hung: ${stdout}${stderr}` : `ended with ${code}: ${stderr}`,
        stdout,
        given: shown ? JSON.parse(shown[1]) : undefined,
        folder: settings,
        entries: fs.readdirSync(settings).sort(),
      });
    });
  });
}

const fresh = (port, cookie) => ({ verified: [], network: 'Regtest', nodeMode: 'OwnNode', rpcPort: port,
                                   cookiePath: cookie, allowUnshieldedCoinbase: true });

// Each run has its own profile and the node a port of its own: they run together.
describe('scripts/run', { concurrency: true }, () => {
  it('writes fresh settings for the local node where there were none', async () => {
    const run = await runWith(() => {});
    assert.ok(run.ok, run.why);
    assert.equal(run.given.network, 'Regtest');
    assert.deepEqual(run.given, fresh(run.given.rpcPort, run.given.cookiePath));
    assert.deepEqual(run.entries, [NAME]);
    // As a file written by name: anyone's mode less the mask.
    assert.equal(fs.statSync(join(run.folder, NAME)).mode & 0o777, 0o666 & ~UMASK);
  });

  it('keeps the choices of readable settings', async () => {
    const mine = { network: 'Testnet', nodeMode: 'Custom', customUrl: 'https://node.example', rpcPort: 5,
                   allowUnshieldedCoinbase: false, verified: ['/w/regtest.wallet'], other: { a: 1 } };
    const run = await runWith((dir) => fs.writeFileSync(join(dir, NAME), JSON.stringify(mine)));
    assert.ok(run.ok, run.why);
    assert.equal(run.given.network, 'Regtest');
    assert.equal(run.given.nodeMode, 'OwnNode');
    assert.equal(run.given.customUrl, 'https://node.example');
    assert.equal(run.given.allowUnshieldedCoinbase, false);
    assert.deepEqual(run.given.verified, ['/w/regtest.wallet']);
    assert.deepEqual(run.given.other, { a: 1 });
    assert.deepEqual(run.entries, [NAME]);
  });

  it('keeps the option under its older name alone', async () => {
    const run = await runWith((dir) =>
      fs.writeFileSync(join(dir, NAME), JSON.stringify({ network: 'Regtest', regtestCoinbaseSpendable: false })));
    assert.ok(run.ok, run.why);
    assert.equal(run.given.regtestCoinbaseSpendable, false);
    assert.equal(run.given.allowUnshieldedCoinbase, undefined);
    assert.deepEqual(run.entries, [NAME]);
  });

  // Damaged settings files: each is kept under the first free name, with its
  // bytes, and the program is given fresh settings.
  const damaged = [
    ['text that is not JSON', 'not json {'],
    ['a JSON array', '[1]'],
    ['JSON null', 'null'],
    ['a byte-order mark', '\uFEFF{"network":"Regtest"}'],
    ['bytes that are not UTF-8', Buffer.from([0x7b, 0xff, 0xfe, 0x7d])],
    ['a list of wallets that is a number', '{"network":"Regtest","verified":5}'],
    ['a custom URL that is a number', '{"network":"Regtest","customUrl":7}'],
    ['both names of the coinbase option',
      '{"network":"Regtest","allowUnshieldedCoinbase":true,"regtestCoinbaseSpendable":true}'],
  ];
  for (const [what, content] of damaged) {
    it(`keeps a settings file of ${what} aside`, async () => {
      const run = await runWith((dir) => fs.writeFileSync(join(dir, NAME), content));
      assert.ok(run.ok, run.why);
      assert.deepEqual(run.entries, [NAME, UNREADABLE]);
      assert.deepEqual(fs.readFileSync(join(run.folder, UNREADABLE)), Buffer.from(content));
      const kept = join(run.folder, UNREADABLE);
      assert.ok(run.stdout.includes(`run: the settings file could not be read; it was kept as ${kept}\n`), run.stdout);
      assert.deepEqual(run.given, fresh(run.given.rpcPort, run.given.cookiePath));
    });
  }

  it('keeps a damaged file under the next free name, leaving the earlier ones', async () => {
    const run = await runWith((dir) => {
      fs.writeFileSync(join(dir, UNREADABLE), 'first');
      fs.writeFileSync(join(dir, UNREADABLE + '-2'), 'second');
      fs.writeFileSync(join(dir, NAME), 'third {');
    });
    assert.ok(run.ok, run.why);
    assert.deepEqual(run.entries, [NAME, UNREADABLE, UNREADABLE + '-2', UNREADABLE + '-3']);
    assert.equal(fs.readFileSync(join(run.folder, UNREADABLE), 'utf8'), 'first');
    assert.equal(fs.readFileSync(join(run.folder, UNREADABLE + '-2'), 'utf8'), 'second');
    assert.equal(fs.readFileSync(join(run.folder, UNREADABLE + '-3'), 'utf8'), 'third {');
    assert.equal(run.given.network, 'Regtest');
  });

  // Nothing writes to the pipe: reading it would wait for ever.
  for (const [what, make] of [
    ['a pipe', (path) => execFileSync('mkfifo', [path])],
    ['a folder', (path) => fs.mkdirSync(path)],
  ]) {
    it(`moves ${what} in the settings file's place aside without reading it`, async () => {
      const run = await runWith((dir) => make(join(dir, NAME)));
      assert.ok(run.ok, run.why);
      assert.deepEqual(run.entries, [NAME, UNREADABLE]);
      assert.ok(!fs.statSync(join(run.folder, UNREADABLE)).isFile());
      assert.ok(fs.statSync(join(run.folder, NAME)).isFile());
      assert.deepEqual(run.given, fresh(run.given.rpcPort, run.given.cookiePath));
    });
  }

  // What lies at the name the settings step once wrote through is neither
  // opened nor followed: a link's file keeps its bytes, a pipe does not hold
  // the start, and the settings file is a file of its own.
  for (const [what, make] of [
    ['a link to another file', (path, victim) => fs.symlinkSync(victim, path)],
    ['a pipe', (path) => execFileSync('mkfifo', [path])],
  ]) {
    it(`writes the settings past ${what} at ${OLD_TEMPORARY}`, async () => {
      const mine = { network: 'Testnet', customUrl: 'https://node.example', verified: [] };
      let victim;
      const run = await runWith((dir) => {
        victim = join(dirname(dir), 'victim');
        fs.writeFileSync(victim, 'not the settings');
        fs.writeFileSync(join(dir, NAME), JSON.stringify(mine));
        make(join(dir, OLD_TEMPORARY), victim);
      });
      assert.ok(run.ok, run.why);
      assert.equal(fs.readFileSync(victim, 'utf8'), 'not the settings');
      assert.ok(fs.lstatSync(join(run.folder, NAME)).isFile());
      assert.equal(run.given.network, 'Regtest');
      assert.equal(run.given.customUrl, 'https://node.example');
      // No temporary file is left behind.
      assert.deepEqual(run.entries.filter((e) => e !== OLD_TEMPORARY), [NAME]);
    });
  }
});

// The move that keeps a damaged file aside never takes a name from what lies
// there when it moves (another process may have put it there after the
// check): it says the name is taken, and both stay as they were.
describe('moving aside', () => {
  const folder = fs.mkdtempSync(join(top, 'move-'));
  let cases = 0;
  const file = (path, text) => fs.writeFileSync(path, text);
  const folderOf = (path, text) => { fs.mkdirSync(path); if (text) fs.writeFileSync(join(path, 'in'), text); };
  const link = (path, text) => { fs.writeFileSync(path + '-target', text); fs.symlinkSync(path + '-target', path); };
  // What a path holds, without following a link.
  const held = (path) => {
    const info = fs.lstatSync(path);
    if (info.isSymbolicLink()) return ['link', fs.readlinkSync(path)];
    if (info.isDirectory()) return ['folder', fs.readdirSync(path).map((e) => fs.readFileSync(join(path, e), 'utf8'))];
    if (info.isFIFO()) return ['pipe'];
    return ['file', fs.readFileSync(path, 'utf8')];
  };
  for (const [what, makeFrom, makeTo] of [
    ['a file over a file', file, file],
    ['a file over a link', file, link],
    ['a file over an empty folder', file, folderOf],
    ['a pipe over a file', (path) => execFileSync('mkfifo', [path]), file],
    ['a folder over a file', folderOf, file],
    ['a folder over an empty folder', folderOf, (path) => folderOf(path, '')],
    ['a folder over a folder', folderOf, folderOf],
  ]) {
    it(`does not move ${what}`, () => {
      const from = join(folder, `from-${++cases}`);
      const to = join(folder, `to-${cases}`);
      makeFrom(from, 'moved');
      makeTo(to, 'there');
      const before = [held(from), held(to)];
      assert.equal(moveWithoutReplacing(from, to), false);
      assert.deepEqual([held(from), held(to)], before);
    });
  }

  for (const [what, make] of [
    ['a file', (path) => fs.writeFileSync(path, 'moved')],
    ['a link', (path) => fs.symlinkSync(join(folder, 'nowhere'), path)],
    ['a pipe', (path) => execFileSync('mkfifo', [path])],
    ['a folder', (path) => { fs.mkdirSync(path); fs.writeFileSync(join(path, 'in'), 'moved'); }],
  ]) {
    it(`moves ${what} to a free name`, () => {
      const from = join(folder, `from-${++cases}`);
      const to = join(folder, `to-${cases}`);
      make(from);
      const before = held(from);
      assert.equal(moveWithoutReplacing(from, to), true);
      assert.deepEqual(held(to), before);
      assert.throws(() => fs.lstatSync(from), { code: 'ENOENT' });
    });
  }
});

// A write that fails before its file takes the settings' name leaves no
// temporary file behind.
describe('writing the settings', () => {
  it('removes its temporary file when the settings cannot take their name', () => {
    const folder = fs.mkdtempSync(join(top, 'write-'));
    // A folder that is not empty cannot be replaced by a file.
    fs.mkdirSync(join(folder, NAME));
    fs.writeFileSync(join(folder, NAME, 'in'), 'there');
    assert.throws(() => writeReplacing(join(folder, NAME), '{}'));
    assert.deepEqual(fs.readdirSync(folder), [NAME]);
  });
});
