-- The change feed: what changed in a shop since a device last looked, read with plain queries.
--
-- Every shop has one counter row in `shop_heads`. Each change of a shop's rows takes the next
-- number by updating that row inside the writing transaction, so the numbers of one shop are
-- gap-free and become visible in number order: a second writer of the same shop waits for the
-- first to commit or roll back (a global sequence would hand out numbers that commit out of
-- order, and a reader of "above my cursor" would skip the late ones). Writers of other shops wait
-- for nothing. Each row of shops, customers and transactions carries the number of its last
-- change in `change_no`; a hard delete leaves a row in `tombstones` with its number. Tombstones
-- below a shop's `tombstone_floor` may have been purged: a device whose cursor is below it reads
-- the whole ledger again.
--
-- A device pulls by reading its shop's head, then the rows with change_no above its cursor and
-- at most the head. Only the owner reads these, and no client writes them: what a client sends
-- as change_no is replaced, and the counter and the tombstones take no client writes at all.
--
-- The database also keeps what several devices could otherwise make wrong: a customer's stored
-- debt is the sum of its entries that count, and name, phone and limit each keep their own stamp,
-- so an edit of one field never undoes a newer edit of another.

-- ---- columns and tables -------------------------------------------------------------------

alter table public.shops add column change_no bigint;
alter table public.customers
  add column change_no bigint,
  add column name_stamp bigint,
  add column phone_stamp bigint,
  add column limit_stamp bigint;
alter table public.transactions add column change_no bigint;

create table public.shop_heads (
  owner_id uuid primary key references auth.users (id) on delete cascade,
  head bigint not null default 0,
  tombstone_floor bigint not null default 0
);

create table public.tombstones (
  owner_id uuid not null references auth.users (id) on delete cascade,
  change_no bigint not null,
  table_name text not null check (table_name in ('shops', 'customers', 'transactions')),
  -- The removed row's id in its text form (shops are keyed by uuid, the others by number).
  row_id text not null,
  client_id text,
  created_at timestamptz not null default now(),
  primary key (owner_id, change_no)
);

alter table public.shop_heads enable row level security;
alter table public.tombstones enable row level security;

create policy shop_heads_own_read on public.shop_heads
  for select to authenticated
  using (owner_id = (select auth.uid()));
create policy tombstones_own_read on public.tombstones
  for select to authenticated
  using (owner_id = (select auth.uid()));

-- A hosted project grants every new table to the API roles by default: take that back.
revoke all on public.shop_heads, public.tombstones from public, anon, authenticated, service_role;
grant select on public.shop_heads, public.tombstones to authenticated, service_role;

-- ---- what is already stored ---------------------------------------------------------------

-- The stamps' triggers are made anew below; the old ones would keep the stamps lowered here.
drop trigger customers_keep_newer on public.customers;
drop trigger shops_keep_newer on public.shops;

-- Stamps never ahead of the database's clock (milliseconds, as the page takes them); the edit
-- stamp of name, phone and limit becomes the stamp of each.
do $$
declare
  now_ms constant bigint := floor(extract(epoch from clock_timestamp()) * 1000);
begin
  update public.customers set details_stamp = now_ms where details_stamp > now_ms;
  update public.customers set removal_stamp = now_ms where removal_stamp > now_ms;
  update public.customers set name_stamp = details_stamp, phone_stamp = details_stamp, limit_stamp = details_stamp
  where details_stamp is not null;
  update public.shops set name_stamp = least(name_stamp, now_ms) where name_stamp > now_ms;
end
$$;

-- Debts as the entries add up.
update public.customers c set debt = coalesce((
  select sum(case when t.voided then 0 when t.type = 'borc' then t.amount else -t.amount end)
  from public.transactions t where t.customer_id = c.id), 0);

-- Every row numbered within its shop, and each shop's head at its last number.
create temporary table feed_numbers as
select tbl, row_id, owner_id, row_number() over (partition by owner_id order by rank, row_id) as n
from (
  select 'shops' as tbl, 0 as rank, 0::bigint as row_id, id as owner_id from public.shops
  union all
  select 'customers', 1, id, owner_id from public.customers
  union all
  select 'transactions', 2, id, owner_id from public.transactions
) rows;
update public.shops s set change_no = f.n from feed_numbers f where f.tbl = 'shops' and f.owner_id = s.id;
update public.customers c set change_no = f.n from feed_numbers f where f.tbl = 'customers' and f.row_id = c.id;
update public.transactions t set change_no = f.n
  from feed_numbers f where f.tbl = 'transactions' and f.row_id = t.id;
