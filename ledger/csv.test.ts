import { describe, expect, test } from 'vitest';
import { CSV_BOM, csvAmount, csvFile, csvRow, csvText, csvValue, neutralised, quoted } from './csv';

describe('quoted (RFC 4180 with ";")', () => {
  test.each([
    ['plain', 'Çörək', 'Çörək'],
    ['separator', 'a;b', '"a;b"'],
    ['quote', 'a "b" c', '"a ""b"" c"'],
    ['line feed', 'a\nb', '"a\nb"'],
    ['carriage return', 'a\r\nb', '"a\r\nb"'],
    ['comma alone is not special', '12,50', '12,50'],
    ['empty', '', ''],
  ])('%s', (_, field, out) => {
    expect(quoted(field)).toBe(out);
  });
});

describe('neutralised', () => {
  test.each([
    ['=SUM(A1:A2)', "'=SUM(A1:A2)"],
    ['+994501234567', "'+994501234567"],
    ['-5', "'-5"],
    ['@cmd', "'@cmd"],
    ['\t=1', "'\t=1"],
    ['Ərzaq = 5', 'Ərzaq = 5'],
    ['', ''],
  ])('%j → %j', (text, out) => {
    expect(neutralised(text)).toBe(out);
  });
});

describe('csvAmount', () => {
  test.each([
    [0, '0,00'],
    [12.5, '12,50'],
    [1234567.891, '1234567,89'],
    [-1234.5, '-1234,50'],
    [-999.99, '-999,99'],
    [1000, '1000,00'],
    [1.005, '1,01'],
  ])('%d → %s', (n, out) => {
    expect(csvAmount(n)).toBe(out);
  });
});

describe('csvFile', () => {
  test('BOM, ";" between fields, CRLF after every row; user text neutralised then quoted; our values as they are', () => {
    const text = csvFile([
      csvRow(['Tarix', 'Məbləğ', 'Qeyd']),
      csvRow([csvValue('2026-07-10'), csvAmount(-3), csvText('=HYPERLINK("x";"y")')]),
      csvRow([csvValue(7), csvValue('tmp_1'), csvText('iki\nsətir')]),
      '',
      csvRow([csvText(undefined), csvText('-')]),
    ]);
    expect(text).toBe(
      `${CSV_BOM}Tarix;Məbləğ;Qeyd\r\n2026-07-10;-3,00;"'=HYPERLINK(""x"";""y"")"\r\n7;tmp_1;"iki\nsətir"\r\n\r\n;'-\r\n`,
    );
  });
});
