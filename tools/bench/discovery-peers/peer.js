// One search by a peer WS-Discovery client, for tools/bench/discovery-peers/run. Started by that
// script inside the namespace lab only; it checks the lab again itself and refuses to send
// anything elsewhere, since both clients probe the real multicast group.
//
//   node peer.js MODULES onvif IFACE...   onvif's Discovery.probe, one call per interface, at once
//   node peer.js MODULES node-onvif       node-onvif's startProbe (no interface choice)
//
// MODULES is the node_modules folder the run script installed. Prints one line:
//   result found=N last_ms=T done_ms=T start_us=U last_us=U end_us=U cpu_ms=C rss_kib=R error=TEXT
// where last_ms is when the last new camera was seen (for node-onvif: when its promise resolved),
// done_ms when the client's own wait ended, the *_us wall-clock microseconds, and error is empty
// unless the client failed.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

function inLabRange(address) {
  const [a, b] = address.split('.').map(Number);
  return a === 198 && (b === 18 || b === 19);
}

// Empty inside the lab; otherwise why this is not the lab.
function labProblem() {
  if (process.env.ORVANE_NETNS_UNAVAILABLE) return process.env.ORVANE_NETNS_UNAVAILABLE;
  if (process.env.ORVANE_NETNS_LAB !== '1') return 'not inside the namespace lab (run through scripts/netns-lab)';
  const expected = Number(process.env.ORVANE_LAB_INTERFACES || 0);
  let names;
  try {
    names = fs.readdirSync('/sys/class/net');
  } catch (error) {
    return `cannot list the interfaces: ${error.message}`;
  }
  const lab = names.filter((name) => name !== 'lo');
  const foreign = lab.filter((name) => !/^pc\d+$/.test(name));
  if (foreign.length > 0) return `interface ${foreign[0]} is not one of the lab's`;
  if (lab.length !== expected) return `${lab.length} interfaces instead of the lab's ${expected}`;
  for (const [name, addresses] of Object.entries(os.networkInterfaces())) {
    for (const entry of addresses) {
      if (entry.internal || entry.family !== 'IPv4') continue;
      if (!inLabRange(entry.address)) return `address ${entry.address} of ${name} is outside the lab's range`;
    }
  }
  return '';
}

const nowUs = () => Math.round((performance.timeOrigin + performance.now()) * 1000);

function report(fields) {
  const usage = process.resourceUsage();
  const line = [
    'result',
    `found=${fields.found}`,
    `last_ms=${fields.lastMs}`,
    `done_ms=${fields.doneMs}`,
    `start_us=${fields.startUs}`,
    `last_us=${fields.lastUs}`,
    `end_us=${fields.endUs}`,
    `cpu_ms=${Math.round((usage.userCPUTime + usage.systemCPUTime) / 1000)}`,
    `rss_kib=${usage.maxRSS}`,
    `error=${(fields.error || '').replace(/\s+/g, ' ')}`,
  ];
  process.stdout.write(line.join(' ') + '\n');
}

async function onvifSearch(modules, interfaces) {
  const { Discovery } = require(path.join(modules, 'onvif'));
  for (const name of interfaces)
    if (!(name in os.networkInterfaces())) throw new Error(`no interface ${name}: onvif would probe elsewhere`);
  const seen = new Set();
  const errors = [];
  let lastUs = 0;
  Discovery.on('device', (data) => {
    const key = data.probeMatches.probeMatch.endpointReference.address;
    if (seen.has(key)) return;
    seen.add(key);
    lastUs = nowUs();
  });
  // An emitter without an 'error' listener throws; onvif reports every unreadable reply there.
  Discovery.on('error', (error) => errors.push(String(error)));
  const startUs = nowUs();
  await Promise.all(
    interfaces.map(
      (device) =>
        new Promise((resolve) => Discovery.probe({ timeout: 5000, resolve: false, device }, () => resolve())),
    ),
  );
  const endUs = nowUs();
  return {
    found: seen.size,
    startUs,
    lastUs: lastUs || startUs,
    endUs,
    error: seen.size === 0 && errors.length > 0 ? `${errors.length} errors, first: ${errors[0]}` : '',
  };
}

async function nodeOnvifSearch(modules) {
  const onvif = require(path.join(modules, 'node-onvif'));
  const startUs = nowUs();
  const list = await onvif.startProbe();
  const endUs = nowUs();
  return { found: list.length, startUs, lastUs: endUs, endUs, error: '' };
}

async function main() {
  const [modules, client, ...interfaces] = process.argv.slice(2);
  const problem = labProblem();
  if (problem) {
    process.stderr.write(`peer.js: refusing to probe: ${problem}\n`);
    process.exit(2);
  }
  let result;
  try {
    if (client === 'onvif') result = await onvifSearch(modules, interfaces);
    else if (client === 'node-onvif') result = await nodeOnvifSearch(modules);
    else throw new Error(`unknown client ${client}`);
  } catch (error) {
    const at = nowUs();
    result = { found: 0, startUs: at, lastUs: at, endUs: at, error: `${error.code || ''} ${error.message}`.trim() };
  }
  result.lastMs = Math.round((result.lastUs - result.startUs) / 1000);
  result.doneMs = Math.round((result.endUs - result.startUs) / 1000);
  report(result);
}

main();
