// SPDX-License-Identifier: Apache-2.0
// One device's view: its information, network and Wi-Fi scan read as jobs on that device
// alone; the window's system, network and remote parameter changes for the roles that may
// make them, each confirmed first, sent as a catalogue command and answered with what the
// device said. What the device says is shown as text.
import * as api from './api.js';
import { format, text } from './texts.js';
import { ETH0_DHCP, fillChoices, PRINTMODE, REBOOT, WLAN_DHCP } from './choices.js';
import { claimJob, targetOf } from './device_actions.js';
import { infoRows, networkRows, scanRows } from './device_fields.js';
import { showDevice as showHistory } from './history_view.js';

let device = null;   // the table row shown
let jobId = null;    // the view's running job
let onReply = null;  // what to do with its report
let moved = null;    // {name, from}: an eth0 or Wi-Fi address change was sent
let rowsNow = () => [];  // the device table's rows, to spot a moved device

const $ = (id) => document.getElementById(id);

// The replies shown, kept so that their labels follow a language switch.
const shown = { 'info-rows': null, 'network-rows': null, 'scan-rows': null };
const ROWS = { 'info-rows': infoRows, 'network-rows': networkRows, 'scan-rows': scanRows };

function showRows(body) {
  const tbody = document.createElement('tbody');
  tbody.id = body;
  for (const row of ROWS[body](shown[body])) {
    const tr = document.createElement('tr');
    if (row.heading !== undefined) {
      const th = document.createElement('th');
      th.colSpan = 2;
      th.textContent = row.heading;
      tr.appendChild(th);
    } else {
      tr.dataset.field = row.field;
      for (const t of [row.label, row.value]) {
        const td = document.createElement('td');
        td.textContent = t;
        tr.appendChild(td);
      }
    }
    tbody.appendChild(tr);
  }
  $(body).replaceWith(tbody);
}

function showPairs(body, reply) {
  shown[body] = reply;
  showRows(body);
}

// The status line: a text's key (worded again after a language switch), with what the
// gateway or the device said after it.
let status = { key: null, fallback: '', bad: false, detail: '' };

function showStatus() {
  const { key, fallback, bad, detail } = status;
  const word = key ? text(key, fallback) : fallback;
  $('device-status').textContent = detail ? `${word}: ${detail}` : word;
  $('device-status').className = bad ? 'error' : 'muted';
  $('device-status').dataset.key = key || '';
}

function say(key, fallback, bad = false, detail = '') {
  status = { key, fallback, bad, detail };
  showStatus();
}

async function ask(command, args, then) {
  say('working', 'Working…');
  try {
    const job = await api.startJob(command, args, [targetOf(device)]);
    jobId = job.id;
    onReply = then;
    for (const early of claimJob(job.id)) onJob(early);
    return true;
  } catch (e) {
    // A fixed address the gateway found illegal comes with the window's message for it.
    say(e.text || null, e.message, true);
    return false;
  }
}

// Confirm with the window's question, then send; the device's answer is shown.
function change(question, fallback, command, args, then) {
  if (!window.confirm(text(question, fallback))) return Promise.resolve(false);
  return ask(command, args, then || (() => say('msg023', 'The command has been sent.')));
}

const val = (id) => $(id).value.trim();

// The System fields from an information reply.
function showSystem(reply) {
  showPairs('info-rows', reply);
  $('dv-name').value = reply.name ?? '';
  if (reply.printmode !== undefined) $('dv-printmode').value = String(reply.printmode);
  if (reply.reboot !== undefined) $('dv-restart').value = String(reply.reboot);
  $('dv-recvtimeout').value = reply.recvtimeout ?? '';
  $('dv-mac').value = reply.eth0?.mac ?? '';
  for (let i = 0; i < 4; ++i) $('dv-usb' + i).value = reply['usb' + i]?.port ?? '';
  for (const [prefix, key] of [['dv-sys', 'mqtt'], ['dv-vl', 'veltra']]) {
    const c = reply[key] || {};
    $(prefix + '-appid').value = c.appid ?? '';
    $(prefix + '-dvsno').value = c.dvsno ?? '';
    $(prefix + '-url').value = c.server_url ?? '';
    $(prefix + '-appkey').value = '';  // never shown: the gateway answers "***"
  }
}

