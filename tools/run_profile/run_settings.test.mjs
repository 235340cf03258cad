// scripts/run's settings step, through scripts/run itself with the regtest
// node in a build folder whose program only shows the settings it was
// started with: the settings select the local node and keep the user's
// choices; a settings file the program could not load (a pipe included,
// which must not hold the start) is kept aside under the program's names,
// never dropped.
//
//   node run_settings.test.mjs <scripts/run> <vorlane-regtest-node> <test Spend parameters> <test data folder>

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

const [RUN, NODE_PROGRAM, SPEND_PARAMS, TESTDATA] = process.argv.slice(2);
const NAME = 'gui-settings.json';
const UNREADABLE = NAME + '.unreadable';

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
    }, 30000);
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
});
