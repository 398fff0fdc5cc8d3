// "İdxal" in the settings' "Məlumatlar": the shopkeeper picks the book's own export or a customer
// list, sees what would be added, what is skipped and which lines cannot be read, and only then
// confirms. Closing the dialog while it writes stops the import after the slice under way; the
// same file imported again brings the rest.

import '../styles/import.css';
import { esc } from '../../ledger/format';
import type { ImportNote, ImportPlan } from '../../ledger/importPlan';
import { closeM, isDialogOpen, openDialog } from '../dialog';
import { byId, maybeId } from '../dom';
import { readPicked } from '../importFile';
import { type ImportProgress, planAgainstBook, runImport } from '../importRun';
import { renderAll, toast } from '../shell';

const IMPORT_TEXT = {
  title: 'Məlumatları İdxal Et',
  intro:
    'Proqramın öz ixrac faylları (CSV və ya Excel) və ya müştəri siyahısı: Ad Soyad, Telefon, Limit, ' +
    'istəsəniz Borc. Heç nə təsdiq etmədən yazılmır.',
  pick: 'Fayl seçin',
  reading: 'Oxunur…',
  nothing: 'Əlavə olunacaq heç nə yoxdur',
  confirm: 'İdxal Et',
  cancel: 'Ləğv Et',
  notUpToDate: 'Serverə qoşulmaq olmadı: siyahı yalnız bu cihazdakı məlumatla yoxlanıldı',
} as const;

/** Notes shown in the preview at most; the rest are counted. */
const NOTES_SHOWN = 100;

function addedText(customers: number, entries: number): string {
  return `Əlavə olunacaq: ${customers} müştəri, ${entries} əməliyyat`;
}

function doneText(customers: number, entries: number): string {
  return `İdxal olundu: ${customers} müştəri, ${entries} əməliyyat`;
}

const STOPPED_TEXT = 'İdxal dayandırıldı: eyni faylı yenidən idxal edəndə qalanı əlavə olunacaq';

function progressText(p: ImportProgress): string {
  return p.waiting
    ? `Bağlantı gözlənilir: ${p.done} / ${p.total} müştəri yazılıb`
    : `Yazılır: ${p.done} / ${p.total} müştəri`;
}

function noteList(title: string, notes: readonly ImportNote[], cls: string): string {
  if (notes.length === 0) return '';
  const items = notes
    .slice(0, NOTES_SHOWN)
    .map(
      (n) =>
        `<li>${esc(n.file)}, sətir ${n.line}: ${n.name ? `<b>${esc(n.name)}</b> — ` : ''}${esc(n.reason)}</li>`,
    )
    .join('');
  const more = notes.length > NOTES_SHOWN ? `<li>… və daha ${notes.length - NOTES_SHOWN} sətir</li>` : '';
  return `<div class="im-head">${esc(title)}: ${notes.length}</div><ul class="im-list ${cls}">${items}${more}</ul>`;
}

function previewHtml(plan: ImportPlan, upToDate: boolean): string {
  const adds = plan.customers + plan.entries > 0;
  return (
    (upToDate ? '' : `<p class="im-stale" id="im-stale">${esc(IMPORT_TEXT.notUpToDate)}</p>`) +
    `<p class="im-sum" id="im-sum">${esc(adds ? addedText(plan.customers, plan.entries) : IMPORT_TEXT.nothing)}</p>` +
    noteList('Artıq var, əlavə olunmayacaq', plan.skipped, 'im-skipped') +
    noteList('Oxunmayan sətirlər', plan.unreadable, 'im-bad')
  );
}

/** The dialog now open, so a closed or replaced one stops what it started. */
let openedAt = 0;

function stillOpen(token: number): boolean {
  return openedAt === token && isDialogOpen() && maybeId('im-file') !== null;
}

function showError(text: string): void {
  const err = byId('im-err');
  err.textContent = text;
  err.hidden = false;
  byId('im-preview').innerHTML = '';
  byId('im-actions').hidden = true;
}

async function preview(token: number, files: File[], onPlan: (plan: ImportPlan) => void): Promise<void> {
  byId('im-err').hidden = true;
  byId('im-actions').hidden = true;
  byId('im-status').textContent = IMPORT_TEXT.reading;
  const read = await readPicked(files);
  if (!stillOpen(token)) return;
  const book = read.ok ? await planAgainstBook(read.tables) : { planned: read, upToDate: true };
  if (!stillOpen(token)) return;
  byId('im-status').textContent = '';
  const planned = book.planned;
  if (!planned.ok) {
    showError(planned.error);
    return;
  }
  byId('im-preview').innerHTML = previewHtml(planned.plan, book.upToDate);
  const adds = planned.plan.groups.length > 0;
  byId('im-actions').hidden = !adds;
  onPlan(planned.plan);
}

async function confirmImport(token: number, plan: ImportPlan): Promise<void> {
  byId<HTMLButtonElement>('im-go').disabled = true;
  byId<HTMLInputElement>('im-file').disabled = true;
  const status = byId('im-status');
  const outcome = await runImport(
    plan,
    (p) => {
      if (stillOpen(token)) status.textContent = progressText(p);
    },
    () => !stillOpen(token),
  );
  if (stillOpen(token)) closeM();
  renderAll();
  toast(outcome.stopped ? STOPPED_TEXT : doneText(outcome.customers, outcome.entries));
}

export function mImport(): void {
  const token = ++openedAt;
  let plan: ImportPlan | null = null;
  const body =
    `<p class="m-msg">${esc(IMPORT_TEXT.intro)}</p>` +
    `<div class="m-fld"><label for="im-file">${esc(IMPORT_TEXT.pick)}</label>` +
    '<input id="im-file" type="file" multiple accept=".csv,.xlsx,.txt,text/csv"></div>' +
    '<div class="m-err" id="im-err" role="alert" hidden></div>' +
    '<div class="im-status" id="im-status" role="status"></div>' +
    '<div class="im-preview" id="im-preview"></div>' +
    '<div class="m-row" id="im-actions" hidden>' +
    `<button class="btn-sec" type="button" data-action="m-close">${esc(IMPORT_TEXT.cancel)}</button>` +
    `<button class="btn-pri" type="button" id="im-go" data-action="im-go">${esc(IMPORT_TEXT.confirm)}</button></div>`;
  openDialog(IMPORT_TEXT.title, body, {
    'im-go': () => {
      if (plan) void confirmImport(token, plan);
      plan = null;
    },
  });
  const input = byId<HTMLInputElement>('im-file');
  input.addEventListener('change', () => {
    plan = null;
    const files = [...(input.files ?? [])];
    if (files.length > 0)
      void preview(token, files, (p) => {
        plan = p;
      });
  });
}
