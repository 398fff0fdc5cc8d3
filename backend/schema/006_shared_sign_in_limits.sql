-- The sign-in limits that guard accounts, kept in the database so that every server of one
-- database counts against the same buckets: N servers behind a proxy then allow the guesses of
-- one, not N times as many. Wrong passwords per address and client, right passwords per account
-- and refreshes per session each have a bucket of so many attempts per hour that refills evenly
-- over the hour (a burst up to the limit passes, then one attempt every hour / limit).
--
-- A bucket is kept under a digest of what it limits, never the address in the clear. A bucket
-- untouched for an hour is full again, the same as none: each spend removes a few such buckets,
-- so the table holds about what was spent within the last hour.
--
-- Only where tarvela-server keeps the auth schema itself: a hosted project's auth service keeps
-- limits of its own, and this file does nothing there.

do $migration$
begin
  -- Two steps: the second names a table that the first finds missing on a hosted project.
  if to_regclass('tarvela_meta.migrations') is null then
    return;
  end if;
  if not exists (select from tarvela_meta.migrations where name = 'local/000_platform.sql') then
    return;
  end if;

  create table auth.attempt_buckets (
    key bytea primary key,
    attempts double precision not null,
    at timestamptz not null
  );
  create index attempt_buckets_at on auth.attempt_buckets (at);
  alter table auth.attempt_buckets owner to supabase_auth_admin;

  -- The attempts a bucket holds now, refilled since it was last touched; a full one when none.
  create function auth.attempts_left(bucket bytea, per_hour double precision)
  returns double precision
  language sql stable
  as $fn$
    select coalesce(
      (select least(per_hour, b.attempts + extract(epoch from now() - b.at) * per_hour / 3600)
       from auth.attempt_buckets b where b.key = bucket),
      per_hour)
  $fn$;

  -- Spends one attempt of the bucket when one is left: true, or false when none is. Atomic: the
  -- bucket's row is locked while it is counted, so attempts sent at once to several servers are
  -- each counted once. Removes a few buckets that have been full again for a while.
  create function auth.spend_attempt(bucket bytea, per_hour double precision)
  returns boolean
  language plpgsql
  as $fn$
  declare
    spent boolean;
  begin
    delete from auth.attempt_buckets
    where key in (select b.key from auth.attempt_buckets b
                  where b.at < now() - interval '1 hour' and b.key <> bucket
                  order by b.at limit 4 for update skip locked);
    if per_hour < 1 then
      return false;
    end if;
    insert into auth.attempt_buckets as b (key, attempts, at)
    values (bucket, per_hour - 1, now())
    on conflict (key) do update
      set attempts = least(per_hour, b.attempts + extract(epoch from now() - b.at) * per_hour / 3600) - 1,
          at = now()
      where least(per_hour, b.attempts + extract(epoch from now() - b.at) * per_hour / 3600) >= 1
    returning true into spent;
    return coalesce(spent, false);
  end
  $fn$;

  -- Gives back an attempt spent before its outcome was known (a right password's guess).
  create function auth.give_back_attempt(bucket bytea, per_hour double precision)
  returns void
  language sql
  as $fn$
    update auth.attempt_buckets b
    set attempts = least(per_hour, b.attempts + extract(epoch from now() - b.at) * per_hour / 3600 + 1),
        at = now()
    where b.key = bucket
  $fn$;

  alter function auth.attempts_left(bytea, double precision) owner to supabase_auth_admin;
  alter function auth.spend_attempt(bytea, double precision) owner to supabase_auth_admin;
  alter function auth.give_back_attempt(bytea, double precision) owner to supabase_auth_admin;
  revoke all on function auth.attempts_left(bytea, double precision),
    auth.spend_attempt(bytea, double precision),
    auth.give_back_attempt(bytea, double precision) from public;
end
$migration$;
