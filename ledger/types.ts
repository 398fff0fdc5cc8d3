// The records of the in-memory ledger. Ids are either server ids (numbers from the backend) or
// temporary text ids; they are always compared by their text form.

export type Id = number | string;

export type TxType = 'borc' | 'odenis';

export interface Transaction {
  id: Id;
  type: TxType;
  amount: number;
  /** Local day string, YYYY-MM-DD. */
  date: string;
  note?: string;
  voided?: boolean;
  /** A random id given when the entry is made; names its row while the server id is unknown. */
  clientId?: string;
}

/**
 * An entry recorded on a customer whose server id is not known yet, in the form it is stored in
 * until it is sent: the backend's field names, its client id, and whether it was voided meanwhile.
 */
export interface HeldTransaction {
  type: TxType;
  amount: number;
  note: string;
  tx_date: string;
  client_id?: string;
  voided?: boolean;
}

export interface Customer {
  id: Id;
  name: string;
  /** As entered; a row loaded from the backend may have none. */
  phone: string;
  limit: number;
  /** Always equal to computeDebt of this customer. */
  debt: number;
  /** Set exactly for customers in the trash: the day of removal. */
  deletedAt?: string;
  /** All entries, voided ones included, oldest first. */
  transactions: Transaction[];
  _pendingSync?: HeldTransaction[];
  /** A random id given when the customer is made; names its row while the server id is unknown. */
  clientId?: string;
}

export interface LedgerState {
  shopName: string;
  /** Active customers in ledger order. */
  customers: Customer[];
  /** The trash. */
  deleted: Customer[];
}

export type RiskLevel = 'high' | 'mid' | 'low';

export interface Risk {
  level: RiskLevel;
  label: string;
  days: number;
}

export interface MonthTotals {
  borc: number;
  odenis: number;
  count: number;
}
