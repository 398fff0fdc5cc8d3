// The words for a change the backend refused for good and that was set aside: which change, and why.

import { fmt } from '../ledger/format';
import type { SetAsideItem } from '../sync/hooks';

function field(op: unknown, key: string): unknown {
  const data =
    typeof op === 'object' && op !== null ? (op as { data?: Record<string, unknown> }).data : undefined;
  return data?.[key];
}

/** Which change it was, in the user's words. */
export function setAsideWhat(item: SetAsideItem): string {
  const op = (typeof item.op === 'object' && item.op !== null ? item.op : {}) as {
    table?: unknown;
    action?: unknown;
  };
  if (op.table === 'customers' && op.action === 'insert')
    return `yeni müştəri «${String(field(item.op, 'name'))}»`;
  if (op.table === 'transactions' && op.action === 'insert') {
    const kind = field(item.op, 'type') === 'odenis' ? 'ödəniş' : 'borc';
    return `${kind} ${fmt(Number(field(item.op, 'amount')) || 0)} ₼`;
  }
  if (op.table === 'transactions') return 'əməliyyatın silinməsi';
  if (op.table === 'customers') return 'müştəri dəyişikliyi';
  if (op.table === 'shops') return 'mağaza adı';
  return 'oxunmayan dəyişiklik';
}

/** Why it was set aside. */
export function setAsideWhy(item: SetAsideItem): string {
  if (item.reason === 'unreadable') return 'oxunmadı';
  if (item.reason === 'followsRefused') return 'ondan əvvəlki dəyişiklik qəbul edilmədi';
  return `server qəbul etmədi (${item.message})`;
}

/** The toast for one change set aside. */
export function setAsideToast(item: SetAsideItem): string {
  return `Göndərilmədi, kənara qoyuldu: ${setAsideWhat(item)} — ${setAsideWhy(item)}`;
}

/** The toast for a stored queue that could not all be read. */
export function queueDamagedToast(salvaged: number): string {
  return `Saxlanmış dəyişikliklərin bir hissəsi oxunmadı: ${salvaged} dəyişiklik bərpa olundu, oxunmayan mətn ayrıca saxlanıldı`;
}
