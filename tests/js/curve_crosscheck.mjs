// Recomputes the cases printed by tools/curve_vectors with @noble/curves, an
// independent implementation of BLS12-381, and fails on any difference.
//
//   node curve_crosscheck.mjs <path to curve_vectors> [seed]
//
// Exits 77 (skipped) when the npm packages are not installed.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', '@noble', 'curves'))) {
  console.log('skipped: @noble/curves is not installed (scripts/setup installs it)');
  process.exit(77);
}
const { bls12_381 } = await import('@noble/curves/bls12-381');

const tool = process.argv[2];
const seed = process.argv[3] ?? '20240601';
if (!tool) {
  console.error('usage: node curve_crosscheck.mjs <curve_vectors> [seed]');
  process.exit(2);
}
const cases = JSON.parse(execFileSync(tool, [seed], { maxBuffer: 64 << 20 }).toString());
console.log(`seed ${cases.seed}`);

const { Fp, Fr } = bls12_381.fields;
const G1 = bls12_381.G1.ProjectivePoint;
const G2 = bls12_381.G2.ProjectivePoint;
const big = (h) => BigInt('0x' + (h.length ? h : '0'));
const hexOf = (n, bytes) => n.toString(16).padStart(bytes * 2, '0');

let failures = 0;
let checks = 0;
function expect(what, got, want) {
  checks++;
  if (got !== want) {
    failures++;
    console.error(`MISMATCH ${what}\n  ours:  ${want}\n  noble: ${got}`);
  }
}

for (const [i, c] of cases.fq.entries()) {
  const a = big(c.a), b = big(c.b);
  expect(`fq[${i}] sum`, hexOf(Fp.add(a, b), 48), c.sum);
  expect(`fq[${i}] difference`, hexOf(Fp.sub(a, b), 48), c.difference);
  expect(`fq[${i}] product`, hexOf(Fp.mul(a, b), 48), c.product);
  expect(`fq[${i}] inverse`, a === 0n ? null : hexOf(Fp.inv(a), 48), c.inverse);
  expect(`fq[${i}] is_square`, Fp.pow(a, (Fp.ORDER - 1n) / 2n) !== Fp.neg(1n), c.is_square);
}
for (const [i, c] of cases.fr.entries()) {
  const a = big(c.a), b = big(c.b);
  expect(`fr[${i}] sum`, hexOf(Fr.add(a, b), 32), c.sum);
  expect(`fr[${i}] product`, hexOf(Fr.mul(a, b), 32), c.product);
  expect(`fr[${i}] inverse`, a === 0n ? null : hexOf(Fr.inv(a), 32), c.inverse);
}

// Scalar multiplication by 0 gives the identity, which noble's multiply refuses.
const mul = (P, k) => (k === 0n ? P.constructor.ZERO : P.multiply(k));

for (const [name, Group, cs] of [['g1', G1, cases.g1], ['g2', G2, cases.g2]]) {
  for (const [i, c] of cs.entries()) {
    const p = mul(Group.BASE, big(c.k));
    expect(`${name}[${i}] compressed`, p.toHex(true), c.compressed);
    expect(`${name}[${i}] uncompressed`, p.toHex(false), c.uncompressed);
    expect(`${name}[${i}] decode`, Group.fromHex(c.compressed).equals(p), true);
    expect(`${name}[${i}] decode uncompressed`, Group.fromHex(c.uncompressed).equals(p), true);
    const sum = p.add(mul(Group.BASE, big(c.m)));
    expect(`${name}[${i}] sum`, sum.toHex(true), c.sum);
  }
}

for (const [name, Group, cs] of [['g1_msm', G1, cases.g1_msm], ['g2_msm', G2, cases.g2_msm]]) {
  for (const [i, c] of cs.entries()) {
    let acc = Group.ZERO;
    c.points.forEach((h, j) => { acc = acc.add(mul(Group.fromHex(h), big(c.scalars[j]))); });
    expect(`${name}[${i}] (n = ${c.points.length})`, acc.toHex(true), c.result);
  }
}

function fq12Coefficients(f) {
  const out = [];
  for (const c6 of [f.c0, f.c1]) for (const c2 of [c6.c0, c6.c1, c6.c2]) out.push(hexOf(c2.c0, 48), hexOf(c2.c1, 48));
  return out;
}
for (const [i, c] of cases.pairing.entries()) {
  const e = bls12_381.pairing(G1.fromHex(c.p), G2.fromHex(c.q));
  expect(`pairing[${i}]`, fq12Coefficients(e).join(','), c.e.join(','));
}

for (const [name, Group, list] of [['g1_refused', G1, cases.g1_refused ?? []], ['g2_refused', G2, cases.g2_refused ?? []]]) {
  for (const [i, h] of list.entries()) {
    let accepted = true;
    try { Group.fromHex(h); } catch { accepted = false; }
    expect(`${name}[${i}] refused`, accepted, false);
  }
}

// Jubjub: scalar multiplication, addition and the encoding, then GroupHash^J.
{
  const { jubjub, jubjub_groupHash } = await import('@noble/curves/misc');
  const J = jubjub.Point ?? jubjub.ExtendedPoint;
  const jmul = (P, k) => (k === 0n ? J.ZERO : P.multiply(k));
  for (const [i, c] of (cases.jubjub ?? []).entries()) {
    const base = J.fromHex(c.base);
    expect(`jubjub[${i}] base`, base.toHex(), c.base);
    const product = jmul(base, big(c.k));
    expect(`jubjub[${i}] product`, product.toHex(), c.product);
    expect(`jubjub[${i}] sum`, product.add(jmul(base, big(c.m))).toHex(), c.sum);
  }
  for (const [i, c] of (cases.jubjub_group_hash ?? []).entries()) {
    let got = null;
    try {
      got = jubjub_groupHash(Buffer.from(c.message, 'hex'), Buffer.from(c.personalisation, 'ascii')).toHex();
    } catch {
      got = null;
    }
    expect(`jubjub_group_hash[${i}]`, got, c.point);
  }
}

console.log(`${checks} checks, ${failures} mismatches`);
process.exit(failures ? 1 : 0);
