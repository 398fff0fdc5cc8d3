// The report view: this month's figures, the twelve-month chart and the month history. Drawn
// afresh from the ledger every time; it has nothing to wire.

import { last12, ymLbl, ymNow } from '../../ledger/dates';
import { fmt } from '../../ledger/format';
import { chartBars, historyMonths, type ReportMonth, reportMonths, shortMonth } from '../../ledger/report';
import { mStats, net } from '../../ledger/stats';
import type { MonthTotals } from '../../ledger/types';
import { icon } from '../icons';
import { money, pageHeader } from '../markup';
import type { View } from '../shell';

/** A net balance as an amount, "+" before one of 0 or more; a negative one keeps its minus. */
function signedNet(totals: MonthTotals): string {
  const n = net(totals);
  return `${n >= 0 ? '+' : ''}${money(n)}`;
}

function monthCards(totals: MonthTotals): string {
  return (
    `<div class="rp-cards"><div class="rp-card borc"><div class="rp-card-lbl">Verilən Borc</div>` +
    `<div class="rp-card-val">${fmt(totals.borc)}</div><div class="rp-card-cap">₼ bu ay</div></div>` +
    `<div class="rp-card odenis"><div class="rp-card-lbl">Yığılan Pul</div>` +
    `<div class="rp-card-val">${fmt(totals.odenis)}</div><div class="rp-card-cap">₼ bu ay</div></div></div>`
  );
}

function netRow(totals: MonthTotals): string {
  return (
    `<div class="rp-net"><div><div class="rp-net-lbl">Xalis Balans</div>` +
    `<div class="rp-net-val" id="rp-net">${signedNet(totals)}</div></div>` +
    `<div class="rp-net-r"><div class="rp-net-lbl">Əməliyyat</div>` +
    `<div class="rp-net-val" id="rp-count">${totals.count}</div></div></div>`
  );
}

function chart(months: readonly ReportMonth[]): string {
  const bars = chartBars(months.map((m) => m.totals));
  const cols = months
    .map((m, i) => {
      const b = bars[i] ?? { borc: 1, odenis: 1 };
      return (
        `<div class="rp-col${m.current ? ' cur' : ''}" data-ym="${m.ym}"><div class="rp-bars">` +
        `<div class="rp-bar borc" style="height:${b.borc}px"></div>` +
        `<div class="rp-bar odenis" style="height:${b.odenis}px"></div></div>` +
        `<div class="rp-mon">${shortMonth(m.ym)}</div></div>`
      );
    })
    .join('');
  return (
    `<div class="rp-chart"><div class="rp-legend"><span class="rp-key borc">Borc</span>` +
    `<span class="rp-key odenis">Ödəniş</span></div><div class="rp-cols">${cols}</div></div>`
  );
}

function historyCard(m: ReportMonth): string {
  const t = m.totals;
  return (
    `<div class="rp-month${m.current ? ' cur' : ''}" data-ym="${m.ym}"><div class="rp-month-top"><div>` +
    `<div class="rp-month-name">${ymLbl(m.ym)}${m.current ? '<span class="rp-cur">CARİ</span>' : ''}</div>` +
    `<div class="rp-month-cnt">${t.count} əməliyyat</div></div>` +
    `<div class="rp-month-r"><div class="rp-month-net">${signedNet(t)}</div><div class="rp-month-cap">xalis</div></div></div>` +
    `<div class="rp-minis"><div class="rp-mini borc"><div class="rp-mini-lbl">Borc</div>` +
    `<div class="rp-mini-val">${money(t.borc)}</div></div>` +
    `<div class="rp-mini odenis"><div class="rp-mini-lbl">Ödəniş</div>` +
    `<div class="rp-mini-val">${money(t.odenis)}</div></div></div></div>`
  );
}

export function rReport(): string {
  const ym = ymNow();
  const months = reportMonths(mStats(), last12(), ym);
  const now = months.find((m) => m.current)?.totals ?? { borc: 0, odenis: 0, count: 0 };
  const anyEntry = months.some((m) => m.totals.count > 0);
  return (
    `${pageHeader('Hesabat', 'Hesabat Paneli')}<div class="rp-body">` +
    `<div class="rp-badge">${icon('calendar', 11, 1.8)}<span>${ymLbl(ym)}</span></div>` +
    monthCards(now) +
    netRow(now) +
    chart(months) +
    `<div class="rp-div"><span>Aylıq Tarix</span></div>` +
    historyMonths(months).map(historyCard).join('') +
    (anyEntry ? '' : '<div class="empty">Hələ heç bir əməliyyat yoxdur</div>') +
    `</div>`
  );
}

export const reportView: View = { draw: rReport };