insert into public.shop_heads (owner_id, head)
  select owner_id, max(n) from feed_numbers group by owner_id;
drop table feed_numbers;

-- ---- taking numbers -----------------------------------------------------------------------

-- An update or delete of a signed-in user first holds that user's counter row, before it locks
-- any row of theirs (an update locks its row before the row's triggers run). Every writer of a
-- shop then takes its locks in the same order (the counter, then rows), so an entry (which moves
-- its customer's debt) and an edit of that customer cannot deadlock each other. Inserts lock no
-- stored row before they take their number; statements run by triggers already hold it.
create function public.hold_shop_head() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform 1 from public.shop_heads where owner_id = (select auth.uid()) for no key update;
  return null;
end;
$$;

-- Numbers each inserted or changed row; what the client sent as change_no is never kept. An
-- update that changes nothing takes no number, nor does an insert that will not land (its row is
-- stored already). The number is the shop's head moved on by one: updating the counter row holds
-- it until the transaction ends, and the next writer of the shop waits here, which is what keeps
-- the numbers in commit order.
create function public.number_change() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  shop uuid;
  landed boolean;
  added numeric := 0;
  removed numeric := 0;
begin
  if tg_table_name = 'shops' then
    shop := new.id;
  else
    shop := new.owner_id;
  end if;
  if shop is null then
    -- A row of nobody's (an anonymous insert): the constraints and row-level security refuse it.
    return new;
  end if;
  if tg_op = 'UPDATE' then
    new.change_no := old.change_no;
    if new is not distinct from old then
      return new;
    end if;
  end if;

  update public.shop_heads set head = head + 1 where owner_id = shop returning head into new.change_no;
  if not found then
    insert into public.shop_heads as h (owner_id, head) values (shop, 1)
    on conflict (owner_id) do update set head = h.head + 1
    returning head into new.change_no;
  end if;
  if tg_op = 'INSERT' then
    -- Looked for once the counter is held: a writer of the same row that came first has
    -- committed by now (or rolled back). Such an insert gives its number back.
    if tg_table_name = 'shops' then
      landed := exists (select 1 from public.shops where id = new.id);
    elsif new.client_id is null then
      landed := false;
    elsif tg_table_name = 'customers' then
      landed := exists (select 1 from public.customers where owner_id = shop and client_id = new.client_id);
    else
      landed := exists (select 1 from public.transactions where owner_id = shop and client_id = new.client_id);
    end if;
    if landed then
      update public.shop_heads set head = head - 1 where owner_id = shop;
      new.change_no := null;
      return new;
    end if;
  end if;

  if tg_table_name = 'transactions' then
    -- The entry moves its customer's debt (see "the stored debt" below).
    if new.voided is not true then
      added := case when new.type = 'borc' then new.amount else -new.amount end;
    end if;
    if tg_op = 'UPDATE' then
      if old.voided is not true then
        removed := case when old.type = 'borc' then old.amount else -old.amount end;
      end if;
      if old.customer_id <> new.customer_id then
        if removed <> 0 then
          update public.customers set debt = debt - removed where id = old.customer_id;
        end if;
        removed := 0;
      end if;
    end if;
    if added <> removed then
      update public.customers set debt = debt + added - removed where id = new.customer_id;
    end if;
  end if;
  return new;
end;
$$;

-- A hard delete leaves a tombstone with its number. Rows that go with another leave none of
-- their own: a customer's entries are covered by the customer's tombstone, and an account that
-- is deleted takes its counter with it (these triggers run after the cascades, so the counter
-- row is gone by then and nothing is numbered).
create function public.leave_tombstone() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  shop uuid;
  client text;
  taken bigint;
begin
  if tg_table_name = 'shops' then
    shop := old.id;
  else
    shop := old.owner_id;
    client := old.client_id;
  end if;
  if tg_table_name = 'transactions' then
    if old.voided is not true then
      -- Finds no customer when the entry goes with it.
      update public.customers set debt = debt - case when old.type = 'borc' then old.amount else -old.amount end
      where id = old.customer_id;
    end if;
    if not exists (select 1 from public.customers where id = old.customer_id) then
      return null;
    end if;
  end if;
  update public.shop_heads set head = head + 1 where owner_id = shop returning head into taken;
  if found then
    insert into public.tombstones (owner_id, change_no, table_name, row_id, client_id)
    values (shop, taken, tg_table_name, old.id::text, client);
  end if;
  return null;
end;
$$;

-- Tells a self-hosted server's realtime side of each new head (see the end of this file for where
-- its trigger is made).
create function public.notify_shop_head() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  perform pg_notify('shop_heads', json_build_object('owner_id', new.owner_id, 'head', new.head)::text);
  return null;
end;
$$;

-- ---- the stored debt ----------------------------------------------------------------------

-- A customer's debt is the sum of its entries that count: borc adds, odenis subtracts, a voided
-- entry counts for nothing. An entry's own triggers move it as the entry is inserted, changed or
-- deleted (`number_change`, `leave_tombstone`); they update the customer from inside a trigger,
-- where this one does not run (see the triggers' WHEN). Everywhere else the debt is kept: a new
-- customer owes nothing, and a debt a page (or anyone) writes leaves the stored one.
create function public.customers_keep_debt() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if tg_op = 'INSERT' then
    new.debt := 0;
  else
    new.debt := old.debt;
  end if;
  return new;
end;
$$;

-- ---- stamps, one per field ----------------------------------------------------------------

-- Name, phone and limit each keep the stamp of their last edit; the removal day and the shop's
-- name keep theirs. A write whose stamp for a field is older than the stored one leaves that field
-- as it is. A write without a stamp (or with a null one) applies, and never lowers the stored
-- stamp. No stamp is kept ahead of the database's clock: a device whose clock runs ahead cannot
-- shut out later edits of other devices.
--
-- A page that sends `details_stamp` (name, phone and limit together) stamps with it each of the
-- three fields that its write changes; `details_stamp` reads back as the newest of the three.
create or replace function public.customers_keep_newer() returns trigger
language plpgsql
set search_path = ''
as $$
declare
  now_ms constant bigint := floor(extract(epoch from clock_timestamp()) * 1000);
  legacy bigint;
  sent bigint;
begin
  if tg_op = 'INSERT' then
    new.name_stamp := coalesce(new.name_stamp, new.details_stamp);
    new.phone_stamp := coalesce(new.phone_stamp, new.details_stamp);
    new.limit_stamp := coalesce(new.limit_stamp, new.details_stamp);
    new.name_stamp := case when new.name_stamp > now_ms then now_ms else new.name_stamp end;
    new.phone_stamp := case when new.phone_stamp > now_ms then now_ms else new.phone_stamp end;
    new.limit_stamp := case when new.limit_stamp > now_ms then now_ms else new.limit_stamp end;
    new.removal_stamp := case when new.removal_stamp > now_ms then now_ms else new.removal_stamp end;
    new.details_stamp := greatest(new.name_stamp, new.phone_stamp, new.limit_stamp);
    return new;
  end if;

  -- A stamp counts as sent when it differs from the stored one; a null one is no stamp.
  if new.details_stamp is distinct from old.details_stamp then
    legacy := new.details_stamp;
  end if;

  sent := case
    when new.name_stamp is distinct from old.name_stamp then new.name_stamp
    when new.name is distinct from old.name then legacy
  end;
  sent := case when sent > now_ms then now_ms else sent end;
  if sent < old.name_stamp then
    new.name := old.name;
  end if;
  new.name_stamp := greatest(old.name_stamp, sent);

  sent := case
    when new.phone_stamp is distinct from old.phone_stamp then new.phone_stamp
    when new.phone is distinct from old.phone then legacy
  end;
  sent := case when sent > now_ms then now_ms else sent end;
  if sent < old.phone_stamp then
    new.phone := old.phone;
  end if;
  new.phone_stamp := greatest(old.phone_stamp, sent);

  sent := case
    when new.limit_stamp is distinct from old.limit_stamp then new.limit_stamp
    when new.debt_limit is distinct from old.debt_limit then legacy
  end;
  sent := case when sent > now_ms then now_ms else sent end;
  if sent < old.limit_stamp then
    new.debt_limit := old.debt_limit;
  end if;
  new.limit_stamp := greatest(old.limit_stamp, sent);

  sent := case when new.removal_stamp is distinct from old.removal_stamp then new.removal_stamp end;
  sent := case when sent > now_ms then now_ms else sent end;
  if sent < old.removal_stamp then
    new.deleted_at := old.deleted_at;
  end if;
  new.removal_stamp := greatest(old.removal_stamp, sent);

  new.details_stamp := greatest(new.name_stamp, new.phone_stamp, new.limit_stamp);
  return new;
end;
$$;

create or replace function public.shops_keep_newer() returns trigger
language plpgsql
set search_path = ''
as $$
declare
  now_ms constant bigint := floor(extract(epoch from clock_timestamp()) * 1000);
  sent bigint;
begin
  if tg_op = 'INSERT' then
    new.name_stamp := case when new.name_stamp > now_ms then now_ms else new.name_stamp end;
    return new;
  end if;
  sent := case when new.name_stamp is distinct from old.name_stamp then new.name_stamp end;
  sent := case when sent > now_ms then now_ms else sent end;
  if sent < old.name_stamp then
    new.shop_name := old.shop_name;
  end if;
  new.name_stamp := greatest(old.name_stamp, sent);
  return new;
end;
$$;

-- ---- the triggers -------------------------------------------------------------------------
-- Row triggers of one kind run in name order: the debt and the stamps settle the row first, then
-- `…_number_change` numbers it (and sees whether anything changed at all).
--
-- The customer's triggers run only for statements a client sends (`pg_trigger_depth() = 0`):
-- inside a trigger the statement is the entries' move of the debt, and a change of the debt
-- alone takes no number of its own (the entry that moved it carries one; a device adds up the
-- debt from the entries). It stays a cheap update of one row.

create trigger customers_keep_debt before insert or update on public.customers
  for each row when (pg_trigger_depth() = 0) execute function public.customers_keep_debt();
create trigger customers_keep_newer before insert or update on public.customers
  for each row when (pg_trigger_depth() = 0) execute function public.customers_keep_newer();
create trigger shops_keep_newer before insert or update on public.shops
  for each row execute function public.shops_keep_newer();

create trigger shops_hold_shop_head before update or delete on public.shops
  for each statement when (pg_trigger_depth() = 0) execute function public.hold_shop_head();
create trigger customers_hold_shop_head before update or delete on public.customers
  for each statement when (pg_trigger_depth() = 0) execute function public.hold_shop_head();
create trigger transactions_hold_shop_head before update or delete on public.transactions
  for each statement when (pg_trigger_depth() = 0) execute function public.hold_shop_head();

create trigger shops_number_change before insert or update on public.shops
  for each row execute function public.number_change();
create trigger customers_number_change before insert or update on public.customers
  for each row when (pg_trigger_depth() = 0) execute function public.number_change();
create trigger transactions_number_change before insert or update on public.transactions
  for each row execute function public.number_change();

create trigger shops_leave_tombstone after delete on public.shops
  for each row execute function public.leave_tombstone();
create trigger customers_leave_tombstone after delete on public.customers
  for each row execute function public.leave_tombstone();
create trigger transactions_leave_tombstone after delete on public.transactions
  for each row execute function public.leave_tombstone();

-- ---- purging tombstones -------------------------------------------------------------------

-- Removes each shop's tombstones older than `older_than` and raises its floor to the newest of
-- them. For a scheduled job of the operator's; no API role may call it.
create function public.purge_tombstones(older_than interval default interval '90 days') returns bigint
language plpgsql
security definer
set search_path = ''
as $$
declare
  purged bigint;
begin
  with bounds as (
    select owner_id, max(change_no) as upto
    from public.tombstones
    where created_at < now() - older_than
    group by owner_id
  ), raised as (
    update public.shop_heads h set tombstone_floor = greatest(h.tombstone_floor, b.upto)
    from bounds b
    where h.owner_id = b.owner_id
    returning h.owner_id, h.tombstone_floor
  ), gone as (
    delete from public.tombstones t
    using raised r
    where t.owner_id = r.owner_id and t.change_no <= r.tombstone_floor
    returning 1
  )
  select count(*) into purged from gone;
  return purged;
end;
$$;
revoke all on function public.purge_tombstones(interval) from public, anon, authenticated, service_role;

-- ---- reading the feed ---------------------------------------------------------------------

-- The pull's reads: a shop's rows above a cursor, in number order. These replace the indexes by
-- owner alone, which they serve as well.
drop index public.customers_owner_idx;
drop index public.transactions_owner_idx;
create index customers_owner_change_idx on public.customers (owner_id, change_no);
create index transactions_owner_change_idx on public.transactions (owner_id, change_no);

-- A new head reaches the devices' live channel. A hosted project sends the changes of the tables
-- in its `supabase_realtime` publication to its realtime subscribers. A self-hosted server has no
-- such publication; its realtime side listens for a notification of each new head instead. Only
-- there: a transaction that notifies holds a lock of the whole database from its commit's start
-- until its commit is on disk, so notifying writers of all shops commit one after another.
do $$
begin
  if exists (select 1 from pg_publication where pubname = 'supabase_realtime') then
    if not (select puballtables from pg_publication where pubname = 'supabase_realtime') then
      alter publication supabase_realtime add table public.shop_heads;
    end if;
  else
    create trigger shop_heads_notify after insert or update of head on public.shop_heads
      for each row execute function public.notify_shop_head();
  end if;
end
$$;
