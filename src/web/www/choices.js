// SPDX-License-Identifier: Apache-2.0
// The window's choice lists ("#"-joined texts, the choice's number its place): as the
// options of a select, and one choice's name.
import { text } from './texts.js';

// [key, English fallback] of each list the page offers.
export const PRINTMODE = ['cbb_printmode', 'Real-time mode#File mode'];
export const REBOOT = ['cbb_reboot', 'Auto restart off#1 day#2 days#3 days#4 days#5 days#6 days#7 days'];
export const ETH0_DHCP = ['cbb_eth0_dhcp', 'Fixed IP address#DHCP dynamic IP'];
export const WLAN_DHCP = ['cbb_wlan_dhcp', 'Fixed IP address#DHCP dynamic IP'];

// Fills `select` with the list's names in the current language, keeping what was chosen.
export function fillChoices(select, key, fallback) {
  const keep = select.value;
  select.replaceChildren();
  text(key, fallback).split('#').forEach((label, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = label;
    select.appendChild(o);
  });
  if (keep) select.value = keep;
}

// The name of choice `index`, or the index itself when the list has no such place.
export function choiceText(key, fallback, index) {
  const labels = text(key, fallback).split('#');
  const i = Number(index);
  return Number.isInteger(i) && i >= 0 && i < labels.length ? labels[i] : String(index ?? '');
}
