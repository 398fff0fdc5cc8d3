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

// ---- what a failed account call shows -------------------------------------------------------

/** A failure as the backend client gives it: an error or its message, with a code and HTTP status when known. */
export interface AuthFailure {
  name?: string;
  message?: string;
  code?: string;
  status?: number;
}

export const AUTH_TEXT = {
  credentials: 'Email və ya şifrə yanlışdır.',
  registered: 'Bu email ilə hesab artıq var. Daxil olun.',
  notConfirmed: 'Email təsdiqlənməyib. Email-inizi yoxlayıb hesabı təsdiqləyin, sonra daxil olun.',
  weakPassword: 'Şifrə 6–72 simvol olmalıdır, yalnız boşluqdan ibarət olmamalıdır.',
  badEmail: 'Email ünvanı düzgün deyil.',
  tooOften: 'Çox cəhd edildi. Bir az gözləyib yenidən cəhd edin.',
  network: 'Serverə qoşulmaq olmadı. İnternet bağlantısını yoxlayıb yenidən cəhd edin.',
  serverDown: 'Server hazırda cavab vermir. Bir az sonra yenidən cəhd edin.',
  session: 'Sessiyanın vaxtı bitib. Yenidən daxil olun.',
  provider: 'Google ilə giriş bu serverdə açıq deyil.',
  formExpired: 'Giriş səhifəsinin vaxtı bitib. Yenidən cəhd edin.',
  failed: 'Xəta baş verdi. Yenidən cəhd edin.',
} as const;

type Rule = { text: string; codes?: readonly string[]; message?: RegExp; test?: (f: AuthFailure) => boolean };

/** What the engine says when a request never reached the server: Chromium, WebKit, Firefox, Node. */
const NETWORK_MESSAGE = /failed to fetch|load failed|networkerror|fetch failed|network request failed/i;

/** Checked in order; the first that fits gives the text. A message decides before a code shared by several. */
const RULES: readonly Rule[] = [
  { text: AUTH_TEXT.credentials, codes: ['invalid_credentials'], message: /^invalid login credentials/i },
  {
    text: AUTH_TEXT.registered,
    codes: ['user_already_exists', 'email_exists'],
    message: /already (been )?registered/i,
  },
  { text: AUTH_TEXT.notConfirmed, codes: ['email_not_confirmed'], message: /^email not confirmed/i },
  { text: AUTH_TEXT.weakPassword, codes: ['weak_password'], message: /^password should/i },
  {
    text: AUTH_TEXT.badEmail,
    codes: ['email_address_invalid'],
    message: /validate email address|provide your email|missing email/i,
  },
  { text: AUTH_TEXT.provider, codes: ['provider_disabled'], message: /unsupported provider|redirect_to/i },
  { text: AUTH_TEXT.formExpired, codes: ['bad_form_token'], message: /sign-in form has expired/i },
  {
    text: AUTH_TEXT.tooOften,
    codes: ['over_request_rate_limit', 'over_email_send_rate_limit'],
    message: /rate limit/i,
  },
  {
    text: AUTH_TEXT.network,
    message: NETWORK_MESSAGE,
    test: (f) => f.name === 'TypeError' || (f.name === 'AuthRetryableFetchError' && !f.status),
  },
  {
    text: AUTH_TEXT.serverDown,
    codes: ['request_timeout', 'database_unavailable', 'unexpected_failure'],
    message: /timed out|database unavailable|database error/i,
    test: (f) => (f.status ?? 0) >= 500,
  },
  {
    text: AUTH_TEXT.session,
    codes: [
      'no_authorization',
      'bad_jwt',
      'session_not_found',
      'user_not_found',
      'refresh_token_not_found',
      'refresh_token_already_used',
    ],
    message: /refresh token|invalid jwt|bearer token|session .*not (exist|found)|user from sub claim/i,
  },
];

function failureOf(failure: unknown): AuthFailure {
  if (typeof failure === 'string') return { message: failure };
  if (failure === null || typeof failure !== 'object') return {};
  const f = failure as Record<string, unknown>;
  const text = (key: string) => (typeof f[key] === 'string' ? (f[key] as string) : undefined);
  return {
    name: text('name'),
    message: text('message'),
    code: text('code'),
    status: typeof f.status === 'number' ? f.status : undefined,
  };
}

/**
 * The shopkeeper's words for a failed sign-in, sign-up or session call: never the server's or the
 * browser's own text, which is English; what the table does not know reads as a plain failure.
 */
export function authFailureText(failure: unknown): string {
  const f = failureOf(failure);
  const byMessage = RULES.find((r) => r.message && f.message !== undefined && r.message.test(f.message));
  const byCode = RULES.find((r) => f.code !== undefined && r.codes?.includes(f.code));
  const byShape = RULES.find((r) => r.test?.(f));
  return (byMessage ?? byCode ?? byShape)?.text ?? AUTH_TEXT.failed;
}
