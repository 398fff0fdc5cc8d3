-- The shop's ledger: one shop row per user, their customers and the customers' entries.
-- Days are `date` so they read back as the same YYYY-MM-DD text; money is numeric so it reads
-- back as a JSON number. `client_id` is the id the page gives a row when it creates it: inserts
-- that name it are idempotent, per owner.

create table public.shops (
  id uuid primary key references auth.users (id) on delete cascade,
  shop_name text not null default 'Mağaza',
  email text,
  full_name text default '',
  created_at timestamptz not null default now()
);

create table public.customers (
  id bigint generated always as identity primary key,
  owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  client_id text,
  name text not null,
  phone text,
  debt_limit numeric not null default 0,
  debt numeric(14, 2) not null default 0,
  deleted_at date,
  created_at timestamptz not null default now(),
  unique (owner_id, client_id)
);
create index customers_owner_idx on public.customers (owner_id);

create table public.transactions (
  id bigint generated always as identity primary key,
  customer_id bigint not null references public.customers (id) on delete cascade,
  owner_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  client_id text,
  type text not null check (type in ('borc', 'odenis')),
  amount numeric(14, 2) not null check (amount > 0),
  note text default '',
  tx_date date not null default current_date,
  voided boolean default false,
  created_at timestamptz not null default now(),
  unique (owner_id, client_id)
);
create index transactions_owner_idx on public.transactions (owner_id);
-- Serves the ledger read: each customer's entries in entry order.
create index transactions_customer_idx on public.transactions (customer_id, id);
