-- A late write never undoes a newer one. Each group of columns the page changes together carries
-- the stamp the page took when the user acted (strictly increasing on each device): a customer's
-- name, phone and limit; a customer's removal day; the shop's name. An update whose stamp is
-- older than the stored one leaves that group as it is. An update without a stamp applies, so
-- pages that send none keep working.

alter table public.customers
  add column details_stamp bigint,
  add column removal_stamp bigint;
alter table public.shops add column name_stamp bigint;

create function public.customers_keep_newer() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  -- A comparison with a missing stamp is null, never true: such a write applies.
  if new.details_stamp < old.details_stamp then
    new.name := old.name;
    new.phone := old.phone;
    new.debt_limit := old.debt_limit;
    new.details_stamp := old.details_stamp;
  end if;
  if new.removal_stamp < old.removal_stamp then
    new.deleted_at := old.deleted_at;
    new.removal_stamp := old.removal_stamp;
  end if;
  return new;
end;
$$;

create function public.shops_keep_newer() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if new.name_stamp < old.name_stamp then
    new.shop_name := old.shop_name;
    new.name_stamp := old.name_stamp;
  end if;
  return new;
end;
$$;

create trigger customers_keep_newer before update on public.customers
  for each row execute function public.customers_keep_newer();
create trigger shops_keep_newer before update on public.shops
  for each row execute function public.shops_keep_newer();
