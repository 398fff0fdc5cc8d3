// Saving a file the page made (CSV or .xlsx): in the desktop window the host writes it into
// Documents/Tarvela; in a plain browser it is downloaded.

import { _hostInvoke, hasHostChannel } from '../sync/hostBridge';

/** Why a file was not written, as the host or the browser said it. */
export function failureText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function download(fileName: string, content: Blob): void {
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

/** Saves `content` as `<name>.csv`; the host reduces the name to safe characters. */
export async function saveCsv(name: string, content: string): Promise<void> {
  if (hasHostChannel()) {
    await _hostInvoke('save_csv', { name, content });
    return;
  }
  download(`${name}.csv`, new Blob([content], { type: 'text/csv;charset=utf-8' }));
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

/** Saves `content` as `<name>.xlsx`; the host reduces the name to safe characters. */
export async function saveXlsx(name: string, content: Blob): Promise<void> {
  if (hasHostChannel()) {
    await _hostInvoke('save_xlsx', { name, content: await base64Of(content) });
    return;
  }
  download(`${name}.xlsx`, content);
}
