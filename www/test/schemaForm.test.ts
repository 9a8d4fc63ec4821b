import { describe, expect, it } from 'vitest';
import { buildSetup, initialForm, parseField, type DriverSchema, type SchemaParam } from '../src/model/schemaForm';

const schema: DriverSchema = {
  driver: 'AXIA.POWERSTATION',
  setup: [
    {
      id: 0,
      name: 'HARDWARE',
      parameters: [
        { id: 'name', name: 'Name', type: 'string', mandatory: true, default: '' },
        { id: 'ip', name: 'Address', type: 'string', mandatory: true, default: '' },
        { id: 'port', name: 'Port', type: 'integer', default: 4010, min: 1, max: 65535 },
        { id: 'meters', name: 'Meters', type: 'boolean', default: true },
        { id: 'mode', name: 'Mode', type: 'string', default: 'auto', values: ['auto', 'manual'] },
        { id: 'gain', name: 'Gain', type: 'float', default: 0, min: 0, max: 0 },
      ],
    },
  ],
};

describe('setup form fields', () => {
  const port = schema.setup![0].parameters![2];
  const gain = schema.setup![0].parameters![5];
  it.each<[SchemaParam, string | boolean, unknown, RegExp | undefined]>([
    [port, '4010', 4010, undefined],
    [port, ' 93 ', 93, undefined],
    [port, '0', undefined, /between 1 and 65535/],
    [port, '70000', undefined, /between/],
    [port, '12.5', undefined, /whole number/],
    [port, 'abc', undefined, /whole number/],
    [port, '', undefined, undefined], // not mandatory: the driver's default applies
    [gain, '-12.5', -12.5, undefined], // equal bounds mean no range
    [gain, '1e3', 1000, undefined],
    [gain, '3dB', undefined, /must be a number/],
    [schema.setup![0].parameters![0], '  ', undefined, /Name is required/],
    [schema.setup![0].parameters![4], 'manual', 'manual', undefined],
    [schema.setup![0].parameters![4], 'Manual', undefined, /one of: auto, manual/],
    [schema.setup![0].parameters![3], false, false, undefined],
  ])('%#: %j gives %j', (param, raw, value, error) => {
    const r = parseField(param, raw);
    expect(r.value).toEqual(value);
    if (error) expect(r.error).toMatch(error);
    else expect(r.error).toBeUndefined();
  });
});

describe('setup files from forms', () => {
  it('starts from the file, falling back to the model defaults', () => {
    const form = initialForm(schema, { name: 'Studio A', port: 4011 });
    expect(form).toMatchObject({ name: 'Studio A', ip: '', port: '4011', meters: true, mode: 'auto' });
  });

  it('keeps keys the model does not describe, drops emptied optional ones, and lists every error', () => {
    const { file, errors } = buildSetup(schema, { name: 'Desk', ip: '', port: '', meters: false, mode: 'auto', gain: '' }, { note: 'rack 3', port: 4010 });
    expect(file).toEqual({ note: 'rack 3', name: 'Desk', meters: false, mode: 'auto' });
    expect(Object.keys(errors)).toEqual(['ip']);
  });
});

import { readInventory, uidProblem, writeInventory } from '../src/model/inventory';

describe('hardware inventory', () => {
  it.each([
    ['desk1', ''],
    ['', /name/],
    ['../etc', /letters, digits/],
    ['a b', /letters, digits/],
    ['Inventory', /tablet's own files/],
    ['APPLICATION', /tablet's own files/],
    ['Studio-A', /already exists/],
  ])('uid %j', (uid, problem) => {
    const r = uidProblem(uid, ['studio-a']);
    if (problem === '') expect(r).toBe('');
    else expect(r).toMatch(problem);
  });

  it('drops unusable entries and keeps other members on the way back', () => {
    const { items, rest } = readInventory({ hardware: [{ uid: 'a', kind: 'AXIA.XNODE' }, { kind: 'X' }, 7], note: 1 });
    expect(items).toEqual([{ uid: 'a', kind: 'AXIA.XNODE' }]);
    expect(writeInventory(items, rest)).toEqual({ note: 1, hardware: [{ uid: 'a', kind: 'AXIA.XNODE' }] });
  });
});

describe('addresses and secrets', () => {
  const ip: SchemaParam = { id: 'ip', name: 'ip', type: 'string', mandatory: true, default: '127.0.0.1', format: 'address' };
  it.each<[string, boolean]>([
    ['192.168.0.20', true],
    ['studio-voco.local', true],
    ['', false],
    ['not an ip!!', false],
    ['10.0.0.300', false],
    ['10.0.0', false],
    ['-bad.host', false],
  ])('%j accepted: %j', (raw, ok) => {
    const r = parseField(ip, raw);
    expect(r.error === undefined).toBe(ok);
    if (!ok) expect(r.error).toMatch(raw === '' ? /ip is required/ : /ip must be an IPv4 address/);
  });
  it('starts a new device with an empty address, an existing one with its own', () => {
    const s: DriverSchema = { driver: 'VOCO', setup: [{ parameters: [ip] }] };
    expect(initialForm(s, {}, true).ip).toBe('');
    expect(initialForm(s, { ip: '10.1.1.1' }, false).ip).toBe('10.1.1.1');
  });
});
