// The sample shop: five customers with a few months of entries, one of them voided.

import { recalcDebt } from './risk';
import { S } from './state';
import type { Customer, Transaction, TxType } from './types';

export const DEMO_SHOP_NAME = 'Demo Mağaza';

type Row = [id: string, type: TxType, amount: number, date: string, note: string];

function customer(id: string, name: string, phone: string, limit: number, rows: Row[]): Customer {
  const transactions: Transaction[] = rows.map(([txId, type, amount, date, note]) => ({
    id: txId,
    type,
    amount,
    date,
    note,
  }));
  return { id, name, phone, limit, debt: 0, transactions };
}

function sampleCustomers(): Customer[] {
  return [
    customer('d1', 'Əli Hüseynov', '0501234567', 200, [
      ['t1', 'borc', 120, '2026-06-20', 'Ərzaq'],
      ['t2', 'borc', 50, '2026-06-28', ''],
      ['t3', 'odenis', 50, '2026-07-08', 'Nağd'],
      ['t4', 'borc', 25, '2026-07-10', 'Su'],
    ]),
    customer('d2', 'Nərmin Qasımova', '0557654321', 150, [
      ['t5', 'borc', 120, '2026-05-15', 'Aylıq alış-veriş'],
      ['t6', 'odenis', 20, '2026-05-20', ''],
      ['t7', 'borc', 60, '2026-06-10', 'Məişət'],
      ['t8', 'odenis', 45, '2026-06-25', 'Qismən'],
    ]),
    customer('d3', 'Rəşad Məmmədov', '0709998877', 250, [
      ['t9', 'borc', 150, '2026-05-20', 'Sement'],
      ['t10', 'borc', 300, '2026-06-05', 'Tikinti materialı'],
      ['t11', 'odenis', 40, '2026-06-10', 'Qismən ödəniş'],
    ]),
    customer('d4', 'Günel Əliyeva', '0512223344', 100, [
      ['t12', 'borc', 80, '2026-06-01', ''],
      ['t13', 'odenis', 80, '2026-06-15', 'Tam ödəniş'],
      ['t14', 'borc', 40, '2026-07-05', 'Çay, şəkər'],
      ['t15', 'odenis', 40, '2026-07-09', ''],
    ]),
    customer('d5', 'Vaqif Əsgərov', '0771112233', 200, [
      ['t16', 'borc', 180, '2026-07-01', 'Yay məhsulları'],
      ['t17', 'odenis', 30, '2026-07-03', 'İlk ödəniş'],
      ['t18', 'borc', 60, '2026-07-06', ''],
    ]),
  ];
}

/** Puts the sample shop in the ledger in place of whatever was there. */
export function loadSampleShop(): void {
  S.shopName = DEMO_SHOP_NAME;
  S.customers = sampleCustomers();
  for (const c of S.customers) recalcDebt(c);

  const d3 = S.customers[2];
  const sement = d3?.transactions[0];
  if (d3 && sement) {
    sement.voided = true;
    recalcDebt(d3);
  }
  S.deleted = [];
}
