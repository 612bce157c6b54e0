// SPDX-License-Identifier: Apache-2.0
// The device table: rows by address, sorted and filtered in the page, kept current by the
// live socket. Device names are chosen by whoever sends an announcement: they are set as
// text only.
import { text, timeText } from './texts.js';
import * as actions from './device_actions.js';
import * as view from './device_view.js';
import * as api from './api.js';

const rows = new Map();  // address -> row
let sortKey = 'address';
let ascending = true;
let socket = null;
let retry = null;
let liveOn = false;

const $ = (id) => document.getElementById(id);

// Dotted IPv4 addresses compare by number; anything else as text.
function addressKey(a) {
  const m = /^(\d+)\.(\d+)\.(\d+)\.(\d+)(?::(\d+))?$/.exec(a || '');
  if (!m) return a || '';
  return m.slice(1, 5).map((n) => n.padStart(3, '0')).join('.') + ':' + (m[5] || '0').padStart(5, '0');
}

function compare(a, b) {
  let x = a[sortKey] ?? '';
  let y = b[sortKey] ?? '';
  if (sortKey === 'address') { x = addressKey(x); y = addressKey(y); }
  const c = String(x).localeCompare(String(y));
  return ascending ? c : -c;
}

function cell(tr, value) {
  const td = document.createElement('td');
  td.textContent = value;
  tr.appendChild(td);
}

let shown = [];

export function render() {
  const needle = $('filter').value.trim().toLowerCase();
  shown = [...rows.values()]
    .filter((r) => !needle || (r.name || '').toLowerCase().includes(needle) ||
                   (r.address || '').toLowerCase().includes(needle))
    .sort(compare);
  const body = document.createElement('tbody');
  body.id = 'rows';
  for (const r of shown) {
    const tr = document.createElement('tr');
    const pick = document.createElement('input');
    pick.type = 'checkbox';
    pick.className = 'pick';
    pick.checked = actions.isSelected(r.address);
    pick.setAttribute('aria-label', r.address);
    pick.addEventListener('change', () => actions.toggle(r.address, pick.checked));
    const td = document.createElement('td');
    td.appendChild(pick);
    tr.appendChild(td);
    const name = document.createElement('button');
    name.type = 'button';
    name.className = 'link';
    name.textContent = r.name || r.address || '';
    name.addEventListener('click', () => view.open(r));
    const nameCell = document.createElement('td');
    nameCell.appendChild(name);
    tr.appendChild(nameCell);
    cell(tr, r.address || '');
    cell(tr, text('way_' + r.way, r.way || ''));
    cell(tr, timeText(r.lastHeard));
    cell(tr, actions.stateText(r.address));
    const state = actions.stateOf(r.address);
    if (state) tr.dataset.verdict = state.verdict;
    body.appendChild(tr);
  }
  $('rows').replaceWith(body);
  $('count').textContent = `${shown.length} / ${rows.size} ${text('count', 'devices')}`;
  $('empty').hidden = rows.size > 0;
  for (const b of document.querySelectorAll('[data-sort]')) {
    b.setAttribute('aria-sort', b.dataset.sort === sortKey ? (ascending ? 'ascending' : 'descending') : 'none');
  }
}

function take(list, full) {
  if (full) rows.clear();
  for (const r of list) if (r && typeof r.address === 'string') rows.set(r.address, r);
  render();
  view.onRows();
}

// Add...: an address (or MQTT device number) the gateway does not hear announcing.
function addDevice() {
  const d = $('add-device');
  $('add-device-key').value = '';
  d.onclose = async () => {
    if (d.returnValue !== 'ok') return;
    const key = $('add-device-key').value.trim();
    if (!key) return;
    $('action-error').textContent = '';
    try {
      await api.addDevice($('add-device-mqtt').checked ? { deviceNo: key } : { address: key });
    } catch (e) {
      $('action-error').textContent = e.message;
    }
  };
  d.showModal();
}

// Remove: the selected rows that were added; the gateway says why it keeps the others.
async function removeSelected() {
  $('action-error').textContent = '';
  const problems = [];
  for (const r of shown.filter((row) => actions.isSelected(row.address))) {
    try {
      await api.removeDevice(r.address);
      actions.toggle(r.address, false);
    } catch (e) {
      problems.push(e.message);
    }
  }
  $('action-error').textContent = problems.join(' ');
}

function showLive(on) {
  liveOn = on;
  $('live').textContent = on ? text('live_on', 'Live') : text('live_off', 'Reconnecting…');
  $('live').className = on ? 'live' : 'muted';
}

export function connect() {
  disconnect();
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  socket = new WebSocket(`${scheme}//${location.host}/api/v1/live`);
  socket.onopen = () => showLive(true);
  socket.onmessage = (event) => {
    let data;
    try { data = JSON.parse(event.data); } catch { return; }
    if (Array.isArray(data.rows)) take(data.rows, data.full === true);
    if (data.job && typeof data.job === 'object') actions.onJob(data.job, view.onJob);
  };
  socket.onclose = () => {
    showLive(false);
    if (socket) retry = setTimeout(connect, 3000);
  };
}

export function disconnect() {
  clearTimeout(retry);
  if (socket) {
    const s = socket;
    socket = null;
    s.close();
  }
  rows.clear();
  actions.clear();
}

export function setUp() {
  actions.setUp(render, () => shown);
  view.setUp(() => [...rows.values()]);
  $('act-add').addEventListener('click', addDevice);
  $('act-remove').addEventListener('click', removeSelected);
  $('filter').addEventListener('input', render);
  for (const b of document.querySelectorAll('[data-sort]')) {
    b.addEventListener('click', () => {
      if (sortKey === b.dataset.sort) ascending = !ascending;
      else { sortKey = b.dataset.sort; ascending = true; }
      render();
    });
  }
  document.addEventListener('languagechange', () => {
    render();
    if (socket) showLive(liveOn);
  });
}
