// The hardware inventory (setup/inventory.json) as the hardware page edits it.

export interface InventoryItem {
  uid: string;
  kind: string;
}

// Files of the program's own in setup/: a uid with these names would overwrite them.
const RESERVED = ['application', 'inventory', 'metadata', 'messaging', 'processing', 'welcome'];

export function readInventory(v: unknown): { items: InventoryItem[]; rest: Record<string, unknown> } {
  const obj = v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  const list = Array.isArray(obj.hardware) ? obj.hardware : [];
  const items = list
    .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object')
    .map((e) => ({ uid: typeof e.uid === 'string' ? e.uid : '', kind: typeof e.kind === 'string' ? e.kind : '' }))
    .filter((e) => e.uid !== '');
  const { hardware: _h, ...rest } = obj;
  return { items, rest };
}

export function writeInventory(items: InventoryItem[], rest: Record<string, unknown> = {}): Record<string, unknown> {
  return { ...rest, hardware: items.map((i) => ({ uid: i.uid, kind: i.kind })) };
}

/** Why a new uid cannot be used, or '' when it can. */
export function uidProblem(uid: string, existing: string[]): string {
  if (uid === '') return 'Give the device a name (its uid)';
  if (!/^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/.test(uid)) return 'Use up to 64 letters, digits, "-" and "_", starting with a letter or digit';
  if (RESERVED.includes(uid.toLowerCase())) return `"${uid}" is the name of one of the tablet's own files`;
  if (existing.some((e) => e.toLowerCase() === uid.toLowerCase())) return `A device named "${uid}" already exists`;
  return '';
}
