// The sign-up form's checks, as a plain function of what was typed.

export type AuthField = 'auth-name' | 'auth-shop' | 'auth-email' | 'auth-pass' | 'auth-pass2';

export interface SignupInput {
  /** Trimmed. */
  name: string;
  /** Trimmed. */
  shop: string;
  /** Trimmed. */
  email: string;
  /** As typed. */
  pass: string;
  /** As typed. */
  pass2: string;
}

export const MIN_PASSWORD = 6;

/** The failed checks in order: the text listed after "Yoxlayın: " and the field to mark. */
export function signupProblems(f: SignupInput): { item: string; field: AuthField }[] {
  const out: { item: string; field: AuthField }[] = [];
  if (!f.name) out.push({ item: 'Ad Soyad', field: 'auth-name' });
  if (!f.shop) out.push({ item: 'Mağaza Adı', field: 'auth-shop' });
  if (!f.email) out.push({ item: 'Email', field: 'auth-email' });
  if ([...f.pass].length < MIN_PASSWORD) out.push({ item: 'Şifrə (6+ simvol)', field: 'auth-pass' });
  if (f.pass !== f.pass2) out.push({ item: 'Şifrə təkrarı uyğun deyil', field: 'auth-pass2' });
  return out;
}