function fillAddressing(prefix, n) {
  if (!n) return;
  $(prefix + '-dhcp').value = String(n.dhcp ?? 0);
  for (const [k, f] of [['ip', 'ip'], ['mask', 'mask'], ['gateway', 'gateway'], ['dns', 'dns']]) {
    $(`${prefix}-${k}`).value = n[f] ?? '';
  }
}

function showNetwork(reply) {
  showPairs('network-rows', reply);
  fillAddressing('dv-eth0', reply.eth0);
  fillAddressing('dv-wlan', reply.wlan);
  if (reply.wlan?.ssid) $('dv-wlan-ssid').value = reply.wlan.ssid;
}

function showScan(reply) {
  const aps = Array.isArray(reply.ap) ? reply.ap : [];
  if (!aps.length) {
    say('msg020', 'No Wi-Fi access point was found.');
    return;
  }
  showPairs('scan-rows', reply);
  const list = document.createElement('datalist');
  list.id = 'dv-wlan-aps';
  for (const ap of aps) {
    const o = document.createElement('option');
    o.value = String(ap.ssid ?? '');
    list.appendChild(o);
  }
  $('dv-wlan-aps').replaceWith(list);
  if (!$('dv-wlan-ssid').value) $('dv-wlan-ssid').value = String(aps[0].ssid ?? '');
}

function addressing(prefix) {
  const dhcp = Number($(prefix + '-dhcp').value);
  return [dhcp, val(prefix + '-ip'), val(prefix + '-mask'), val(prefix + '-gateway'), val(prefix + '-dns')];
}

// After an address change the device may answer at another address: watch the table for
// its name there and offer to open it.
function expectMove() {
  if (device.way !== 'network' && device.way !== 'added') return;
  moved = { name: device.name, from: device.address };
  $('dv-moved').hidden = false;
  $('dv-moved').textContent = text('moved_note',
    'The print server may come back at another address; this page watches the device table for its name.');
  $('dv-moved').dataset.text = 'moved_note';
  $('dv-moved-open').hidden = true;
}

// The device table changed: is the moved device there under a new address?
export function onRows() {
  if (!moved || !moved.name || !device) return;
  const found = rowsNow().find((r) => r.name === moved.name && r.address !== moved.from && r.lastHeard);
  if (!found) return;
  delete $('dv-moved').dataset.text;
  $('dv-moved').textContent = format('net004', '%1 is at %2', found.name, found.address);
  const b = $('dv-moved-open');
  b.textContent = format('net008', 'Connect to %1', found.address);
  b.hidden = false;
  b.onclick = () => open(found);
}

// A job's batch from the live socket; only the view's own job is read.
export function onJob(job) {
  if (job.id !== jobId) return;
  const r = (job.reports || [])[0];
  if (!r) return;
  jobId = null;
  const ok = ['answered', 'sent', 'updated'].includes(r.verdict);
  say('verdict_' + r.verdict, r.verdict, !ok, r.error || '');
  if (ok && onReply) onReply(r);
}

export function open(row) {
  device = row;
  moved = null;
  $('dv-moved').hidden = true;
  $('dv-moved-open').hidden = true;
  $('devices').hidden = true;
  $('device').hidden = false;
  $('dv-remote').hidden = true;
  $('device-name').textContent = row.name || row.address;
  $('device-address').textContent = row.address;
  for (const id of Object.keys(shown)) showPairs(id, null);
  // Nothing read from another device stays in the fields.
  for (const el of $('device').querySelectorAll('input')) el.value = '';
  say(null, '');
  ask('info', undefined, (r) => showSystem(r.reply || {}));
  showHistory(row);
}

