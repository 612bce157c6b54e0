// SPDX-License-Identifier: Apache-2.0
// One device's view: its information, network and Wi-Fi scan read as jobs on that device
// alone, print mode and restart for operators. What the device says is shown as text.
import * as api from './api.js';
import { text } from './texts.js';
import { targetOf } from './device_actions.js';

let device = null;   // the table row shown
let jobId = null;    // the view's running job
let onReply = null;  // what to do with its report

const $ = (id) => document.getElementById(id);

// Nested members as "wifi.ssid" = value rows.
function flatten(value, prefix, out) {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    for (const [k, v] of Object.entries(value)) flatten(v, prefix ? `${prefix}.${k}` : k, out);
  } else {
    out.push([prefix, Array.isArray(value) ? JSON.stringify(value) : String(value ?? '')]);
  }
  return out;
}

function showPairs(body, reply) {
  const tbody = document.createElement('tbody');
  tbody.id = body;
  for (const [k, v] of flatten(reply, '', [])) {
    const tr = document.createElement('tr');
    for (const t of [k, v]) {
      const td = document.createElement('td');
      td.textContent = t;
      tr.appendChild(td);
    }
    tbody.appendChild(tr);
  }
  $(body).replaceWith(tbody);
}

function say(message, bad) {
  $('device-status').textContent = message;
  $('device-status').className = bad ? 'error' : 'muted';
}

async function ask(command, args, then) {
  say(text('working', 'Working…'));
  try {
    const job = await api.startJob(command, args, [targetOf(device)]);
    jobId = job.id;
    onReply = then;
  } catch (e) {
    say(e.message, true);
  }
}

// A job's batch from the live socket; only the view's own job is read.
export function onJob(job) {
  if (job.id !== jobId) return;
  const r = (job.reports || [])[0];
  if (!r) return;
  jobId = null;
  const ok = ['answered', 'sent', 'updated'].includes(r.verdict);
  const word = text('verdict_' + r.verdict, r.verdict);
  say(r.error ? `${word}: ${r.error}` : word, !ok);
  if (ok && onReply) onReply(r);
}

export function open(row) {
  device = row;
  $('devices').hidden = true;
  $('device').hidden = false;
  $('device-name').textContent = row.name || row.address;
  $('device-address').textContent = row.address;
  for (const id of ['info-rows', 'network-rows', 'scan-rows']) showPairs(id, {});
  say('');
  ask('info', undefined, (r) => showPairs('info-rows', r.reply || {}));
}

export function close() {
  device = null;
  jobId = null;
  $('device').hidden = true;
  $('devices').hidden = false;
}

export function setUp() {
  $('device-back').addEventListener('click', close);
  $('dv-info').addEventListener('click', () => ask('info', undefined, (r) => showPairs('info-rows', r.reply || {})));
  $('dv-network').addEventListener('click', () => ask('network', undefined, (r) => showPairs('network-rows', r.reply || {})));
  $('dv-scan').addEventListener('click', () => ask('scan', undefined, (r) => showPairs('scan-rows', r.reply || {})));
  $('dv-printmode-send').addEventListener('click', () => {
    if (window.confirm(text('msg005', 'Send the print transmission mode to the print server?'))) {
      ask('set-printmode', [Number($('dv-printmode').value)], () => say(text('msg023', 'The command has been sent.')));
    }
  });
  $('dv-reboot').addEventListener('click', () => {
    if (window.confirm(text('msg010', 'Restart the print server now?'))) ask('reboot', undefined, null);
  });
  const fill = () => {
    const select = $('dv-printmode');
    const keep = select.value;
    select.replaceChildren();
    text('cbb_printmode', 'Real-time mode#File mode').split('#').forEach((label, i) => {
      const o = document.createElement('option');
      o.value = String(i);
      o.textContent = label;
      select.appendChild(o);
    });
    if (keep) select.value = keep;
  };
  document.addEventListener('languagechange', fill);
  fill();
}
