-- Every user sees and changes only their own rows. Row-level security decides; the API roles
-- get the table privileges the hosted service gives them.

alter table public.shops enable row level security;
alter table public.customers enable row level security;
alter table public.transactions enable row level security;

create policy shops_own on public.shops
  for all to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()));

create policy customers_own on public.customers
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));

-- An entry belongs to its owner, and may only be written onto a customer of the same owner.
create policy transactions_own on public.transactions
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (
    owner_id = (select auth.uid())
    and exists (
      select 1 from public.customers c
      where c.id = customer_id and c.owner_id = (select auth.uid())
    )
  );

grant usage on schema public to anon, authenticated, service_role;
grant all on public.shops, public.customers, public.transactions to anon, authenticated, service_role;
grant usage, select on all sequences in schema public to anon, authenticated, service_role;