export function close() {
  device = null;
  jobId = null;
  moved = null;
  $('device').hidden = true;
  $('devices').hidden = false;
}

export function setUp(rows) {
  if (rows) rowsNow = rows;
  $('device-back').addEventListener('click', close);
  $('dv-info').addEventListener('click', () => ask('info', undefined, (r) => showSystem(r.reply || {})));
  $('dv-network').addEventListener('click', () => ask('network', undefined, (r) => showNetwork(r.reply || {})));
  $('dv-scan').addEventListener('click', () => ask('scan', undefined, (r) => showScan(r.reply || {})));
  $('dv-name-send').addEventListener('click', () =>
    change('msg006', 'Send the device name to the print server?', 'set-name', [$('dv-name').value]));
  $('dv-printmode-send').addEventListener('click', () =>
    change('msg005', 'Send the print transmission mode to the print server?', 'set-printmode', [Number($('dv-printmode').value)]));
  $('dv-restart-send').addEventListener('click', () =>
    change('msg024', 'Send the automatic restart period to the print server?', 'set-reboot', [Number($('dv-restart').value)]));
  $('dv-recvtimeout-send').addEventListener('click', () =>
    change('msg025', 'Send the socket receive time-out to the print server?', 'set-recvtimeout', [Number(val('dv-recvtimeout'))]));
  $('dv-mac-send').addEventListener('click', () =>
    change('msg007', 'Send the eth0 MAC address to the print server?', 'set-mac', [val('dv-mac')]));
  $('dv-usb-send').addEventListener('click', () =>
    change('msg008', 'Send the USB port to SOCKET port mapping to the print server?', 'set-usb-ports',
      [0, 1, 2, 3].map((i) => Number(val('dv-usb' + i)))));
  $('dv-eth0-send').addEventListener('click', async () => {
    if (await change('msg009', 'Send the eth0 network settings to the print server?', 'set-eth0', addressing('dv-eth0'))) expectMove();
  });
  $('dv-wlan-send').addEventListener('click', async () => {
    if (!val('dv-wlan-ssid')) {
      say('msg012', 'No access point has been found yet. Press "Scan AP" first.', true);
      return;
    }
    const args = [val('dv-wlan-ssid'), $('dv-wlan-pwd').value, ...addressing('dv-wlan')];
    const sent = await change('msg011', 'Send the Wi-Fi settings to the print server?', 'set-wlan', args);
    $('dv-wlan-pwd').value = '';
    if (sent) expectMove();
  });
  $('dv-remote-open').addEventListener('click', () => { $('dv-remote').hidden = !$('dv-remote').hidden; });
  $('dv-remote-send').addEventListener('click', () => {
    const f = (p) => [val(p + '-appid'), $(p + '-appkey').value, val(p + '-dvsno'), val(p + '-url')];
    const args = [...f('dv-sys'), ...f('dv-vl')];
    $('dv-sys-appkey').value = '';
    $('dv-vl-appkey').value = '';
    change('remote_confirm', 'Send the remote printing parameters to the print server?', 'set-remote', args,
      () => say('remote_par.msg002', 'The print server has taken the remote printing parameters.'));
  });
  $('dv-reboot').addEventListener('click', () => {
    if (window.confirm(text('msg010', 'Restart the print server now?'))) ask('reboot', undefined, null);
  });
  const fill = () => {
    fillChoices($('dv-printmode'), ...PRINTMODE);
    fillChoices($('dv-restart'), ...REBOOT);
    fillChoices($('dv-eth0-dhcp'), ...ETH0_DHCP);
    fillChoices($('dv-wlan-dhcp'), ...WLAN_DHCP);
  };
  document.addEventListener('languagechange', () => {
    fill();
    for (const id of Object.keys(shown)) showRows(id);
    showStatus();
  });
  fill();
}
