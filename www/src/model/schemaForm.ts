// Setup forms generated from a driver's parameter model: which field to show,
// what it starts with, and what the setup file will receive.

export interface SchemaParam {
  id: string;
  name?: string;
  type?: string; // boolean | integer | float | string | memo | color
  hint?: string;
  mandatory?: boolean;
  default?: unknown;
  min?: number;
  max?: number;
  values?: string[];
  // Added by the tablet to what the driver says: "address" (an IPv4 address
  // or a host name), and secrets it never sends back in clear.
  format?: string;
  secret?: boolean;
}
export interface SchemaGroup {
  id?: number;
  name?: string;
  parameters?: SchemaParam[];
}
export interface DriverSchema {
  driver: string;
  friendlyname?: string;
  setup?: SchemaGroup[];
}

export type RawValue = string | boolean;
export type RawForm = Record<string, RawValue>;

export function allParams(schema: DriverSchema): SchemaParam[] {
  return (schema.setup ?? []).flatMap((g) => g.parameters ?? []).filter((p) => p && typeof p.id === 'string' && p.id !== '');
}

/** Finds a kind's model; kind names compare without regard to letter case. */
export function findSchema(list: DriverSchema[], kind: string): DriverSchema | undefined {
  return list.find((s) => s.driver?.toLowerCase() === kind.toLowerCase());
}

/**
 * What the form shows: the setup file's value when it has one, else the
 * model's default; a new device starts with empty addresses, never with the
 * tablet's own.
 */
export function initialForm(schema: DriverSchema, file: Record<string, unknown>, isNew = false): RawForm {
  const out: RawForm = {};
  for (const p of allParams(schema)) {
    const v = p.id in file ? file[p.id] : isNew && p.format === 'address' ? '' : p.default;
    if (p.type === 'boolean') out[p.id] = typeof v === 'boolean' ? v : v === 'true';
    else out[p.id] = v === undefined || v === null ? '' : String(v);
  }
  return out;
}

/** An IPv4 address in dotted form, or a host name (RFC 1123), as the tablet checks it. */
export function isAddress(text: string): boolean {
  if (/^[0-9.]+$/.test(text)) {
    const parts = text.split('.');
    return parts.length === 4 && parts.every((x) => /^\d{1,3}$/.test(x) && Number(x) <= 255);
  }
  return text.length <= 253 && /^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$/.test(text);
}

function hasRange(p: SchemaParam): boolean {
  return typeof p.min === 'number' && typeof p.max === 'number' && p.min !== p.max;
}

/** One field: the typed value for the file (undefined = leave the key out) or why it is refused. */
export function parseField(p: SchemaParam, raw: RawValue | undefined): { value?: unknown; error?: string } {
  if (p.type === 'boolean') return { value: raw === true || raw === 'true' };
  const text = typeof raw === 'string' ? raw.trim() : '';
  const label = p.name || p.id;
  if (text === '') return p.mandatory ? { error: `${label} is required` } : {};
  switch (p.type) {
    case 'integer': {
      if (!/^[+-]?\d+$/.test(text)) return { error: `${label} must be a whole number` };
      const v = Number(text);
      if (!Number.isSafeInteger(v)) return { error: `${label} is too large` };
      if (hasRange(p) && (v < p.min! || v > p.max!)) return { error: `${label} must be between ${p.min} and ${p.max}` };
      return { value: v };
    }
    case 'float': {
      const v = Number(text);
      if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text) || !Number.isFinite(v)) return { error: `${label} must be a number` };
      if (hasRange(p) && (v < p.min! || v > p.max!)) return { error: `${label} must be between ${p.min} and ${p.max}` };
      return { value: v };
    }
    default: {
      const values = p.values ?? [];
      if (values.length > 0 && !values.includes(text)) return { error: `${label} must be one of: ${values.join(', ')}` };
      if (p.format === 'address' && !isAddress(text)) return { error: `${label} must be an IPv4 address such as 192.168.0.20 or a host name` };
      return { value: typeof raw === 'string' && p.type === 'memo' ? raw : text };
    }
  }
}

/**
 * The setup file a form produces, keeping keys the model does not describe
 * (a newer driver's, or a hand-written note), and the errors by field id.
 */
export function buildSetup(schema: DriverSchema, form: RawForm, original: Record<string, unknown>): { file: Record<string, unknown>; errors: Record<string, string> } {
  const file: Record<string, unknown> = { ...original };
  const errors: Record<string, string> = {};
  for (const p of allParams(schema)) {
    const r = parseField(p, form[p.id]);
    if (r.error) errors[p.id] = r.error;
    else if (r.value === undefined) delete file[p.id];
    else file[p.id] = r.value;
  }
  return { file, errors };
}
