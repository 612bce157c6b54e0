// SPDX-License-Identifier: Apache-2.0
// Update..., Backup... and Restore... for the table's selection. A file goes to the gateway
// in slices of at most 1 MiB (the gateway never takes a whole firmware file in one
// request), then the job runs like any other: per-device progress in the State column,
// the progress bar and Stop. Backup ends with a download link; a restore is shown as a dry
// run first and applied only after a confirmation.
import * as api from './api.js';
import { format, text } from './texts.js';
import { askConfirm, runFileJob, selectedRows } from './device_actions.js';

const $ = (id) => document.getElementById(id);
const SLICE = 1 << 20;


// The file chosen in one of the page's file inputs, once chosen (null when none).
function chooseFile(id) {
  return new Promise((resolve) => {
    const input = $(id);
    input.value = '';
    input.onchange = () => resolve(input.files[0] || null);
    input.click();
  });
}

function showError(message) { $('action-error').textContent = message; }

// The file in slices, each at the offset the last ended; the upload's id.
async function upload(kind, file) {
  const bar = $('upload-bar');
  $('upload').hidden = false;
  bar.max = Math.max(file.size, 1);
  bar.value = 0;
  const { id } = await api.beginUpload(kind, file.size, file.name);
  try {
    for (let offset = 0; offset < file.size; offset += SLICE) {
      await api.uploadSlice(id, offset, file.slice(offset, offset + SLICE));
      bar.value = Math.min(offset + SLICE, file.size);
      $('upload-text').textContent = format('dev026', '%1 of %2 bytes sent', bar.value, file.size);
    }
  } catch (e) {
    api.cancelUpload(id).catch(() => {});
    throw e;
  } finally {
    $('upload').hidden = true;
  }
  return id;
}

async function update() {
  const rows = selectedRows();
  const file = await chooseFile('update-file');
  if (!file || !await askConfirm(format('dev012', 'Update the firmware of %1 devices with %2?', rows.length, file.name))) return;
  showError('');
  try {
    const id = await upload('firmware', file);
    await runFileJob({ command: 'update', upload: id }, rows);
  } catch (e) { showError(e.message); }
}

function showDownload(job) {
  const box = $('file-result');
  box.replaceChildren();
  if (job.backup) {
    const a = document.createElement('a');
    a.href = job.backup;
    a.id = 'backup-link';
    a.download = 'ondra-backup.json';
    a.textContent = text('download_backup', 'Download the backup');
    a.dataset.text = 'download_backup';  // worded again after a language switch
    box.appendChild(a);
  } else if (job.backupError) {
    box.textContent = job.backupError;
  }
  box.hidden = false;
}

async function backup() {
  const rows = selectedRows();
  showError('');
  $('file-result').hidden = true;
  try {
    await runFileJob({ command: 'backup' }, rows, (job) => { if (job.state === 'finished') showDownload(job); });
  } catch (e) { showError(e.message); }
}

// The dry run's commands as a list, one line per device and command.
function showPlan(job) {
  const list = $('restore-plan');
  list.replaceChildren();
  for (const r of job.reports || []) {
    if (!r) continue;
    const commands = r.commands || [];
    if (r.error) {
      const li = document.createElement('li');
      li.textContent = `${r.target}: ${r.error}`;
      list.appendChild(li);
    }
    for (const c of commands) {
      const li = document.createElement('li');
      li.textContent = `${r.target}: ${JSON.stringify(c)}`;
      list.appendChild(li);
    }
  }
}

async function restore() {
  const file = await chooseFile('restore-file');
  if (!file) return;
  showError('');
  try {
    const planId = await upload('backup', file);
    const planned = await new Promise((resolve, reject) => {
      runFileJob({ command: 'restore', upload: planId, dryRun: true }, null, (job) => {
        if (job.state === 'finished') api.job(job.id).then(resolve, reject);
      }).catch(reject);
    });
    showPlan(planned);
    const d = $('restore');
    d.returnValue = '';
    const apply = await new Promise((resolve) => {
      d.onclose = () => resolve(d.returnValue === 'ok');
      d.showModal();
    });
    if (!apply || !await askConfirm(format('dev015', 'Send the settings of %1 devices from the backup? It would send:',
      planned.total))) return;
    const id = await upload('backup', file);
    await runFileJob({ command: 'restore', upload: id, dryRun: false }, null);
  } catch (e) { showError(e.message); }
}

export function setUp() {
  $('act-update').addEventListener('click', update);
  $('act-backup').addEventListener('click', backup);
  $('act-restore').addEventListener('click', restore);
}
