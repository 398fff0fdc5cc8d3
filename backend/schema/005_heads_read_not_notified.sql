-- A self-hosted server's realtime side reads the heads of the users subscribed to it every few
-- hundred milliseconds, in one query, instead of being notified of each new head. The
-- notification cost every writer: a transaction that notifies holds a lock of the whole database
-- from its commit's start until its commit is on disk, so the writers of all shops committed one
-- after another.
--
-- Only self-hosted databases have the trigger; a hosted project never made it (its
-- `supabase_realtime` publication carries the changes) and this applies there unchanged.

drop trigger if exists shop_heads_notify on public.shop_heads;
drop function if exists public.notify_shop_head();
