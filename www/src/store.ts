import { useEffect, useState } from 'preact/hooks';
import { getJson, type RequestOptions } from './api';

// Editors report unsaved work here; leaving the page asks first.
const dirty = new Set<string>();
export function setDirty(key: string, isDirty: boolean) {
  if (isDirty) dirty.add(key);
  else dirty.delete(key);
}
export function anyDirty() {
  return dirty.size > 0;
}
window.addEventListener('beforeunload', (e) => {
  if (dirty.size === 0) return;
  e.preventDefault();
  e.returnValue = 'You have unsaved changes.';
});

export interface DeviceOption {
  uid: string | number;
  name: string;
}
export interface DeviceUnit {
  uid: string;
  name: string;
  options?: Record<string, DeviceOption[]>;
}
export type DeviceLists = Record<1 | 2 | 3, DeviceUnit[]>;

export async function loadDevices(options: RequestOptions = {}): Promise<DeviceLists> {
  const one = async (t: number) => {
    try {
      const r = await getJson<{ units?: DeviceUnit[] }>(`/api/hardware/devices?type=${t}`, options);
      return Array.isArray(r.units) ? r.units : [];
    } catch {
      return [];
    }
  };
  const [a, b, c] = await Promise.all([one(1), one(2), one(3)]);
  return { 1: a, 2: b, 3: c };
}

export interface LayoutEntry {
  name: string;
  screenshot?: string;
}
export async function loadLayoutList(): Promise<LayoutEntry[]> {
  const r = await getJson<{ content?: LayoutEntry[] }>('/api/layouts/list');
  return (r.content ?? []).filter((e) => e && typeof e.name === 'string').sort((a, b) => a.name.localeCompare(b.name));
}

export async function loadThemes(): Promise<string[]> {
  const r = await getJson<{ content?: { name: string }[] }>('/api/themes/list');
  return (r.content ?? []).map((e) => e.name).filter((n) => typeof n === 'string');
}

export function useAsync<T>(fn: () => Promise<T>, deps: unknown[]): { value?: T; error?: string; reload: () => void } {
  const [state, setState] = useState<{ value?: T; error?: string }>({});
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    fn().then(
      (value) => live && setState({ value }),
      (e) => live && setState({ error: (e as Error).message }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, tick]);
  return { ...state, reload: () => setTick((t) => t + 1) };
}
