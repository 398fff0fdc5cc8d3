// Saving a file the page made (CSV or .xlsx): in the desktop window the host writes it into
// Documents/Tarvela; in a plain browser it is downloaded.

import { _hostInvoke, hasHostChannel } from '../sync/hostBridge';

/** The host's failures by their system error number, as the shopkeeper is told them. */
const OS_REASONS: Record<number, string> = {
  1: 'qovluğa yazmağa icazə yoxdur',
  13: 'qovluğa yazmağa icazə yoxdur',
  27: 'fayl çox böyükdür',
  28: 'diskdə yer qalmayıb',
  30: 'disk yalnız oxumaq üçündür',
};

/**
 * Why a file was not written or a link not opened, in Azerbaijani: the host's and the browser's
 * own texts are English and technical, so they are never shown.
 */
export function failureText(err: unknown): string {
  const text = err instanceof Error ? err.message : String(err);
  const os = /\(os error (\d+)\)/.exec(text);
  const reason = os ? OS_REASONS[Number(os[1])] : undefined;
  if (reason) return reason;
  if (os) return 'fayl yazıla bilmədi';
  if (/not allowed|not found/.test(text)) return 'bu pəncərədə mümkün deyil';
  if (/could not be opened|wa\.me/.test(text)) return 'brauzer açıla bilmədi';
  return 'gözlənilməz xəta';
}

/** "Sənədlər/Tarvela": the folder a saved file is in, as its last two names. */
export function savedFolder(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).slice(-3, -1).join('/');
}

export function download(fileName: string, content: Blob): void {
  const url = URL.createObjectURL(content);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the data once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * Saves `content` as `<name>.csv`; the host reduces the name to safe characters. Gives the folder
 * the host wrote it into ("Sənədlər/Tarvela"), or null for a browser's download.
 */
export async function saveCsv(name: string, content: string): Promise<string | null> {
  if (hasHostChannel()) {
    const path = await _hostInvoke('save_csv', { name, content });
    return typeof path === 'string' ? savedFolder(path) : null;
  }
  download(`${name}.csv`, new Blob([content], { type: 'text/csv;charset=utf-8' }));
  return null;
}

/** The file's bytes in base64, as the host's command channel carries them. */
function base64Of(content: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(content);
  });
}

/** Saves `content` as `<name>.xlsx`, as `saveCsv` saves a CSV file. */
export async function saveXlsx(name: string, content: Blob): Promise<string | null> {
  if (hasHostChannel()) {
    const path = await _hostInvoke('save_xlsx', { name, content: await base64Of(content) });
    return typeof path === 'string' ? savedFolder(path) : null;
  }
  download(`${name}.xlsx`, content);
  return null;
}

/** A success toast's text: what was saved and, in the window, where. */
export function savedText(what: string, folder: string | null): string {
  return folder ? `${what}: ${folder}` : what;
}
