-- The auth side needs its own schema and nothing more: it creates no roles and grants none, so a
-- fault in it cannot lend it the powers of others (reading server files, running programs).
alter role supabase_auth_admin nocreaterole nocreatedb nobypassrls;
